/*
 * Supplies the fixed contents of the simulated machine: a table of REG_SZ values that name
 * folders, a list of bare keys, and a directory list derived from those values' texts plus the
 * download and system folders. Each accessor builds its vector once in a function-local static and
 * hands out a reference, so every caller shares the same instance. MachineDirectories reads
 * MachineValues during its own first initialization, so a folder path added to the value table
 * also adds that folder and its parents to the drive.
 */
#include "tools/qorv/run/machine.h"

#include <set>

namespace qorv::run {
namespace {
// One key path shared by the HKCU and HKLM shell-folder entries below.
constexpr const char* kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
}  // namespace

const std::vector<MachineValue>& MachineValues() {
  // The texts here do double duty: besides becoming registry data, each one is turned into a
  // directory (with its parents) by MachineDirectories.
  static const std::vector<MachineValue> values = {
      {"HKLM", "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", "C:\\Program Files"},
      {"HKCU", kShellFolders, "AppData", "C:\\users\\user\\AppData\\Roaming"},
      {"HKCU", kShellFolders, "Desktop", "C:\\users\\user\\Desktop"},
      {"HKCU", kShellFolders, "Local AppData", "C:\\users\\user\\AppData\\Local"},
      {"HKCU", kShellFolders, "Programs", "C:\\users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
      {"HKCU", kShellFolders, "Start Menu", "C:\\users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu"},
      {"HKCU", kShellFolders, "StartUp",
       "C:\\users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp"},
      {"HKCU", "Environment", "TEMP", "C:\\users\\user\\Temp"},
      {"HKCU", "Environment", "TMP", "C:\\users\\user\\Temp"},
      {"HKLM", kShellFolders, "Common AppData", "C:\\ProgramData"},
      {"HKLM", kShellFolders, "Common Desktop", "C:\\users\\Public\\Desktop"},
      {"HKLM", kShellFolders, "Common Programs", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
      {"HKLM", kShellFolders, "Common Start Menu", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu"},
      {"HKLM", kShellFolders, "Common StartUp", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp"},
  };
  return values;
}

const std::vector<MachineKey>& MachineKeys() {
  static const std::vector<MachineKey> keys = {
      {"HKLM", "Software\\Classes"},
      {"HKLM", "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths"},
      {"HKLM", "Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
      {"HKLM", "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
      {"HKLM", "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
      {"HKCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
  };
  return keys;
}

const std::vector<std::string>& MachineDirectories() {
  static const std::vector<std::string> dirs = [] {
    std::set<std::string> all;
    auto add = [&all](const std::string& dir) {
      // Each parent below the drive's root, then the folder itself.
      for (size_t at = dir.find('\\', 3); at != std::string::npos; at = dir.find('\\', at + 1))
        all.insert(dir.substr(0, at));
      all.insert(dir);
    };
    for (const MachineValue& v : MachineValues()) add(v.text);
    add(kDownloadFolder);
    add(kSystemFolder);
    // Sorted, a parent comes before what lies below it.
    return std::vector<std::string>(all.begin(), all.end());
  }();
  return dirs;
}

}  // namespace qorv::run
