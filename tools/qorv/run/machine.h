// The simulated machine a run starts from: the folders and the registry
// values a fresh 32-bit Windows user "user" has, as far as the runtime reads
// them (the shell folders, the program-files folder, the temporary, Windows
// and system folders). The host run builds it; the Wine prefix of
// `qorv run --wine` is made for the same user name, so both runs see the
// same paths.
#pragma once

#include <string>
#include <vector>

namespace qorv::run {

inline constexpr const char* kUserName = "user";
inline constexpr const char* kTempFolder = "C:\\users\\user\\Temp\\";  // with its backslash
inline constexpr const char* kWindowsFolder = "C:\\windows";
inline constexpr const char* kSystemFolder = "C:\\windows\\system32";
// Where the installer is placed before it runs.
inline constexpr const char* kDownloadFolder = "C:\\users\\user\\Downloads";

struct MachineValue {
  const char* root;  // "HKCU" or "HKLM"
  const char* key;
  const char* name;
  const char* text;  // REG_SZ
};

struct MachineKey {
  const char* root;  // "HKCU" or "HKLM"
  const char* key;
};

// The registry values of the fresh machine.
const std::vector<MachineValue>& MachineValues();
// Further keys of every Windows installation that installers write below
// ("HKLM\Software\...\Uninstall"): a key made there is new, not its parent.
const std::vector<MachineKey>& MachineKeys();
// Its directories: the folders the values name, the download and system
// folders, and their parents (parents before children).
const std::vector<std::string>& MachineDirectories();

}  // namespace qorv::run
