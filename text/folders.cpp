#include "text/folders.h"

#include "text/variables.h"

namespace qorv {

uint8_t g_allUsersFlag;

namespace {

// Every Shell Folders lookup uses this text; the program-files lookup cuts
// it in place at the backslash before "Explorer" to name its parent key.
char g_shellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr int kShellFoldersCut = 41;

// "Common " followed by the folder name of the current lookup.
constexpr int kCommonPrefixLength = 7;
constexpr int kCommonValueNameSize = 20;
char g_commonValueName[kCommonValueNameSize] = "Common ";

const char* const kFolderNames[] = {"Programs", "Startup", "Desktop", "Start Menu"};

const char kQuickLaunchSuffix[] = "\\Microsoft\\Internet Explorer\\Quick Launch";
constexpr int kQuickLaunchSuffixLength = sizeof kQuickLaunchSuffix - 1;

// The room ExpandString guarantees from the write position: a text of up to
// kTextSize characters and its terminator.
constexpr int kFolderRoom = kTextSize + 1;

void TempFolder(char* destination) { plat::TempPath(destination, kTextSize); }

}  // namespace

void ReadRegistryString(plat::RegKey root, const char* key, const char* valueName,
                        char* destination) {
  destination[0] = 0;
  plat::RegKey opened;
  if (plat::RegOpenKey(root, key, plat::kKeyRead, &opened) != plat::kErrorSuccess) return;
  uint32_t type = plat::kRegNone;
  uint32_t size = kTextSize;
  if (plat::RegQueryValue(opened, valueName, &type, destination, &size) != plat::kErrorSuccess ||
      type != plat::kRegSz) {
    destination[0] = 0;
  }
  // A value that fills all 1024 bytes may lack its terminator.
  destination[kTextSize - 1] = 0;
  plat::RegCloseKey(opened);
}

void ResolveShellFolder(const char* name, char* destination) {
  plat::StrCopy(g_commonValueName + kCommonPrefixLength, name);
  uint8_t allUsers = g_allUsersFlag;
  for (;;) {
    g_shellFoldersKey[kShellFoldersCut] = '\\';
    if (allUsers) {
      ReadRegistryString(plat::kHkeyLocalMachine, g_shellFoldersKey, g_commonValueName,
                         destination);
    } else {
      ReadRegistryString(plat::kHkeyCurrentUser, g_shellFoldersKey, name, destination);
    }
    if (*destination) return;
    if (!allUsers) break;
    allUsers = 0;
  }
  TempFolder(destination);
}

void ExpandFolderCode(uint8_t code, char* destination) {
  switch (code) {
    case CODE_PROGRAM_FILES:
      g_shellFoldersKey[kShellFoldersCut] = 0;
      ReadRegistryString(plat::kHkeyLocalMachine, g_shellFoldersKey, "ProgramFilesDir",
                         destination);
      if (!*destination) plat::StrCopy(destination, "C:\\Program Files");
      return;
    case CODE_QUICK_LAUNCH:
      ResolveShellFolder("AppData", destination);
      // A joined text that would not fit the room is not tried at all.
      if (plat::StrLen(destination) + kQuickLaunchSuffixLength < kFolderRoom) {
        plat::StrCat(destination, kQuickLaunchSuffix);
        uint32_t attributes = plat::GetAttributes(destination);
        if (attributes != plat::kInvalidAttributes && (attributes & plat::kAttrDirectory)) return;
      }
      TempFolder(destination);
      return;
    case CODE_TEMP:
      TempFolder(destination);
      return;
    case CODE_WINDOWS:
      plat::WindowsDirectory(destination, kTextSize);
      return;
    case CODE_SYSTEM:
      plat::SystemDirectory(destination, kTextSize);
      return;
    default:  // CODE_PROGRAMS to CODE_START_MENU
      ResolveShellFolder(kFolderNames[code - CODE_PROGRAMS], destination);
      return;
  }
}

}  // namespace qorv
