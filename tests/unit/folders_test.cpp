// System folders behind the codes 246 to 254, looked up in the host registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/support/host_fixture.h"
#include "tests/support/host_records.h"
#include "text/folders.h"
#include "text/variables.h"

namespace qorv {
namespace {

constexpr const char* kShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr const char* kCurrentVersion = "Software\\Microsoft\\Windows\\CurrentVersion";
constexpr const char* kQuickLaunchSuffix = "\\Microsoft\\Internet Explorer\\Quick Launch";
constexpr uint32_t kHkcu = plat::kHkeyCurrentUser;
constexpr uint32_t kHklm = plat::kHkeyLocalMachine;

class FoldersTest : public testing::HostTest {
 protected:
  // Stores data (with its terminator unless told not to) under root\key.
  static void SetValue(uint32_t root, const char* key, const char* name, const std::string& data,
                       uint32_t type = plat::kRegSz, bool terminate = true) {
    // The stored size counts the terminator only when `terminate` is set: "C:\\Value" (8
    // characters) becomes 9 bytes, while the unterminated "abcd" dword stays 4 bytes.
    cases::PresetValue(root, key, name, type, data.c_str(),
                       static_cast<uint32_t>(data.size() + (terminate ? 1 : 0)));
  }
  // Expansion goes into the one shared scratch buffer and is copied out at once, because the next
  // expansion overwrites it.
  static std::string Expand(const std::string& source) {
    ExpandString(ExpandScratch(), source.c_str());
    return ExpandScratch();
  }
  static std::string WithoutTrailingBackslash(std::string s) {
    if (!s.empty() && s.back() == '\\') s.pop_back();
    return s;
  }
  // The folder codes are expected without a trailing backslash, so the platform's temporary path
  // is compared in that form.
  static std::string Temp() {
    char buf[kTextSize];
    plat::TempPath(buf, kTextSize);
    return WithoutTrailingBackslash(buf);
  }
  void MakeDirectory(const std::string& windowsPath) {
    std::filesystem::create_directories(HostPath(windowsPath));
  }
};

// Only a REG_SZ value that fits the 1024-byte destination is taken, and key and value names match
// without regard to case. Every other type, and any missing root, key or value, gives an empty
// string. 1023 characters plus the terminator fit, 1024 plus the terminator do not, and 1024
// unterminated bytes are cut to 1023.
TEST_F(FoldersTest, ReadRegistryStringTakesOnlyWholeRegSzValues) {
  const std::string k1023(1023, 'k');
  const std::string k1024(1024, 'k');
  SetValue(kHkcu, "Software\\T", "sz", "C:\\Value");
  SetValue(kHkcu, "Software\\T", "empty", "");
  SetValue(kHkcu, "Software\\T", "expand", "C:\\Value", plat::kRegExpandSz);
  SetValue(kHkcu, "Software\\T", "binary", "C:\\Value", plat::kRegBinary);
  SetValue(kHkcu, "Software\\T", "multi", "C:\\Value", plat::kRegMultiSz);
  SetValue(kHkcu, "Software\\T", "dword", "abcd", plat::kRegDword, false);
  SetValue(kHkcu, "Software\\T", "long1023", k1023);
  SetValue(kHkcu, "Software\\T", "long1024", k1024);
  SetValue(kHkcu, "Software\\T", "full1024", k1024, plat::kRegSz, false);
  SetValue(kHkcu, "Software\\T", "", "default");
  struct Case {
    uint32_t root;
    const char* key;
    const char* name;
    std::string expected;
  };
  const Case cases[] = {
      {kHkcu, "Software\\T", "sz", "C:\\Value"},
      {kHkcu, "software\\t", "SZ", "C:\\Value"},
      {kHkcu, "Software\\T", "empty", ""},
      {kHkcu, "Software\\T", "expand", ""},
      {kHkcu, "Software\\T", "binary", ""},
      {kHkcu, "Software\\T", "multi", ""},
      {kHkcu, "Software\\T", "dword", ""},
      {kHkcu, "Software\\T", "missing", ""},
      {kHkcu, "Software\\T", "", "default"},
      {kHkcu, "Software\\Missing", "sz", ""},
      {kHklm, "Software\\T", "sz", ""},
      {kHkcu, "Software\\T", "long1023", k1023},
      {kHkcu, "Software\\T", "long1024", ""},                  // 1025 bytes with the terminator
      {kHkcu, "Software\\T", "full1024", std::string(1023, 'k')},  // no terminator: cut
  };
  // The destination is 16 bytes larger than kTextSize and filled with 'Q', so a write past the
  // 1024 allowed bytes would show as a changed byte at kTextSize.
  for (const Case& c : cases) {
    char destination[kTextSize + 16];
    std::memset(destination, 'Q', sizeof destination);
    ReadRegistryString(c.root, c.key, c.name, destination);
    EXPECT_EQ(std::string(destination), c.expected) << c.key << " / " << c.name;
    EXPECT_EQ(destination[kTextSize], 'Q') << "nothing written past 1024 bytes";
  }
}

// With the all-users flag clear only the HKCU value is read. With it set, the HKLM "Common" value
// is tried first and HKCU second. A value that is missing, empty or not REG_SZ counts as absent,
// and with neither value present the temporary folder is used.
TEST_F(FoldersTest, ShellFolderTriesAllUsersThenCurrentUserThenTemp) {
  struct Case {
    const char* name;
    uint8_t allUsers;
    const char* common;  // HKLM "Common Desktop", null: absent
    const char* user;    // HKCU "Desktop"
    uint32_t commonType;
    uint32_t userType;
    std::string expected;  // "" means the temporary folder
  };
  const Case cases[] = {
      {"user only", 0, nullptr, "C:\\Users\\me\\Desktop\\", plat::kRegSz, plat::kRegSz,
       "C:\\Users\\me\\Desktop"},
      {"common ignored without flag", 0, "C:\\All\\Desktop", nullptr, plat::kRegSz, plat::kRegSz,
       ""},
      {"flag clear prefers user", 0, "C:\\All\\Desktop", "C:\\Me", plat::kRegSz, plat::kRegSz,
       "C:\\Me"},
      {"flag set prefers common", 1, "C:\\All\\Desktop", "C:\\Me", plat::kRegSz, plat::kRegSz,
       "C:\\All\\Desktop"},
      {"flag set falls back to user", 1, nullptr, "C:\\Me", plat::kRegSz, plat::kRegSz, "C:\\Me"},
      {"flag set, neither", 1, nullptr, nullptr, plat::kRegSz, plat::kRegSz, ""},
      {"flag clear, neither", 0, nullptr, nullptr, plat::kRegSz, plat::kRegSz, ""},
      {"user expand-sz is missing", 0, nullptr, "C:\\Me", plat::kRegSz, plat::kRegExpandSz, ""},
      {"common expand-sz is missing", 1, "C:\\All", "C:\\Me", plat::kRegExpandSz, plat::kRegSz,
       "C:\\Me"},
      {"common empty is missing", 1, "", "C:\\Me", plat::kRegSz, plat::kRegSz, "C:\\Me"},
      {"any flag value counts", 7, "C:\\All", "C:\\Me", plat::kRegSz, plat::kRegSz, "C:\\All"},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty registry, so values from the previous case cannot satisfy
    // this one.
    host::Reset();
    if (c.common) SetValue(kHklm, kShellFolders, "Common Desktop", c.common, c.commonType);
    if (c.user) SetValue(kHkcu, kShellFolders, "Desktop", c.user, c.userType);
    g_allUsersFlag = c.allUsers;
    const std::string expected = c.expected.empty() ? Temp() : c.expected;
    // A single code byte expands to the desktop folder set up above. The lookup must not change
    // g_allUsersFlag.
    EXPECT_EQ(Expand("\xF9"), expected) << c.name;
    EXPECT_EQ(g_allUsersFlag, c.allUsers) << "the lookup leaves the flag alone";
  }
}

// Codes CODE_PROGRAMS to CODE_PROGRAMS+3 read, in order, the names in `names`. The HKCU values end
// with a backslash and the expected text does not, so the trailing backslash is dropped on the
// way.
TEST_F(FoldersTest, EachShellFolderCodeReadsItsOwnName) {
  const char* names[] = {"Programs", "Startup", "Desktop", "Start Menu"};
  for (const char* name : names) {
    SetValue(kHkcu, kShellFolders, name, std::string("C:\\U\\") + name + "\\");
    SetValue(kHklm, kShellFolders, (std::string("Common ") + name).c_str(),
             std::string("C:\\A\\") + name);
  }
  // With the flag clear every code returns the user value, and with it set the "Common" value.
  // Both exist for every name.
  for (uint8_t flag : {0, 1}) {
    g_allUsersFlag = flag;
    for (int i = 0; i < 4; ++i) {
      const std::string code(1, static_cast<char>(CODE_PROGRAMS + i));
      EXPECT_EQ(Expand(code), std::string(flag ? "C:\\A\\" : "C:\\U\\") + names[i])
          << "code " << CODE_PROGRAMS + i << " flag " << int(flag);
    }
  }
}

// ProgramFilesDir is read only from HKLM under CurrentVersion. A missing, empty or non-REG_SZ
// value, or one stored under HKCU, gives the fixed default. The flag changes nothing, which the
// inner loop checks for both values.
TEST_F(FoldersTest, ProgramFilesComesFromCurrentVersionOrTheFixedDefault) {
  struct Case {
    const char* name;
    uint32_t root;
    const char* value;  // null: absent
    uint32_t type;
    std::string expected;
  };
  const Case cases[] = {
      {"present", kHklm, "D:\\Progs\\", plat::kRegSz, "D:\\Progs"},
      {"missing", kHklm, nullptr, plat::kRegSz, "C:\\Program Files"},
      {"empty", kHklm, "", plat::kRegSz, "C:\\Program Files"},
      {"expand-sz", kHklm, "D:\\Progs", plat::kRegExpandSz, "C:\\Program Files"},
      {"dword", kHklm, "abc", plat::kRegDword, "C:\\Program Files"},
      {"only under HKCU", kHkcu, "D:\\Progs", plat::kRegSz, "C:\\Program Files"},
  };
  for (const Case& c : cases) {
    for (uint8_t flag : {0, 1}) {
      host::Reset();
      if (c.value) SetValue(c.root, kCurrentVersion, "ProgramFilesDir", c.value, c.type);
      g_allUsersFlag = flag;
      EXPECT_EQ(Expand("\xF6"), c.expected) << c.name << " flag " << int(flag);
    }
  }
}

// The program-files lookup uses CurrentVersion, a leading part of the Shell Folders key path.
// Interleaving it with a shell-folder code twice checks that every shell-folder lookup after it
// again reads the full key.
TEST_F(FoldersTest, ShellFoldersKeyIsWholeAgainAfterTheProgramFilesCut) {
  SetValue(kHklm, kCurrentVersion, "ProgramFilesDir", "D:\\Progs");
  SetValue(kHkcu, kShellFolders, "Programs", "C:\\U\\Programs");
  SetValue(kHklm, kShellFolders, "Common Programs", "C:\\A\\Programs");
  // A key left cut would read Programs from CurrentVersion and find nothing.
  EXPECT_EQ(Expand("\xF6|\xF7|\xF6|\xF7"), "D:\\Progs|C:\\U\\Programs|D:\\Progs|C:\\U\\Programs");
  // Setting the flag switches the shell folder to the HKLM value, but the program-files result
  // stays the same.
  g_allUsersFlag = 1;
  EXPECT_EQ(Expand("\xF6|\xF7"), "D:\\Progs|C:\\A\\Programs");
}

// The quick-launch code joins AppData and the suffix, and uses that path only when it names an
// existing directory. A missing path or a plain file of that name gives the temporary folder.
TEST_F(FoldersTest, QuickLaunchIsUsedOnlyWhenItIsADirectory) {
  SetValue(kHkcu, kShellFolders, "AppData", "C:\\Users\\me\\AppData");
  EXPECT_EQ(Expand("\xFB"), Temp()) << "missing directory";
  WriteFile(std::string("C:\\Users\\me\\AppData") + kQuickLaunchSuffix, "a file");
  EXPECT_EQ(Expand("\xFB"), Temp()) << "a file of that name";

  // Pointing AppData at another profile whose quick-launch directory exists switches the result
  // there.
  SetValue(kHkcu, kShellFolders, "AppData", "C:\\Users\\you\\AppData");
  MakeDirectory(std::string("C:\\Users\\you\\AppData") + kQuickLaunchSuffix);
  EXPECT_EQ(Expand("\xFB"), std::string("C:\\Users\\you\\AppData") + kQuickLaunchSuffix);

  // With the flag set the all-users application data is asked first.
  SetValue(kHklm, kShellFolders, "Common AppData", "C:\\All\\AppData");
  MakeDirectory(std::string("C:\\All\\AppData") + kQuickLaunchSuffix);
  g_allUsersFlag = 1;
  EXPECT_EQ(Expand("\xFB"), std::string("C:\\All\\AppData") + kQuickLaunchSuffix);
}

// Without any AppData value the untrimmed temporary path is the base, so the join keeps its
// trailing backslash followed by the suffix's leading one. The joined path is only used once that
// directory exists.
TEST_F(FoldersTest, QuickLaunchWithoutAppDataJoinsTheTemporaryFolder) {
  char temp[kTextSize];
  plat::TempPath(temp, kTextSize);
  const std::string joined = std::string(temp) + kQuickLaunchSuffix;  // a doubled backslash
  EXPECT_EQ(Expand("\xFB"), Temp()) << "not a directory yet";
  MakeDirectory(Temp() + kQuickLaunchSuffix);
  EXPECT_EQ(Expand("\xFB"), joined);
}

// An AppData path of exactly `length` characters made of directory names
// short enough for the host file system.
std::string LongAppData(size_t length) {
  std::string path = "C:";
  while (path.size() < length) {
    size_t part = std::min<size_t>(200, length - path.size() - 1);
    path += "\\" + std::string(part, 'd');
  }
  return path;
}

TEST_F(FoldersTest, QuickLaunchFitsTheRoomOrFallsBackAtOnce) {
  const size_t suffix = std::strlen(kQuickLaunchSuffix);
  // The AppData value is made just long enough that value plus suffix come to 1024 characters.
  const std::string fits = LongAppData(1024 - suffix);  // joined: 1024 characters
  ASSERT_EQ(fits.size() + suffix, 1024u);
  MakeDirectory(fits + kQuickLaunchSuffix);
  SetValue(kHkcu, kShellFolders, "AppData", fits);

  // The code starts at the last position the expander allows (1023), so the
  // joined text ends exactly at the scratch buffer's last byte.
  std::memset(ExpandScratch(), 'Q', kScratchSize);
  const std::string lead(1023, 'a');
  // 1023 leading characters plus the 1024 joined ones make 2047, so the terminator must sit in the
  // scratch buffer's last byte.
  EXPECT_EQ(Expand(lead + "\xFB"), lead + fits + kQuickLaunchSuffix);
  EXPECT_EQ(ExpandScratch()[kScratchSize - 1], '\0');

  // One character more would not fit: the temporary folder instead, even
  // though the directory exists.
  const std::string tooLong = LongAppData(1025 - suffix);
  MakeDirectory(tooLong + kQuickLaunchSuffix);
  SetValue(kHkcu, kShellFolders, "AppData", tooLong);
  EXPECT_EQ(Expand(lead + "\xFB"), lead + Temp());

  // The longest value the registry read gives.
  SetValue(kHkcu, kShellFolders, "AppData", std::string(1023, 'p'));
  EXPECT_EQ(Expand(lead + "\xFB"), lead + Temp());
}

// The temporary, Windows and system directories are expected without a trailing backslash. A '|'
// follows each code so that a leftover backslash would show just before it.
TEST_F(FoldersTest, FixedFoldersLoseTheirTrailingBackslash) {
  struct Case {
    uint8_t code;
    uint32_t (*get)(char*, uint32_t);
  };
  const Case cases[] = {
      {CODE_TEMP, plat::TempPath},
      {CODE_WINDOWS, plat::WindowsDirectory},
      {CODE_SYSTEM, plat::SystemDirectory},
  };
  for (const Case& c : cases) {
    char buf[kTextSize];
    c.get(buf, kTextSize);
    const std::string expected = WithoutTrailingBackslash(buf);
    // The result must not be empty, which keeps the `back()` call below valid.
    ASSERT_FALSE(expected.empty());
    EXPECT_NE(expected.back(), '\\');
    EXPECT_EQ(Expand(std::string(1, static_cast<char>(c.code)) + "|"), expected + "|")
        << "code " << int(c.code);
  }
}

}  // namespace
}  // namespace qorv
