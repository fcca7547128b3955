// Numbers as text and the path helpers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "payload/loader.h"
#include "platform/platform.h"
#include "tests/support/host_fixture.h"
#include "text/numbers.h"
#include "text/paths.h"

namespace qorv {
namespace {

// A text and the value ParseNumber must give for it.
struct NumberCase {
  const char* text;
  int32_t expected;
};

TEST(ParseNumberTest, ReadsEveryBaseAndStopsAtTheFirstForeignCharacter) {
  // The cases cover hex, octal and decimal prefixes, where each form stops, signs, and 32-bit
  // wrap-around. The expected value is the wrapped number as int32_t, so 4294967295 gives -1 and
  // 4294967296 gives 0.
  const NumberCase cases[] = {
      {"0x1F", 31},
      {"0X1f", 31},
      {"0xaBcD", 0xABCD},
      {"017", 15},
      {"0778", 63},  // octal ends at the 8
      {"08", 8},     // a leading zero before 8 or 9 is decimal
      {"09", 9},
      {"0", 0},
      {"00", 0},
      {"00x1", 0},  // octal from the second character: 0, then x ends it
      {"-12", -12},
      {"-0x10", 0},  // a minus sign works only for decimal
      {"0x-1", 0},
      {"--5", 0},
      {"-", 0},
      {"12abc", 12},
      {"0x1g", 1},
      {"0x", 0},
      {"+5", 0},
      {" 5", 0},
      {"", 0},
      {"abc", 0},
      {"4294967295", -1},
      {"2147483648", INT_MIN},
      {"-2147483648", INT_MIN},
      {"4294967296", 0},
      {"0xFFFFFFFF", -1},
      {"0x100000001", 1},
      {"040000000001", 1},  // octal wraps too
      {"12\xB3" "4", 12},   // bytes of 128 and above end the number
      {"0x1\xC1", 1},
      {"07\xB7", 7},
  };
  // The text is quoted on failure so that empty strings and leading spaces are visible.
  for (const NumberCase& c : cases) {
    EXPECT_EQ(ParseNumber(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(FormatNumberTest, WritesSignedDecimalThatParsesBack) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "0"}, {-1, "-1"}, {1033, "1033"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"},
  };
  for (const auto& [n, text] : cases) {
    char buffer[32];
    // The buffer is filled with Q so that a missing terminator shows up in the string comparison.
    std::memset(buffer, 'Q', sizeof buffer);
    FormatNumber(buffer, n);
    EXPECT_STREQ(buffer, text);
    // Each formatted text must parse back to the same number, INT_MIN included.
    EXPECT_EQ(ParseNumber(buffer), n);
  }
}

// An empty string gives 0. Otherwise the result is the byte just before the terminator.
TEST(LastCharacterTest, GivesTheLastByteOrZero) {
  EXPECT_EQ(LastCharacter(""), 0);
  EXPECT_EQ(LastCharacter("a"), 'a');
  EXPECT_EQ(LastCharacter("C:\\Apps\\"), '\\');
  EXPECT_EQ(LastCharacter("C:\\Apps"), 's');
}

TEST(FindLastBackslashTest, FindsTheLastOneAndTrimsThere) {
  struct Case {
    const char* text;
    int position;  // -1: none
    const char* trimmed;
  };
  const Case cases[] = {
      {"", -1, ""},
      {"name", -1, ""},
      {"C:\\file.exe", 2, "C:"},
      {"\\file", 0, ""},
      {"\\", 0, ""},
      {"C:\\a\\b\\", 6, "C:\\a\\b"},
      {"C:\\a\\b\\c.txt", 6, "C:\\a\\b"},
      {"\\\\server\\share", 8, "\\\\server"},
      {"a\\\\", 2, "a\\"},
  };
  for (const Case& c : cases) {
    // A mutable copy is needed because both functions take char*, and TrimToDirectory writes into
    // it.
    std::string text = c.text;
    // The result points into text, so it is compared by position. A text with no backslash gives
    // nullptr.
    char* found = FindLastBackslash(text.data());
    if (c.position < 0) {
      EXPECT_EQ(found, nullptr) << c.text;
    } else {
      EXPECT_EQ(found, text.data() + c.position) << c.text;
    }
    EXPECT_EQ(text, c.text) << "searching must not change the text";
    // Cuts the text at its last backslash. With no backslash the text becomes empty, as the "name"
    // case expects.
    TrimToDirectory(text.data());
    EXPECT_STREQ(text.c_str(), c.trimmed) << c.text;
  }
}

TEST(IsValidInstallPathTest, DriveAndNetworkPathsWithAndWithoutNoRoot) {
  struct Case {
    const char* text;
    int32_t plain;
    int32_t noRoot;
  };
  const Case cases[] = {
      {"C:\\", 1, 0},
      {"C:\\Apps", 1, 1},
      {"C:\\Apps\\", 1, 1},
      {"C:\\\\", 1, 0},  // the fourth character is a backslash
      {"1:\\a", 1, 1},   // the first character is not examined
      {"C:", 0, 0},
      {"C:Apps", 0, 0},
      {"Apps", 0, 0},
      {"", 0, 0},
      {"\\C:\\a", 0, 0},
      {"\\\\", 0, 0},
      {"\\\\server", 0, 0},
      {"\\\\server\\", 0, 0},
      {"\\\\server\\share", 1, 0},
      {"\\\\server\\share\\", 1, 0},  // a trailing backslash counts like none
      {"\\\\server\\share\\dir", 1, 1},
      {"\\\\server\\share\\dir\\", 1, 1},
      {"\\\\a\\b\\c\\d\\e\\f\\g\\h", 2, 2},  // the count divided, not a flag
      {"\\\\a\\b\\c\\d\\e\\f\\g\\h\\i\\j", 3, 2},
  };
  // NoRootOption reads g_script.header, so a local header is pointed to during the loops. The
  // saved state is restored afterwards so no pointer to this stack object remains.
  ScriptHeader header{};
  const ScriptState saved = g_script;
  for (uint8_t option : {uint8_t{0}, kOptionNoRootDir}) {
    // kOptionWindowFlag is set in both runs, so only the no-root bit decides which expected column
    // applies.
    header.optionByte = option | kOptionWindowFlag;  // other bits play no part
    g_script.header = &header;
    for (const Case& c : cases) {
      // Each text is checked once without the no-root bit and once with it, against the matching
      // column.
      EXPECT_EQ(IsValidInstallPath(c.text, NoRootOption()), option ? c.noRoot : c.plain)
          << '"' << c.text << "\" noRoot=" << int(option != 0);
    }
  }
  g_script = saved;
}

// Host-backed tests that create and inspect real directories through plat.
class PathsOnDiskTest : public testing::HostTest {};

TEST_F(PathsOnDiskTest, CreateDirectoryPathCreatesEachLevelAndRestoresThePath) {
  // The host refuses a directory whose parent is missing, as Windows does, so
  // the deepest level exists only when the levels were made in order.
  struct Case {
    const char* path;
    std::vector<const char*> created;
    std::vector<const char*> absent;
  };
  const Case cases[] = {
      {"C:\\a\\b\\c", {"C:\\a", "C:\\a\\b", "C:\\a\\b\\c"}, {}},
      {"C:\\d\\e\\", {"C:\\d", "C:\\d\\e"}, {}},
      {"C:\\f\\\\g", {"C:\\f", "C:\\f\\g"}, {}},
      {"C:\\", {}, {}},
      {"rel\\dir", {}, {"C:\\rel", "C:\\rel\\dir"}},
      {"C:rel\\dir", {}, {"C:\\rel"}},
      {"   ", {}, {}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    // The path is passed as writable char*. The comparison after the call checks that the text
    // comes back unchanged, every backslash included.
    CreateDirectoryPath(path.data());
    EXPECT_EQ(path, c.path) << "every backslash is put back";
    for (const char* dir : c.created) {
      // Each listed level must exist and carry the directory attribute.
      EXPECT_EQ(plat::GetAttributes(dir) & (plat::kAttrDirectory | 0x80000000u),
                plat::kAttrDirectory)
          << c.path << " should create " << dir;
    }
    for (const char* dir : c.absent) {
      // Relative and drive-relative paths must create nothing under C:\.
      EXPECT_FALSE(Exists(dir)) << c.path << " should not create " << dir;
    }
  }
}

TEST_F(PathsOnDiskTest, CreateDirectoryPathGoesOnPastAFileInTheWay) {
  // A file already occupies the first level of the path.
  WriteFile("C:\\blocked", "x");
  std::string path = "C:\\blocked\\sub";
  CreateDirectoryPath(path.data());
  // The file stays a file, nothing is created beneath it, and the call returns normally.
  EXPECT_EQ(plat::GetAttributes("C:\\blocked") & plat::kAttrDirectory, 0u);
  EXPECT_EQ(plat::GetAttributes("C:\\blocked\\sub"), plat::kInvalidAttributes);
  // Existing levels are no obstacle either.
  path = "C:\\blocked2\\x";
  // Called twice on the same path. The second call meets levels that already exist, and the
  // deepest one must still be there.
  CreateDirectoryPath(path.data());
  CreateDirectoryPath(path.data());
  EXPECT_TRUE(Exists("C:\\blocked2\\x"));
}

TEST_F(PathsOnDiskTest, FileExistsMatchesNamesAndWildcards) {
  WriteFile("C:\\dir\\one.txt", "1");
  struct Case {
    const char* pattern;
    bool expected;
  };
  const Case cases[] = {
      {"C:\\dir\\one.txt", true},  {"C:\\DIR\\ONE.TXT", true}, {"C:\\dir\\*.txt", true},
      {"C:\\dir\\o?e.txt", true},  {"C:\\dir\\*", true},       {"C:\\dir", true},
      {"C:\\dir\\*.dat", false},   {"C:\\dir\\two.txt", false}, {"C:\\missing\\*", false},
      {"C:\\missing\\one.txt", false},
  };
  // FileExists matches names in any case, wildcards and directory paths. A missing directory or no
  // match gives false.
  for (const Case& c : cases) EXPECT_EQ(FileExists(c.pattern), c.expected) << c.pattern;
}

}  // namespace
}  // namespace qorv
