// The whole installer file as libFuzzer makes it up: start-up, the payload
// scan and its checksum, the header loader, and whatever runs after.
//
// Input: one control byte, then the file after the stand-in program
// (so a header can sit at the first boundary after it).
//   bit 0: the command line carries /NCRC
//   bit 1: store a correct checksum where the header's payload length puts
//          it, so inputs get past the checksum to the loader
//   bit 2: the command line also carries /D= with the remaining bytes' text
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "payload/payload_check.h"

using namespace qorv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzz::kStubSize;
  if (size == 0) return 0;
  const uint8_t control = data[0];
  std::string file(kStubSize, '\0');
  file[0] = 'M';
  file[1] = 'Z';
  file.append(reinterpret_cast<const char*>(data + 1), size - 1);

  if ((control & 2) && file.size() >= kStubSize + sizeof(PayloadHeader)) {
    const uint32_t len = CheckPayloadHeader(&file[kStubSize]);
    if (len >= 4 && len <= file.size() - kStubSize) {
      size_t at = kStubSize + len - 4;
      uint32_t crc = Crc32Update(0, &file[kStubSize], static_cast<uint32_t>(at - kStubSize));
      std::memcpy(&file[at], &crc, 4);
    }
  }

  fuzz::RunSettings settings;
  settings.commandLine = std::string("\"") + fuzz::kModulePath + "\"";
  if (control & 1) settings.commandLine += " /NCRC";
  if (control & 4) {
    std::string dir(reinterpret_cast<const char*>(data + 1), std::min<size_t>(size - 1, 64));
    settings.commandLine += " /D=" + dir.substr(0, dir.find('\0'));
  }
  settings.answers = {1, 6, 7};
  fuzz::RunInstaller(file, settings);
  return 0;
}
