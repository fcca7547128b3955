// Structure-aware fuzzing of the whole run: the input is a compiled script
// (the header block and any data blocks after it), which the target wraps
// into a valid installer with the right checksum and runs from start-up
// through loading, the installation run and the interpreter to the exit.
//
// Input: 8 control bytes, then the data blocks as they follow the
// PayloadHeader: a 32-bit length L, the header block (L bytes), further
// blocks.
//   byte 0  bit 0: /NCRC on the command line
//           bit 1: the payload asks for no checksum
//           bit 2: flag bit 3 (check even with /NCRC)
//           bit 3: /D=C:\Fuzz Dir on the command line
//           bit 4: /D= with a relative path instead
//   byte 1  unused
//   2-3     the user's language id
//   4-7     eight message-box answers, 4 bits each, used in turn
// An L that is negative or longer than the rest is taken as the rest, so
// most inputs load and reach the interpreter.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "payload/payload_check.h"

using namespace qorv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kControl = 8;
  if (size < kControl + 4) return 0;
  const uint8_t flags = data[0];
  fuzz::RunSettings settings;
  settings.commandLine = std::string("\"") + fuzz::kModulePath + "\"";
  if (flags & 1) settings.commandLine += " /NCRC";
  if (flags & 8) settings.commandLine += " /D=C:\\Fuzz Dir";
  if (flags & 16) settings.commandLine += " /D=Fuzz";
  settings.langId = static_cast<uint16_t>(data[2] | (data[3] << 8));
  for (int i = 0; i < 8; ++i) {
    settings.answers.push_back(fuzz::AnswerFromNibble(static_cast<uint8_t>(data[4 + i / 2] >> (4 * (i & 1)))));
  }

  std::string blocks(reinterpret_cast<const char*>(data + kControl), size - kControl);
  int32_t length;
  std::memcpy(&length, blocks.data(), 4);
  const int32_t rest = static_cast<int32_t>(blocks.size() - 4);
  if (length < 0 || length > rest) {
    length = rest;
    std::memcpy(&blocks[0], &length, 4);
  }
  uint32_t payloadFlags = (flags & 2) ? 0 : kFlagChecksum;
  if (flags & 4) payloadFlags |= kFlagForceChecksum;
  std::string file = fuzz::WrapPayload(reinterpret_cast<const uint8_t*>(blocks.data()), blocks.size(),
                                       length, payloadFlags);
  fuzz::RunInstaller(file, settings);
  return 0;
}
