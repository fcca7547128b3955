#include "tools/qorv/run/machine.h"

namespace qorv::run {
namespace {
constexpr const char* kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
}  // namespace

const std::vector<MachineValue>& MachineValues() {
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

const std::vector<std::string>& MachineKeys() {
  static const std::vector<std::string> keys = {
      "HKLM\\Software\\Classes",
      "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths",
      "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
      "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
      "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
      "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
  };
  return keys;
}

const std::vector<std::string>& MachineDirectories() {
  static const std::vector<std::string> dirs = {
      "C:\\Program Files",
      "C:\\ProgramData",
      "C:\\ProgramData\\Microsoft",
      "C:\\ProgramData\\Microsoft\\Windows",
      "C:\\ProgramData\\Microsoft\\Windows\\Start Menu",
      "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
      "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp",
      "C:\\users",
      "C:\\users\\Public",
      "C:\\users\\Public\\Desktop",
      "C:\\users\\user",
      "C:\\users\\user\\AppData",
      "C:\\users\\user\\AppData\\Local",
      "C:\\users\\user\\AppData\\Roaming",
      "C:\\users\\user\\AppData\\Roaming\\Microsoft",
      "C:\\users\\user\\AppData\\Roaming\\Microsoft\\Windows",
      "C:\\users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu",
      "C:\\users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs",
      "C:\\users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp",
      "C:\\users\\user\\Desktop",
      "C:\\users\\user\\Downloads",
      "C:\\users\\user\\Temp",
      "C:\\windows",
      "C:\\windows\\system32",
  };
  return dirs;
}

}  // namespace qorv::run
