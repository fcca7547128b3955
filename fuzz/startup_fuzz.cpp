// Runs an installer made of fuzz bytes through the whole start-up on the
// host backend: command line, payload scan and checksum, header loader.
//
// Input: one control byte, then the file after a 512-byte stand-in program
// (so a header can sit at the first boundary after it).
//   bit 0: the command line carries /NCRC
//   bit 1: store a correct checksum where the header's payload length puts
//          it, so inputs get past the checksum to the loader
//   bit 2: the command line also carries /D= with the remaining bytes' text
//
// By default the installation run is replaced here by a walk over what the
// loader promises (every section, instruction, string offset, language
// table and data block reachable from the header), which ends for every
// input. Define QORV_FUZZ_FULL_RUN and link install_run.cpp instead to run
// the scripts themselves (a script may loop forever: use -timeout).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "payload/payload_check.h"
#include "launcher/runtime.h"
#include "launcher/startup.h"
#include "payload/builder.h"
#include "payload/loader.h"
#include "platform/host/host_control.h"
#include "platform/platform.h"
#include "text/variables.h"

namespace qorv {

#ifndef QORV_FUZZ_FULL_RUN
int32_t RunInstallation() {
  const ScriptHeader* h = g_script.header;
  size_t sink = 0;
  auto touch = [&sink](int32_t offset) { sink += std::strlen(StringAt(offset)); };
  touch(h->dirKeyName);
  touch(h->dirValueName);
  touch(h->defaultDir);
  for (int32_t i = 0; i < h->sectionCount; ++i) sink += static_cast<uint32_t>(g_script.sections[i].firstInstruction);
  static char buffer[kTextSize];
  for (int32_t i = 0; i < h->instructionCount; ++i) {
    const Instruction& ins = g_script.instructions[i];
    for (int k = 0; k < kParamCount; ++k) touch(ins.p[k]);
    // Data blocks are read with the instruction's offset unchanged.
    if (i < 16) ReadDataBlock(ins.p[2], buffer, kTextSize);
  }
  const char* tables = g_script.stringArea + h->languageTablesOffset;
  for (int32_t t = 0; t < h->languageTableCount; ++t) {
    const char* table = tables + t * kLanguageTableSize;
    for (int slot = 0; slot < kLanguageSlotCount; ++slot) touch(LoadI32(table + 4 * slot));
    uint16_t id;
    std::memcpy(&id, table + kLanguageIdOffset, sizeof id);
    sink += id;
  }
  return static_cast<int32_t>(sink & 1);
}
#endif

}  // namespace qorv

namespace {

constexpr size_t kStubSize = 512;
constexpr char kModulePath[] = "C:\\fuzz\\setup.exe";

void PutU32At(qorv::build::Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = [] {
    char tmpl[] = "/tmp/qorv-fuzz-XXXXXX";
    std::string r = mkdtemp(tmpl);
    host::SetRoot(r);
    std::filesystem::create_directories(host::HostPath("C:\\fuzz"));
    return r;
  }();
  if (size == 0) return 0;
  const uint8_t control = data[0];
  qorv::build::Bytes file = qorv::build::FakeStub(kStubSize);
  file.insert(file.end(), data + 1, data + size);

  if ((control & 2) && file.size() >= kStubSize + 28 && qorv::CheckPayloadHeader(&file[kStubSize])) {
    uint32_t len;
    std::memcpy(&len, &file[kStubSize + 24], 4);
    if (len >= 4 && len <= file.size() - kStubSize) {
      size_t at = kStubSize + len - 4;
      // Covered: from byte 512, where the header is, up to the checksum.
      PutU32At(file, at, qorv::build::Crc32(&file[kStubSize], at - kStubSize));
    }
  }

  std::string commandLine = std::string("\"") + kModulePath + "\"";
  if (control & 1) commandLine += " /NCRC";
  if (control & 4) {
    std::string dir(reinterpret_cast<const char*>(data + 1), std::min<size_t>(size - 1, 64));
    commandLine += " /D=" + dir.substr(0, dir.find('\0'));
  }

  host::Reset();
  qorv::ResetRuntime();
  host::SetModulePath(kModulePath);
  host::SetCommandLine(commandLine);
  qorv::build::WriteFileBytes(host::HostPath(kModulePath), file);
  qorv::Startup();
  // What the run left allocated is given back, so that leak checks see only real leaks.
  qorv::ResetRuntime();
  return 0;
}
