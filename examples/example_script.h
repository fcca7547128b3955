// The example installer's script: creates its installation directory,
// records what it settled in the registry and computes a value.
#pragma once

#include <string>

#include "payload/builder.h"

namespace qorv::examples {

inline build::ScriptBuilder ExampleScript() {
  using build::Language;
  constexpr int32_t kHkcu = static_cast<int32_t>(0x80000001u);
  const std::string kInstallDir = "\xF2";  // code: the installation directory
  const std::string kLanguage = "\xF5";    // code: the chosen language id
  const std::string kVar0 = "\xDD";        // code: variable 0

  build::ScriptBuilder s;
  Language english;
  english.id = 1033;
  english.slots[6] = "Example Setup";
  english.slots[14] = "This installer is damaged.";
  s.AddLanguage(english);
  Language german;
  german.id = 1031;
  german.slots[6] = "Beispiel-Installation";
  german.slots[14] = "Dieses Installationsprogramm ist besch\xE4" "digt.";
  s.AddLanguage(german);

  s.defaultDir = s.Str("C:\\QorvExample");
  const int32_t key = s.Str("Software\\QorvExample");

  s.AddSection(s.Here());
  s.Emit(14 /* OP_CREATE_DIR */, s.Str(kInstallDir), 1);
  s.Emit(28 /* OP_REG_WRITE */, kHkcu, key, s.Str("InstallDir"), s.Str(kInstallDir), 1);
  s.Emit(28 /* OP_REG_WRITE */, kHkcu, key, s.Str("Language"), s.Str(kLanguage), 1);
  // 6 * 7 through the interpreter's arithmetic, stored as a DWORD.
  s.Emit(24 /* OP_INT_ARITH */, 0, s.Str("6"), s.Str("7"), 2);
  s.Emit(28 /* OP_REG_WRITE */, kHkcu, key, s.Str("Answer"), s.Str(kVar0), 2);
  s.Emit(1 /* OP_RETURN */);
  return s;
}

}  // namespace qorv::examples
