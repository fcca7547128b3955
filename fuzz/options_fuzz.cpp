// The choices made before the first instruction: the command line (/NCRC,
// /D=), the installation directory (from /D=, the registry value the script
// names, or the script's default) and the language (exact id, primary
// language, first table). The installer is a fixed small script around
// what the input chooses.
//
// Input:
//   byte 0  bits 0-1: the registry value's type (none, REG_SZ,
//                     REG_EXPAND_SZ, REG_DWORD)
//           bit 2: option bit 3 (no drive root as installation directory)
//           bit 3: the script names no registry value
//           bit 4: the default directory is given
//           bit 5: the value lies under HKCU instead of HKLM
//   byte 1  language tables: 1 + (byte & 3)
//   2-3     the user's language id
//   then    a 16-bit id per language table
//   then    texts separated by NUL: the command line after the program
//           name, the registry value, the default directory, the caption
//           of the first table
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "payload/builder.h"
#include "platform/platform.h"
#include "tests/cases/script_kit.h"
#include "text/variables.h"

using namespace qorv;

namespace {

constexpr char kDirKey[] = "Software\\FuzzDir";
constexpr char kDirValue[] = "Path";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t flags = data[0];
  const int tables = 1 + (data[1] & 3);
  const uint16_t langId = static_cast<uint16_t>(data[2] | (data[3] << 8));
  size_t at = 4;
  std::vector<uint16_t> ids;
  for (int t = 0; t < tables; ++t, at += 2) {
    ids.push_back(at + 1 < size ? static_cast<uint16_t>(data[at] | (data[at + 1] << 8)) : 1033);
  }
  std::vector<std::string> texts;
  std::string current;
  for (size_t i = at; i < size; ++i) {
    if (data[i] == 0) {
      texts.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  texts.push_back(current);
  texts.resize(4);

  build::ScriptBuilder s;
  for (int t = 0; t < tables; ++t) {
    s.AddLanguage(cases::Lang(ids[t], t == 0 ? texts[3] : "Table " + std::to_string(t), "Invalid"));
  }
  if (flags & 4) s.optionByte |= 8;
  const bool hkcu = flags & 32;
  s.dirKeyRoot = static_cast<int32_t>(hkcu ? plat::kHkeyCurrentUser : plat::kHkeyLocalMachine);
  if (!(flags & 8)) {
    s.dirKeyName = s.Str(kDirKey);
    s.dirValueName = s.Str(kDirValue);
  }
  if (flags & 16) s.defaultDir = s.Str(texts[2]);
  s.AddSection(s.Here());
  // The installation directory made and taken as the output directory.
  s.Emit(OP_CREATE_DIR, s.Str("\xF2"), 1);
  s.Emit(OP_RETURN);
  // With the checksum, after a stand-in program that holds no payload header.
  const build::Bytes installer = build::BuildInstaller(build::FakeStub(fuzz::kStubSize), s);
  const std::string file(installer.begin(), installer.end());

  fuzz::RunSettings settings;
  settings.commandLine = std::string("\"") + fuzz::kModulePath + "\"" + texts[0];
  settings.langId = langId;
  const uint32_t type = flags & 3;
  std::string value = texts[1];
  if (type == 3) value.resize(4);  // the DWORD's bytes
  settings.setUp = [&] {
    if (type == 0) return;
    fuzz::SetValue(hkcu ? plat::kHkeyCurrentUser : plat::kHkeyLocalMachine, kDirKey, kDirValue,
                   type == 3 ? plat::kRegDword : type, value.c_str(),
                   type == 3 ? 4 : static_cast<uint32_t>(value.size() + 1));
  };
  settings.afterRun = [&](const fuzz::RunOutcome& out) {
    if (out.fatal) fuzz::Fail("a valid installer reported a start-up error");
    // The chosen table: the earliest with the user's id, else the earliest
    // with its primary language (the low 10 bits), else the first.
    uint16_t chosen = ids[0];
    bool exact = false, primary = false;
    for (uint16_t id : ids) {
      if (id == langId && !exact) {
        chosen = id;
        exact = true;
      } else if (!exact && !primary && (id & 0x3FF) == (langId & 0x3FF)) {
        chosen = id;
        primary = true;
      }
    }
    if (std::string(VariableAt(kVarLanguage)) != std::to_string(chosen)) {
      fuzz::Fail("VarLanguage is not the chosen table's id");
    }
  };
  fuzz::RunInstaller(file, settings);
  return 0;
}
