#include "text/folders.h"

#include "text/variables.h"

namespace qorv {

uint8_t g_allUsersFlag;

namespace {

// Every Shell Folders lookup uses this key; the program-files lookup reads
// its parent, the same text cut at the backslash before "Explorer". The cut
// is made in a copy, so the stub carries no initialised writable data.
const char kShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr int kShellFoldersCut = 41;
char g_currentVersionKey[kShellFoldersCut + 1];

// "Common " followed by the folder name of the current lookup.
const char kCommonPrefix[] = "Common ";
constexpr int kCommonPrefixLength = sizeof kCommonPrefix - 1;
constexpr int kCommonValueNameSize = 20;
char g_commonValueName[kCommonValueNameSize];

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
  } else if (size < kTextSize) {
    // A value stored without its terminator ends after the bytes delivered,
    // not at whatever an earlier expansion left in the buffer.
    destination[size] = 0;
  }
  // A value that fills all 1024 bytes may lack its terminator.
  destination[kTextSize - 1] = 0;
  plat::RegCloseKey(opened);
}

void ResolveShellFolder(const char* name, char* destination) {
  plat::StrCopy(g_commonValueName, kCommonPrefix);
  plat::StrCopy(g_commonValueName + kCommonPrefixLength, name);
  uint8_t allUsers = g_allUsersFlag;
  for (;;) {
    if (allUsers) {
      ReadRegistryString(plat::kHkeyLocalMachine, kShellFoldersKey, g_commonValueName,
                         destination);
    } else {
      ReadRegistryString(plat::kHkeyCurrentUser, kShellFoldersKey, name, destination);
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
      plat::StrCopyN(g_currentVersionKey, kShellFoldersKey, sizeof g_currentVersionKey);
      ReadRegistryString(plat::kHkeyLocalMachine, g_currentVersionKey, "ProgramFilesDir",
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
