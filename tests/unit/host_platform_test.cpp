// The host backend must answer as the Windows calls do, because every other
// host test trusts it: paths, search, attributes, the registry store, text
// formatting, settings and fault injection.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/host_control.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary root directory and a freshly reset backend. The helpers create
// and inspect entries by their exact on-disk paths, bypassing the emulated Windows view.
class HostPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so tmpl must be a writable array, and each
    // test gets a new directory.
    char tmpl[] = "/tmp/qorv-host-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // Reset comes before SetRoot, so state from an earlier test is dropped before the new root's
    // system folders are made.
    host::Reset();
    host::SetRoot(root_);
  }

  void TearDown() override {
    // Reset runs first so no open handle or search outlives the files being removed.
    host::Reset();
    std::error_code ec;
    // Full owner rights are given back to every entry, undoing the chmod and read-only attribute
    // calls of the tests, before remove_all runs. The error_code overloads keep a failure here
    // from throwing.
    for (auto& e : fs::recursive_directory_iterator(root_, ec)) {
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(root_, ec);
  }

  // A path under the root exactly as it is on disk.
  std::string Disk(const std::string& relative) const { return root_ + "/" + relative; }

  // Missing parent directories are created first. The content is written in binary, so it lands
  // byte for byte.
  void MakeFile(const std::string& relative, const std::string& content = "") {
    fs::create_directories(fs::path(Disk(relative)).parent_path());
    std::ofstream(Disk(relative), std::ios::binary) << content;
  }

  // All missing levels are created, and an existing directory is left alone.
  void MakeDir(const std::string& relative) { fs::create_directories(Disk(relative)); }

  // root_ is the absolute host path that SetUp made; Disk and the root checks build on it.
  std::string root_;
};

// Collects every name that a FindFirst/FindNext pass yields, in the order the backend returns
// them. The handle is closed afterwards. A pattern that matches nothing gives an empty vector.
std::vector<std::string> FindAll(const char* pattern) {
  std::vector<std::string> names;
  plat::FindData data;
  plat::FindHandle h = plat::FindFirst(pattern, &data);
  if (h == plat::kInvalidFind) return names;
  do {
    names.push_back(data.name);
  } while (plat::FindNext(h, &data));
  plat::FindClose(h);
  return names;
}

// ---- Paths --------------------------------------------------------------------

TEST_F(HostPlatformTest, WindowsPathsMapUnderTheRoot) {
  struct Case {
    const char* current;
    const char* path;
    const char* expected;  // relative to the root
  };
  // The same mapping table is used here: a drive letter folds to lower case, a bare letter like
  // "C:" resolves against that drive, and ".." never climbs above a drive or UNC share root.
  const Case cases[] = {
      {"C:\\", "C:\\a\\b", "c/a/b"},
      {"C:\\", "d:\\X\\y", "d/X/y"},
      {"C:\\", "C:/a/b", "c/a/b"},
      {"C:\\", "C:\\a/b\\c", "c/a/b/c"},
      {"C:\\", "C:\\", "c"},
      {"C:\\w", "a\\b", "c/w/a/b"},
      {"C:\\w", "..\\v", "c/v"},
      {"C:\\w", "\\top", "c/top"},
      {"D:\\y", "\\top", "d/top"},
      {"C:\\w", "C:name", "c/w/name"},
      {"D:\\y", "C:name", "c/name"},
      {"D:\\y", "C:", "c"},
      {"C:\\w", "\\\\srv\\share\\f", "unc/srv/share/f"},
      {"C:\\", "//srv/share/f", "unc/srv/share/f"},
      {"\\\\srv\\share\\d", "\\x", "unc/srv/share/x"},
      {"C:\\", "\\\\srv\\share\\..\\..\\x", "unc/srv/share/x"},
      // Never above the drive's root.
      {"C:\\", "C:\\a\\..\\..\\..\\b", "c/b"},
      {"C:\\", "C:\\a\\.\\b\\\\c", "c/a/b/c"},
      // Windows drops trailing dots and spaces of the last name.
      {"C:\\", "C:\\a\\b.", "c/a/b"},
      {"C:\\", "C:\\a\\b. .", "c/a/b"},
      // Inner names keep theirs.
      {"C:\\", "C:\\a.\\b", "c/a./b"},
      {"C:\\", "C:\\a..\\b..", "c/a../b"},
      {"C:\\", "C:\\a \\b ", "c/a /b"},
  };
  // The current directory is part of the input, so it is set before each mapping.
  for (const Case& c : cases) {
    host::SetCurrentDirectory(c.current);
    EXPECT_EQ(host::HostPath(c.path), Disk(c.expected)) << c.current << " + " << c.path;
  }
  // An empty path maps to an empty string.
  EXPECT_EQ(host::HostPath(""), "");
}

// These folders come from the SetRoot call in SetUp.
TEST_F(HostPlatformTest, SetRootCreatesTheSystemFolders) {
  EXPECT_TRUE(fs::is_directory(Disk("c/Windows/System32")));
  EXPECT_TRUE(fs::is_directory(Disk("c/Temp")));
  EXPECT_EQ(host::Root(), root_);
  char buf[1024];
  // A folder path returned by the backend must map back to an existing directory.
  for (auto folder : {plat::TempPath, plat::WindowsDirectory, plat::SystemDirectory}) {
    ASSERT_NE(folder(buf, sizeof buf), 0u);
    EXPECT_EQ(plat::GetAttributes(buf), plat::kAttrDirectory) << buf;
  }
}

TEST_F(HostPlatformTest, NamesAreFoundWithoutRegardToCase) {
  // The on-disk spelling is mixed case; the lookups below use other spellings.
  MakeFile("c/Data/File.TXT", "hello");
  EXPECT_EQ(plat::GetAttributes("C:\\DATA\\file.txt"), 0x20u);
  plat::FileHandle f = plat::OpenFileForRead("c:\\data\\FILE.txt");
  ASSERT_NE(f, plat::kInvalidFile);
  char buf[8] = {};
  uint32_t got = 0;
  EXPECT_NE(plat::ReadFile(f, buf, sizeof buf, &got), 0);
  EXPECT_EQ(std::string(buf, got), "hello");
  plat::CloseFile(f);

  // An existing name is reused as it is on disk; a new one is made as given.
  EXPECT_EQ(plat::CreateDirectory("C:\\DATA\\NewDir"), 1);
  EXPECT_TRUE(fs::is_directory(Disk("c/Data/NewDir")));
  // CreateDirectory reused the on-disk parent "Data" and made no DATA beside it.
  EXPECT_FALSE(fs::exists(Disk("c/DATA")));
  EXPECT_EQ(plat::GetAttributes("c:\\data\\newdir"), plat::kAttrDirectory);
}

// Code page 1252 letters beyond ASCII fold too; the name on disk keeps
// its single-byte spelling.
TEST_F(HostPlatformTest, NamesBeyondAsciiAreFoundWithoutRegardToCase) {
  MakeFile("c/d/caf\xE9.txt", "x");
  MakeFile("c/d/\x9A" "a\xFF", "x");
  MakeFile("c/d/\xD7");
  EXPECT_EQ(plat::GetAttributes("C:\\D\\CAF\xC9.TXT"), 0x20u);
  EXPECT_EQ(plat::GetAttributes("C:\\d\\\x8A" "A\x9F"), 0x20u);
  // The byte here has no case partner, so its other form finds nothing.
  EXPECT_EQ(plat::GetAttributes("C:\\d\\\xF7"), plat::kInvalidAttributes);  // not a case pair
  EXPECT_EQ(FindAll("C:\\d\\CAF\xC9.TXT"), std::vector<std::string>{"caf\xE9.txt"});
  EXPECT_EQ(FindAll("C:\\d\\*\xC9.*"), std::vector<std::string>{"caf\xE9.txt"});
  EXPECT_EQ(FindAll("C:\\d\\\x8A?\x9F"), std::vector<std::string>{"\x9A" "a\xFF"});
  EXPECT_EQ(FindAll("C:\\d\\*\xF7"), std::vector<std::string>{});
  // A new directory inside an existing one goes under its on-disk name.
  EXPECT_EQ(plat::CreateDirectory("C:\\D\\N\xC9W"), 1);
  EXPECT_TRUE(fs::is_directory(Disk("c/d/N\xC9W")));
  // The second spelling folds onto the directory just made, so this creation fails.
  EXPECT_EQ(plat::CreateDirectory("C:\\d\\n\xE9w"), 0);
}

TEST_F(HostPlatformTest, ATrailingBackslashNamesOnlyADirectory) {
  MakeFile("c/d/f.txt");
  EXPECT_EQ(plat::GetAttributes("C:\\d\\"), plat::kAttrDirectory);
  EXPECT_EQ(plat::GetAttributes("C:\\d\\f.txt\\"), plat::kInvalidAttributes);
  // A trailing backslash after a file name makes deletion fail and leaves the file.
  EXPECT_EQ(plat::DeleteFile("C:\\d\\f.txt\\"), 0);
  EXPECT_TRUE(fs::exists(Disk("c/d/f.txt")));
}

TEST_F(HostPlatformTest, RelativePathsFollowTheCurrentDirectory) {
  MakeFile("c/work/here.txt");
  MakeFile("d/other/there.txt");
  host::SetCurrentDirectory("C:\\work");
  EXPECT_EQ(plat::GetAttributes("here.txt"), 0x20u);
  // "C:here.txt" follows C:'s current directory while C: is the current drive.
  EXPECT_EQ(plat::GetAttributes("C:here.txt"), 0x20u);
  EXPECT_EQ(plat::GetAttributes("\\work\\here.txt"), 0x20u);
  host::SetCurrentDirectory("D:\\other");
  EXPECT_EQ(plat::GetAttributes("there.txt"), 0x20u);
  // Once D: is current, relative C: paths start at C:'s root.
  EXPECT_EQ(plat::GetAttributes("C:here.txt"), plat::kInvalidAttributes);  // C:'s root
  EXPECT_EQ(plat::GetAttributes("C:work\\here.txt"), 0x20u);
}

// ---- Folders ------------------------------------------------------------------

TEST_F(HostPlatformTest, FoldersReportTheirLengthAndRespectTheBuffer) {
  // One function pointer type covers all three folder calls.
  struct Case {
    uint32_t (*call)(char*, uint32_t);
    std::string expected;
  };
  const Case cases[] = {
      {plat::TempPath, "C:\\Temp\\"},
      {plat::WindowsDirectory, "C:\\Windows"},
      {plat::SystemDirectory, "C:\\Windows\\System32"},
  };
  for (const Case& c : cases) {
    uint32_t len = static_cast<uint32_t>(c.expected.size());
    char buf[64];
    std::memset(buf, 'Z', sizeof buf);
    // The smaller of 1024 and the 64-byte buffer is passed. Success returns the length without the
    // terminator.
    EXPECT_EQ(c.call(buf, 1024 > sizeof buf ? sizeof buf : 1024), len);
    EXPECT_EQ(std::string(buf), c.expected);

    std::memset(buf, 'Z', sizeof buf);
    // len + 1 bytes are just enough; the byte after the NUL is untouched.
    EXPECT_EQ(c.call(buf, len + 1), len) << c.expected;  // exactly fits
    EXPECT_EQ(buf[len], 0);
    EXPECT_EQ(buf[len + 1], 'Z');

    // Too small: the size needed, and nothing written.
    std::memset(buf, 'Z', sizeof buf);
    // A buffer of exactly len bytes is too small. The call returns len + 1 and leaves every byte
    // as 'Z'.
    EXPECT_EQ(c.call(buf, len), len + 1) << c.expected;
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, 'Z'));
    // A null buffer with size 0 reports the needed size.
    EXPECT_EQ(c.call(nullptr, 0), len + 1);
  }
}

// ---- Search -------------------------------------------------------------------

class HostFindTest : public HostPlatformTest {
 protected:
  // The files get five bytes each, so the size check on a.txt can expect 5.
  void SetUp() override {
    HostPlatformTest::SetUp();
    for (const char* name : {"a.txt", "B.TXT", "c.tmp", "noext", "x.y.txt", "file1.txt", "ab", "abc"}) {
      MakeFile(std::string("c/T/") + name, "12345");
    }
    MakeDir("c/T/dir.tmp");
  }
};

TEST_F(HostFindTest, WildcardsMatchAsTheWindowsSearchDoes) {
  using Names = std::vector<std::string>;
  // The order matters, because EXPECT_EQ compares vectors element by element. The backend sorts
  // without regard to case: "abc" comes before "B.TXT".
  const Names all = {".",     "..",      "a.txt",     "ab",    "abc",
                     "B.TXT", "c.tmp",   "dir.tmp",   "file1.txt", "noext", "x.y.txt"};
  struct Case {
    const char* mask;
    Names expected;
  };
  // A pattern ending in "." or ".*" also matches names without a dot. '?' stands for exactly one
  // character, so "a?" finds ab but not abc.
  const Case cases[] = {
      {"*", all},
      {"*.*", all},  // names without a dot too
      {"*.", all},
      {"*.txt", {"a.txt", "B.TXT", "file1.txt", "x.y.txt"}},
      {"*.TXT", {"a.txt", "B.TXT", "file1.txt", "x.y.txt"}},
      {"?.txt", {"a.txt", "B.TXT"}},
      {"a?", {"ab"}},
      {"???", {"abc"}},
      {"file?.txt", {"file1.txt"}},
      {"noext.*", {"noext"}},
      {"x.*", {"x.y.txt"}},
      {"*.tmp", {"c.tmp", "dir.tmp"}},
      {"*.t*", {"a.txt", "B.TXT", "c.tmp", "dir.tmp", "file1.txt", "x.y.txt"}},
      {"AB", {"ab"}},
      {"abc.", {"abc"}},
      {"*b*", {"ab", "abc", "B.TXT"}},
      {"*.zip", {}},
      {"zz", {}},
      {"ab?", {"abc"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindAll(("C:\\T\\" + std::string(c.mask)).c_str()), c.expected) << c.mask;
  }
}

TEST_F(HostFindTest, EntriesCarryAttributesAndSizes) {
  plat::FindData data;
  // A lower-case "t" matches the directory T.
  plat::FindHandle h = plat::FindFirst("C:\\t\\*", &data);
  ASSERT_NE(h, plat::kInvalidFind);
  struct Entry {
    std::string name;
    uint32_t attributes;
    uint64_t size;
  };
  std::vector<Entry> seen;
  do {
    seen.push_back({data.name, data.attributes, (uint64_t{data.sizeHigh} << 32) | data.sizeLow});
  } while (plat::FindNext(h, &data));
  // Once exhausted, FindNext keeps returning 0.
  EXPECT_EQ(plat::FindNext(h, &data), 0);  // stays at the end
  plat::FindClose(h);
  EXPECT_EQ(plat::FindNext(h, &data), 0);  // closed
  // The 11 entries are ".", "..", eight files and dir.tmp.
  ASSERT_EQ(seen.size(), 11u);
  const std::pair<size_t, Entry> expected[] = {
      {0, {".", plat::kAttrDirectory, 0}},
      {1, {"..", plat::kAttrDirectory, 0}},
      {2, {"a.txt", 0x20, 5}},
      {7, {"dir.tmp", plat::kAttrDirectory, 0}},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(seen[e.first].name, e.second.name);
    EXPECT_EQ(seen[e.first].attributes, e.second.attributes) << e.second.name;
    EXPECT_EQ(seen[e.first].size, e.second.size) << e.second.name;
  }

  // What SetAttributes stores is what a later search entry reports.
  ASSERT_EQ(plat::SetAttributes("C:\\T\\abc", 0x3), 1);
  h = plat::FindFirst("C:\\T\\abc", &data);
  ASSERT_NE(h, plat::kInvalidFind);
  EXPECT_EQ(data.attributes, 0x3u);
  plat::FindClose(h);
}

TEST_F(HostFindTest, SearchesThatFindNothing) {
  for (const char* pattern :
       {"C:\\T\\", "C:\\", "C:\\missing\\*", "C:\\T\\a.txt\\*", "C:\\T*\\a.txt", "E:\\*", "", "C:\\T\\.."}) {
    plat::FindData data;
    EXPECT_EQ(plat::FindFirst(pattern, &data), plat::kInvalidFind) << pattern;
  }
}

TEST_F(HostFindTest, DriveRootsHaveNoDotEntriesAndAPathFindsItself) {
  std::vector<std::string> root = FindAll("C:\\*");
  // The drive root has no dot entries, and only the three directories exist.
  EXPECT_EQ(root, (std::vector<std::string>{"T", "Temp", "Windows"}));
  EXPECT_EQ(FindAll("C:\\t"), std::vector<std::string>{"T"});
  // A path ending in "." finds the directory itself under its on-disk name.
  EXPECT_EQ(FindAll("C:\\T\\."), std::vector<std::string>{"T"});
  EXPECT_EQ(FindAll("C:\\T\\DIR.TMP"), std::vector<std::string>{"dir.tmp"});
}

// ---- Attributes, deletion, directories ------------------------------------

TEST_F(HostPlatformTest, AttributesReadBackAsWindowsKeepsThem) {
  MakeFile("c/f");
  struct Case {
    uint32_t set;
    uint32_t read;
  };
  // Each row sets and then reads on the same file. 0 and 0x10 read back as 0x80, and 0x81 reads
  // back as 0x1, because 0x80 stays only when it is alone.
  const Case cases[] = {
      {0x80, 0x80},  {0x0, 0x80},   {0x2, 0x2},     {0x6, 0x6},       {0x22, 0x22}, {0x1, 0x1},
      {0x21, 0x21},  {0x81, 0x1},   {0x10, 0x80},   {0x2002, 0x2002}, {0x20, 0x20},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(plat::SetAttributes("C:\\F", c.set), 1) << std::hex << c.set;
    EXPECT_EQ(plat::GetAttributes("c:\\f"), c.read) << std::hex << c.set;
    // The owner write permission mirrors the 0x1 bit that was set.
    bool writable = (fs::status(Disk("c/f")).permissions() & fs::perms::owner_write) != fs::perms::none;
    EXPECT_EQ(writable, !(c.set & 1)) << std::hex << c.set;
  }
}

TEST_F(HostPlatformTest, ReadOnlyIsTheOwnerWriteBit) {
  MakeFile("c/f");
  EXPECT_EQ(plat::GetAttributes("C:\\f"), 0x20u);
  // A chmod done directly on disk is reflected in the next GetAttributes.
  ASSERT_EQ(chmod(Disk("c/f").c_str(), 0444), 0);
  EXPECT_EQ(plat::GetAttributes("C:\\f"), 0x21u);
  ASSERT_EQ(chmod(Disk("c/f").c_str(), 0644), 0);
  EXPECT_EQ(plat::GetAttributes("C:\\f"), 0x20u);
}

TEST_F(HostPlatformTest, AttributesOfMissingPathsAndDirectories) {
  MakeDir("c/d");
  EXPECT_EQ(plat::GetAttributes("C:\\missing"), plat::kInvalidAttributes);
  EXPECT_EQ(plat::GetAttributes("C:\\missing\\x"), plat::kInvalidAttributes);
  EXPECT_EQ(plat::SetAttributes("C:\\missing", 0x80), 0);
  // A wildcard path is not a file, so nothing is set.
  EXPECT_EQ(plat::SetAttributes("C:\\*", 0x80), 0);
  EXPECT_EQ(plat::GetAttributes("C:\\d"), plat::kAttrDirectory);
  EXPECT_EQ(plat::GetAttributes("C:\\"), plat::kAttrDirectory);
  ASSERT_EQ(plat::SetAttributes("C:\\d", 0x2), 1);
  // The stored 0x2 is combined with the directory bit.
  EXPECT_EQ(plat::GetAttributes("C:\\d"), 0x12u);
}

TEST_F(HostPlatformTest, ANewFileDoesNotInheritTheAttributesOfADeletedOne) {
  MakeFile("c/f");
  ASSERT_EQ(plat::SetAttributes("C:\\f", 0x2), 1);
  // The deletion drops the stored attributes along with the file.
  ASSERT_EQ(plat::DeleteFile("C:\\f"), 1);
  MakeFile("c/f");
  EXPECT_EQ(plat::GetAttributes("C:\\f"), 0x20u);
}

TEST_F(HostPlatformTest, DeleteFileRefusesWhatWindowsRefuses) {
  struct Case {
    const char* path;
    std::function<void()> setup;
    int result;
    const char* remains;  // on disk afterwards, or null
  };
  // 0x1 and chmod 0444 both make DeleteFile refuse. 0x6 leaves the file deletable. A directory, a
  // missing path and a wildcard return 0.
  const Case cases[] = {
      {"C:\\f.txt", [&] { MakeFile("c/f.txt"); }, 1, nullptr},
      {"c:\\F.TXT", [&] { MakeFile("c/f.txt"); }, 1, nullptr},
      {"C:\\f.txt", [&] { MakeFile("c/f.txt"); plat::SetAttributes("C:\\f.txt", 0x1); }, 0, "c/f.txt"},
      {"C:\\f.txt", [&] { MakeFile("c/f.txt"); chmod(Disk("c/f.txt").c_str(), 0444); }, 0, "c/f.txt"},
      {"C:\\f.txt", [&] { MakeFile("c/f.txt"); plat::SetAttributes("C:\\f.txt", 0x6); }, 1, nullptr},
      {"C:\\d", [&] { MakeDir("c/d"); }, 0, "c/d"},
      {"C:\\missing", [] {}, 0, nullptr},
      {"C:\\*", [&] { MakeFile("c/f.txt"); }, 0, "c/f.txt"},
  };
  // Each case builds its own file in its setup lambda.
  for (const Case& c : cases) {
    c.setup();
    EXPECT_EQ(plat::DeleteFile(c.path), c.result) << c.path;
    if (c.remains) {
      EXPECT_TRUE(fs::exists(Disk(c.remains))) << c.path;
    } else {
      EXPECT_FALSE(fs::exists(Disk("c/f.txt"))) << c.path;
    }
    // A fresh root and backend for the next case. The final SetUp is cleared by the framework's
    // TearDown.
    TearDown();
    SetUp();
  }
}

TEST_F(HostPlatformTest, CreateDirectoryNeedsAParentAndANewName) {
  MakeFile("c/file");
  struct Case {
    const char* path;
    int result;
    const char* created;
  };
  // Existing names fail in any case, such as "C:\windows". A parent that is missing or is a file
  // fails, and so do '*', '?', the root, E: and an empty path.
  const Case cases[] = {
      {"C:\\new", 1, "c/new"},
      {"C:\\Temp\\x", 1, "c/Temp/x"},
      {"C:\\trail\\", 1, "c/trail"},
      {"C:\\dots.", 1, "c/dots"},
      {"C:\\Windows", 0, nullptr},
      {"C:\\windows", 0, nullptr},
      {"C:\\file", 0, nullptr},
      {"C:\\no\\such", 0, nullptr},
      {"C:\\file\\sub", 0, nullptr},
      {"C:\\a*b", 0, nullptr},
      {"C:\\a?b", 0, nullptr},
      {"C:\\", 0, nullptr},
      {"E:\\x", 0, nullptr},
      {"", 0, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::CreateDirectory(c.path), c.result) << c.path;
    if (c.created) {
      EXPECT_TRUE(fs::is_directory(Disk(c.created))) << c.path;
    }
  }
  // Failed creations leave no partial directories behind.
  EXPECT_FALSE(fs::exists(Disk("c/no")));
  EXPECT_FALSE(fs::exists(Disk("e")));

  // Only the last name loses its dots: x.. inside a path is not x.
  ASSERT_EQ(plat::CreateDirectory("C:\\d"), 1);
  // Trailing dots are dropped from the last name only, so this makes c/d/x.
  EXPECT_EQ(plat::CreateDirectory("C:\\d\\x.."), 1);
  EXPECT_TRUE(fs::is_directory(Disk("c/d/x")));
  // Inner names keep their dots and spaces. No directory "x.." exists, so the parent is missing.
  EXPECT_EQ(plat::CreateDirectory("C:\\d\\x..\\y"), 0);
  EXPECT_EQ(plat::CreateDirectory("C:\\d\\x.\\y"), 0);
  EXPECT_EQ(plat::CreateDirectory("C:\\d\\x \\y"), 0);
  EXPECT_FALSE(fs::exists(Disk("c/d/x/y")));
  // Here "y.." is the last name and becomes y.
  EXPECT_EQ(plat::CreateDirectory("C:\\d\\x\\y.."), 1);
  EXPECT_TRUE(fs::is_directory(Disk("c/d/x/y")));
}

// ---- The program's own file ---------------------------------------------------

TEST_F(HostPlatformTest, OwnFileReadsAndSeeksLikeTheWindowsCalls) {
  // The file holds ten bytes, so the size check expects 10.
  MakeFile("c/dl/setup.exe", "0123456789");
  plat::FileHandle f = plat::OpenFileForRead("C:\\dl\\setup.exe");
  ASSERT_NE(f, plat::kInvalidFile);
  EXPECT_EQ(plat::FileSize(f), 10u);

  char buf[16];
  // got is preset to 99 so the test can see the read write it.
  uint32_t got = 99;
  ASSERT_NE(plat::ReadFile(f, buf, 4, &got), 0);
  EXPECT_EQ(std::string(buf, got), "0123");
  ASSERT_NE(plat::ReadFile(f, buf, sizeof buf, &got), 0);
  EXPECT_EQ(std::string(buf, got), "456789");
  got = 99;
  EXPECT_NE(plat::ReadFile(f, buf, sizeof buf, &got), 0);  // the end is no failure
  EXPECT_EQ(got, 0u);

  struct Seek {
    int32_t distance;
    plat::SeekOrigin origin;
    uint32_t expected;
  };
  // Traced in order, the positions are 4, 6, 9 and 15; a position past the end is allowed. A move
  // to -5 or to -1 fails and keeps 15, and so does origin 3. The last seek lands on 3.
  const Seek seeks[] = {
      {4, plat::kSeekBegin, 4},     {2, plat::kSeekCurrent, 6},
      {-1, plat::kSeekEnd, 9},      {5, plat::kSeekEnd, 15},
      {-20, plat::kSeekCurrent, plat::kInvalidSetFilePos},
      {0, plat::kSeekCurrent, 15},  // the failed move kept the position
      {-1, plat::kSeekBegin, plat::kInvalidSetFilePos},
      {0, static_cast<plat::SeekOrigin>(3), plat::kInvalidSetFilePos},
      {3, plat::kSeekBegin, 3},
  };
  for (const Seek& s : seeks) {
    EXPECT_EQ(plat::SetFilePos(f, s.distance, s.origin), s.expected) << s.distance << " from " << s.origin;
  }
  // After the final seek to 3, two bytes read back as "34".
  ASSERT_NE(plat::ReadFile(f, buf, 2, &got), 0);
  EXPECT_EQ(std::string(buf, got), "34");
  plat::CloseFile(f);

  // A closed handle is just an invalid one.
  got = 99;
  // A read on a closed handle fails and resets got to 0.
  EXPECT_EQ(plat::ReadFile(f, buf, 2, &got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(plat::FileSize(f), plat::kInvalidFileSize);
  EXPECT_EQ(plat::SetFilePos(f, 0, plat::kSeekBegin), plat::kInvalidSetFilePos);
  // A second close of the same handle is accepted without effect.
  plat::CloseFile(f);
}

TEST_F(HostPlatformTest, OpenFileForReadFailsOnMissingFilesAndDirectories) {
  MakeDir("c/d");
  // A missing file, a directory, the root, an empty path and an absent drive all fail to open.
  for (const char* path : {"C:\\missing.exe", "C:\\d", "C:\\", "", "E:\\setup.exe"}) {
    EXPECT_EQ(plat::OpenFileForRead(path), plat::kInvalidFile) << path;
  }
  char buf[4];
  uint32_t got = 7;
  // Passing kInvalidFile directly behaves like a closed handle.
  EXPECT_EQ(plat::ReadFile(plat::kInvalidFile, buf, 4, &got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(plat::FileSize(plat::kInvalidFile), plat::kInvalidFileSize);
  plat::CloseFile(plat::kInvalidFile);
}

// ---- Registry -----------------------------------------------------------------

constexpr plat::RegKey kHkcu = plat::kHkeyCurrentUser;
// Short names for the two roots used most below.
constexpr plat::RegKey kHklm = plat::kHkeyLocalMachine;

// A failure is recorded through EXPECT but the function still returns, so the test goes on with
// whatever handle was left in key. It starts at 0.
plat::RegKey Create(plat::RegKey root, const char* path) {
  plat::RegKey key = 0;
  EXPECT_EQ(plat::RegCreateKey(root, path, &key), plat::kErrorSuccess) << path;
  return key;
}

// Index by index until the call stops returning success. The 300-byte buffer holds every name
// these tests make.
std::vector<std::string> EnumKeys(plat::RegKey key) {
  std::vector<std::string> names;
  char name[300];
  for (uint32_t i = 0; plat::RegEnumKey(key, i, name, sizeof name) == plat::kErrorSuccess; ++i) names.push_back(name);
  return names;
}

// The count is an in-out argument. It is set to the buffer size before each call and comes back as
// the name's length without the terminator, which the EXPECT checks.
std::vector<std::string> EnumValues(plat::RegKey key) {
  std::vector<std::string> names;
  char name[300];
  uint32_t count = sizeof name;
  for (uint32_t i = 0; plat::RegEnumValue(key, i, name, &count) == plat::kErrorSuccess; ++i) {
    EXPECT_EQ(count, std::strlen(name));
    names.push_back(name);
    count = sizeof name;
  }
  return names;
}

// Values are stored as the exact bytes given, with their type.
TEST_F(HostPlatformTest, RegistryStoresTypedValuesAsExactBytes) {
  plat::RegKey key = Create(kHkcu, "Software\\Qorv");
  struct Case {
    const char* name;
    uint32_t type;
    std::string bytes;
  };
  // A kRegSz value without a NUL stays three bytes, an empty binary value stays empty, and the
  // unknown type 0x1234 is kept as given. The empty name is the default value.
  const Case cases[] = {
      {"", plat::kRegSz, std::string("default\0", 8)},
      {"Text", plat::kRegSz, std::string("abc\0", 4)},
      {"NoTerminator", plat::kRegSz, "abc"},
      {"Expand", plat::kRegExpandSz, std::string("%TEMP%\\x\0", 9)},
      {"Dword", plat::kRegDword, std::string("\xFF\xFF\xFF\xFF", 4)},
      {"Binary", plat::kRegBinary, std::string("\x01\x00\x02", 3)},
      {"Empty", plat::kRegBinary, ""},
      {"Multi", plat::kRegMultiSz, std::string("a\0b\0\0", 5)},
      {"Odd type", 0x1234, "xyz"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(plat::RegSetValue(key, c.name, c.type, c.bytes.data(), static_cast<uint32_t>(c.bytes.size())),
              plat::kErrorSuccess);
  }
  for (const Case& c : cases) {
    char buf[64];
    std::memset(buf, 'Z', sizeof buf);
    uint32_t type = 99, size = sizeof buf;
    // size goes in as the buffer size and comes back as the stored byte count.
    ASSERT_EQ(plat::RegQueryValue(key, c.name, &type, buf, &size), plat::kErrorSuccess) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(std::string(buf, size), c.bytes) << c.name;
    // The 'Z' just past the value shows that the backend writes no terminator of its own.
    EXPECT_EQ(buf[size], 'Z') << c.name;  // nothing past the value
  }
  // A null name is the default value.
  uint32_t size = 0;
  // With every pointer null except size, the call only reports the size: the eight bytes of
  // "default\0".
  EXPECT_EQ(plat::RegQueryValue(key, nullptr, nullptr, nullptr, &size), plat::kErrorSuccess);
  EXPECT_EQ(size, 8u);
  plat::RegCloseKey(key);
}

TEST_F(HostPlatformTest, RegistryQuerySizes) {
  // A five-byte value is stored: "abcd" and its NUL.
  plat::RegKey key = Create(kHkcu, "K");
  ASSERT_EQ(plat::RegSetValue(key, "v", plat::kRegSz, "abcd", 5), plat::kErrorSuccess);
  char buf[8];
  std::memset(buf, 'Z', sizeof buf);
  uint32_t type = 99, size = 4;
  // A four-byte size is one short. The call returns kErrorMoreData, sets size to the needed 5,
  // still reports the type, and copies nothing.
  EXPECT_EQ(plat::RegQueryValue(key, "v", &type, buf, &size), plat::kErrorMoreData);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(type, plat::kRegSz);
  EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, 'Z'));  // nothing copied

  size = 5;
  // A null type pointer is allowed when data is wanted.
  EXPECT_EQ(plat::RegQueryValue(key, "v", nullptr, buf, &size), plat::kErrorSuccess);
  EXPECT_STREQ(buf, "abcd");

  size = 0;
  type = 99;
  // A null data pointer with a size makes a size query. The upper-case "V" finds "v".
  EXPECT_EQ(plat::RegQueryValue(key, "V", &type, nullptr, &size), plat::kErrorSuccess);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(type, plat::kRegSz);
  // With all three pointers null, the call only tests that the value exists. Data without a size
  // pointer is refused with kErrorInvalidParameter.
  EXPECT_EQ(plat::RegQueryValue(key, "v", nullptr, nullptr, nullptr), plat::kErrorSuccess);
  EXPECT_EQ(plat::RegQueryValue(key, "v", nullptr, buf, nullptr), plat::kErrorInvalidParameter);

  size = sizeof buf;
  // size was reset beforehand so this lookup of a missing name runs with a valid buffer size.
  EXPECT_EQ(plat::RegQueryValue(key, "missing", &type, buf, &size), plat::kErrorFileNotFound);
  EXPECT_EQ(plat::RegDeleteValue(key, "missing"), plat::kErrorFileNotFound);
  // Deleting is case-insensitive too: "V" removes "v".
  EXPECT_EQ(plat::RegDeleteValue(key, "V"), plat::kErrorSuccess);
  EXPECT_EQ(plat::RegQueryValue(key, "v", &type, buf, &size), plat::kErrorFileNotFound);
  // Data missing for a non-zero size: refused, nothing stored.
  EXPECT_EQ(plat::RegSetValue(key, "n", plat::kRegBinary, nullptr, 4), 998);
  // The refused set with null data left no value "n" behind.
  EXPECT_EQ(plat::RegQueryValue(key, "n", nullptr, nullptr, nullptr), plat::kErrorFileNotFound);
  plat::RegCloseKey(key);
}

TEST_F(HostPlatformTest, RegistryNamesIgnoreCaseAndKeepTheFirstSpelling) {
  plat::RegKey key = Create(kHkcu, "Software\\Qorv");
  // The second set uses another case and another type. It replaces the type and data of "Path" but
  // keeps that name.
  ASSERT_EQ(plat::RegSetValue(key, "Path", plat::kRegBinary, "a", 1), plat::kErrorSuccess);
  ASSERT_EQ(plat::RegSetValue(key, "PATH", plat::kRegSz, "bc", 3), plat::kErrorSuccess);
  EXPECT_EQ(EnumValues(key), std::vector<std::string>{"Path"});
  char buf[8];
  uint32_t type = 0, size = sizeof buf;
  ASSERT_EQ(plat::RegQueryValue(key, "path", &type, buf, &size), plat::kErrorSuccess);
  EXPECT_EQ(type, plat::kRegSz);
  EXPECT_STREQ(buf, "bc");

  plat::RegKey again = 0;
  ASSERT_EQ(plat::RegOpenKey(kHkcu, "SOFTWARE\\qorv", plat::kKeyRead, &again), plat::kErrorSuccess);
  EXPECT_EQ(plat::RegQueryValue(again, "PaTh", nullptr, nullptr, nullptr), plat::kErrorSuccess);
  // Creating an existing key under another spelling opens it, so kHkcu still has exactly one
  // subkey.
  plat::RegKey same = Create(kHkcu, "software\\QORV");  // opens, does not add
  EXPECT_EQ(EnumKeys(kHkcu), std::vector<std::string>{"Software"});
  EXPECT_EQ(EnumKeys(again), std::vector<std::string>{});
  plat::RegCloseKey(same);
  plat::RegCloseKey(again);
  plat::RegCloseKey(key);
}

TEST_F(HostPlatformTest, RegistryNamesBeyondAsciiIgnoreCase) {
  // The case pairs of code page 1252 beyond ASCII, and bytes that are not.
  struct Case {
    const char* first;
    const char* second;
    bool same;
  };
  // Each pair is either one case pair beyond ASCII or two byte strings that stay distinct. \xDF
  // matches neither \xFF nor "ss", so folding maps one byte to one byte.
  const Case cases[] = {
      {"Caf\xC9", "caf\xE9", true},  {"\xC0", "\xE0", true},  {"\xDE", "\xFE", true},
      {"\x8A", "\x9A", true},        {"\x8C", "\x9C", true},  {"\x8E", "\x9E", true},
      {"\x9F", "\xFF", true},        {"\xD7", "\xF7", false}, {"\xDF", "\xFF", false},
      {"\xDF", "ss", false},
  };
  for (const Case& c : cases) {
    // Each case makes its own key, K plus the first spelling, and deletes it at the end so the
    // cases do not meet.
    plat::RegKey key = Create(kHkcu, (std::string("K\\") + c.first).c_str());
    ASSERT_EQ(plat::RegSetValue(key, c.first, plat::kRegSz, "1", 2), plat::kErrorSuccess);
    plat::RegKey other = 0;
    EXPECT_EQ(plat::RegOpenKey(kHkcu, (std::string("K\\") + c.second).c_str(), plat::kKeyRead, &other),
              c.same ? plat::kErrorSuccess : plat::kErrorFileNotFound)
        << c.second;
    // other stays unopened when the names differ. The result of closing it is ignored.
    plat::RegCloseKey(other);
    EXPECT_EQ(plat::RegQueryValue(key, c.second, nullptr, nullptr, nullptr),
              c.same ? plat::kErrorSuccess : plat::kErrorFileNotFound)
        << c.second;
    // A write under the other spelling lands on the first one.
    ASSERT_EQ(plat::RegSetValue(key, c.second, plat::kRegSz, "2", 2), plat::kErrorSuccess);
    // Folding spellings share one value, kept under the first name. Distinct ones give two values.
    EXPECT_EQ(EnumValues(key).size(), c.same ? 1u : 2u) << c.second;
    if (c.same) {
      EXPECT_EQ(EnumValues(key).front(), c.first) << c.second;
    }
    plat::RegCloseKey(key);
    // The key has no subkeys, so the delete can succeed; K itself stays.
    ASSERT_EQ(plat::RegDeleteKey(kHkcu, (std::string("K\\") + c.first).c_str()), plat::kErrorSuccess);
  }
}

TEST_F(HostPlatformTest, RegistryKeyPaths) {
  // Creating a three-level path makes every missing level on the way.
  plat::RegKey key = Create(kHkcu, "A\\B\\C");  // all intermediate keys
  plat::RegCloseKey(key);
  struct Case {
    const char* path;
    int32_t result;
  };
  // A trailing or doubled backslash still opens the key. "." is an ordinary name that does not
  // exist. A leading backslash returns 161 instead of not-found.
  const Case cases[] = {
      {"A", plat::kErrorSuccess},          {"a\\b", plat::kErrorSuccess},
      {"A\\B\\C", plat::kErrorSuccess},    {"A\\B\\C\\", plat::kErrorSuccess},
      {"A\\\\B", plat::kErrorSuccess},     {"A\\X", plat::kErrorFileNotFound},
      {"\\A", 161},                        {"A\\.", plat::kErrorFileNotFound},
  };
  for (const Case& c : cases) {
    // k starts at 77 so the test sees that a failed open sets it to 0.
    plat::RegKey k = 77;
    EXPECT_EQ(plat::RegOpenKey(kHkcu, c.path, plat::kKeyRead, &k), c.result) << c.path;
    if (c.result == plat::kErrorSuccess) {
      EXPECT_NE(k, 0u);
      EXPECT_EQ(plat::RegCloseKey(k), plat::kErrorSuccess);
    } else {
      EXPECT_EQ(k, 0u) << c.path;
    }
  }
  // The refused create left no key "Lead", so A is still the only subkey.
  EXPECT_EQ(plat::RegCreateKey(kHkcu, "\\Lead", &key), 161);
  EXPECT_EQ(EnumKeys(kHkcu), std::vector<std::string>{"A"});
}

TEST_F(HostPlatformTest, RegistryEmptyPathOpensTheKeyItself) {
  plat::RegKey root = 0;
  // An empty path on a root returns the root handle itself.
  ASSERT_EQ(plat::RegOpenKey(kHklm, "", plat::kKeyRead, &root), plat::kErrorSuccess);
  EXPECT_EQ(root, kHklm);

  plat::RegKey key = Create(kHklm, "K");
  plat::RegKey again = 0;
  // On an ordinary key, an empty path opens a second, distinct handle to the same key.
  ASSERT_EQ(plat::RegOpenKey(key, "", plat::kKeyRead, &again), plat::kErrorSuccess);
  EXPECT_NE(again, key);
  plat::RegKey created = Create(key, "");
  EXPECT_NE(created, key);
  ASSERT_EQ(plat::RegCloseKey(key), plat::kErrorSuccess);
  // The new handles live on after the first is closed.
  EXPECT_EQ(plat::RegSetValue(again, "v", plat::kRegDword, "\1\0\0\0", 4), plat::kErrorSuccess);
  // A value set through one handle is seen through the other, so both name the same key.
  EXPECT_EQ(plat::RegQueryValue(created, "v", nullptr, nullptr, nullptr), plat::kErrorSuccess);
  plat::RegCloseKey(again);
  plat::RegCloseKey(created);
}

TEST_F(HostPlatformTest, RegistryDeleteKeyAsWindowsNT) {
  plat::RegKey deep = Create(kHkcu, "T\\Sub\\Deep");
  plat::RegKey sub = 0;
  ASSERT_EQ(plat::RegOpenKey(kHkcu, "T\\Sub", plat::kKeyAllAccess, &sub), plat::kErrorSuccess);
  ASSERT_EQ(plat::RegSetValue(sub, "v", plat::kRegSz, "x", 2), plat::kErrorSuccess);

  // A key with a subkey cannot be deleted. Deep goes first, then Sub, and case does not matter.
  EXPECT_EQ(plat::RegDeleteKey(kHkcu, "T\\Sub"), plat::kErrorAccessDenied);  // has a subkey
  EXPECT_EQ(plat::RegDeleteKey(kHkcu, "T\\Missing"), plat::kErrorFileNotFound);
  EXPECT_EQ(plat::RegDeleteKey(kHkcu, "t\\sub\\deep"), plat::kErrorSuccess);
  EXPECT_EQ(plat::RegDeleteKey(kHkcu, "T\\SUB"), plat::kErrorSuccess);

  // Handles to deleted keys fail from now on; closing them is fine, once.
  const int32_t kKeyDeleted = 1018;
  // Both buffers are sized for the enumeration calls made on the deleted handle.
  char name[16];
  uint32_t count = sizeof name;
  plat::RegKey k = 0;
  // Every call on a handle to a deleted key returns kKeyDeleted instead of treating the handle as
  // unknown. This holds for sub and deep, including open and create under it.
  EXPECT_EQ(plat::RegSetValue(sub, "v", plat::kRegSz, "x", 2), kKeyDeleted);
  EXPECT_EQ(plat::RegQueryValue(sub, "v", nullptr, nullptr, nullptr), kKeyDeleted);
  EXPECT_EQ(plat::RegEnumValue(sub, 0, name, &count), kKeyDeleted);
  EXPECT_EQ(plat::RegEnumKey(sub, 0, name, sizeof name), kKeyDeleted);
  EXPECT_EQ(plat::RegOpenKey(sub, "", plat::kKeyRead, &k), kKeyDeleted);
  EXPECT_EQ(plat::RegCreateKey(sub, "x", &k), kKeyDeleted);
  EXPECT_EQ(plat::RegSetValue(deep, "v", plat::kRegSz, "x", 2), kKeyDeleted);
  EXPECT_EQ(plat::RegCloseKey(sub), plat::kErrorSuccess);
  // A second close of the same handle is kErrorInvalidHandle, because the first close freed it.
  EXPECT_EQ(plat::RegCloseKey(sub), plat::kErrorInvalidHandle);
  EXPECT_EQ(plat::RegCloseKey(deep), plat::kErrorSuccess);

  // Its values went with it: a key made again under the name is empty.
  plat::RegKey fresh = Create(kHkcu, "T\\Sub");
  // The new key under the old name carries none of the deleted key's values.
  EXPECT_EQ(plat::RegQueryValue(fresh, "v", nullptr, nullptr, nullptr), plat::kErrorFileNotFound);
  // An empty path deletes the key the handle names; a root never goes.
  EXPECT_EQ(plat::RegDeleteKey(fresh, ""), plat::kErrorSuccess);
  EXPECT_EQ(plat::RegOpenKey(kHkcu, "T\\Sub", plat::kKeyRead, &k), plat::kErrorFileNotFound);
  plat::RegCloseKey(fresh);
  // A root refuses deletion both directly and through a handle made by creating the empty path
  // under it.
  EXPECT_EQ(plat::RegDeleteKey(kHkcu, ""), plat::kErrorAccessDenied);
  plat::RegKey rootHandle = Create(kHkcu, "");
  EXPECT_EQ(plat::RegDeleteKey(rootHandle, ""), plat::kErrorAccessDenied);
  plat::RegCloseKey(rootHandle);
  // Only T remains, because Sub was deleted twice over and nothing else was made.
  EXPECT_EQ(EnumKeys(kHkcu), std::vector<std::string>{"T"});
}

TEST_F(HostPlatformTest, RegistryEnumeratesInCaseInsensitiveOrder) {
  plat::RegKey key = Create(kHkcu, "E");
  // Folded to lower case, as the Windows we test against orders them.
  const char* names[] = {"b", "_u", "A", "Z", "[x", "a1", "~t", "ZZ", "^"};
  // Folding to lower case puts letters at their lower-case positions. '[', '^' and '_' sort before
  // them and '~' after them. "A" comes before "a1" as the shorter name.
  const std::vector<std::string> sorted = {"[x", "^", "_u", "A", "a1", "b", "Z", "ZZ", "~t"};
  for (const char* n : names) {
    plat::RegCloseKey(Create(key, n));
    ASSERT_EQ(plat::RegSetValue(key, n, plat::kRegSz, "", 1), plat::kErrorSuccess);
  }
  EXPECT_EQ(EnumKeys(key), sorted);
  EXPECT_EQ(EnumValues(key), sorted);
  ASSERT_EQ(plat::RegSetValue(key, "", plat::kRegSz, "", 1), plat::kErrorSuccess);
  // The default value, the empty name, sorts ahead of every other name.
  EXPECT_EQ(EnumValues(key).front(), "");  // the default value comes first

  char name[8];
  std::memset(name, 'Q', sizeof name);
  // An index past the nine entries, even 0xFFFFFFFF, gives kErrorNoMoreItems.
  EXPECT_EQ(plat::RegEnumKey(key, 9, name, sizeof name), plat::kErrorNoMoreItems);
  EXPECT_EQ(plat::RegEnumKey(key, 0xFFFFFFFFu, name, sizeof name), plat::kErrorNoMoreItems);
  // The size counts the terminator: "[x" needs 3.
  EXPECT_EQ(plat::RegEnumKey(key, 0, name, 2), plat::kErrorMoreData);
  // The failed call left the name buffer as it was.
  EXPECT_EQ(name[0], 'Q');
  EXPECT_EQ(plat::RegEnumKey(key, 0, name, 3), plat::kErrorSuccess);
  EXPECT_STREQ(name, "[x");

  uint32_t count = 2;
  // For values, a count of 2 is also too small for "[x". kErrorMoreData leaves count at 2.
  EXPECT_EQ(plat::RegEnumValue(key, 1, name, &count), plat::kErrorMoreData);
  EXPECT_EQ(count, 2u);
  count = 3;
  EXPECT_EQ(plat::RegEnumValue(key, 1, name, &count), plat::kErrorSuccess);
  EXPECT_STREQ(name, "[x");
  // On success the count comes back as 2, the length without the terminator, not the 3 that went
  // in.
  EXPECT_EQ(count, 2u);
  count = sizeof name;
  EXPECT_EQ(plat::RegEnumValue(key, 10, name, &count), plat::kErrorNoMoreItems);
  plat::RegCloseKey(key);

  // Beyond ASCII the order is that of the lower-case characters, not of
  // the bytes: \x9A is U+0161 and \x80 is U+20AC, after the Latin-1 letters.
  key = Create(kHkcu, "W");
  // Fourteen names go in; two of them fold onto names made earlier, so twelve entries remain.
  const char* wide[] = {"z", "\xC0", "\xE9", "\x9F", "\x9A", "\x80", "\x8A" "b", "\xD7", "\xF7", "\xDF", "a",
                        "\xFF", "\xE0"};
  for (const char* n : wide) {
    plat::RegCloseKey(Create(key, n));
    ASSERT_EQ(plat::RegSetValue(key, n, plat::kRegSz, "", 1), plat::kErrorSuccess);
  }
  // As Wine enumerates them; \xFF and \xE0 open the keys already there.
  const std::vector<std::string> wideSorted = {"a",    "z",    "\xD7", "\xDF", "\xC0",      "\xE9",
                                               "\xF7", "\x9F", "\x9A", "\x8A" "b", "\x80"};
  EXPECT_EQ(EnumKeys(key), wideSorted);
  EXPECT_EQ(EnumValues(key), wideSorted);
  plat::RegCloseKey(key);
}

TEST_F(HostPlatformTest, RegistryRootsAreSeparateStores) {
  // The six values from 0x80000000 to 0x80000005 are all used as roots. Each gets a key "Same"
  // with its own number as the data.
  for (uint32_t root = 0x80000000u; root <= 0x80000005u; ++root) {
    plat::RegKey key = Create(root, "Same");
    std::string data = std::to_string(root);
    ASSERT_EQ(plat::RegSetValue(key, "v", plat::kRegSz, data.c_str(), static_cast<uint32_t>(data.size() + 1)),
              plat::kErrorSuccess);
    plat::RegCloseKey(key);
  }
  for (uint32_t root = 0x80000000u; root <= 0x80000005u; ++root) {
    plat::RegKey key = 0;
    // RootKey turns the signed form of each value back into a root handle for the open.
    ASSERT_EQ(plat::RegOpenKey(plat::RootKey(static_cast<int32_t>(root)), "Same", plat::kKeyRead, &key),
              plat::kErrorSuccess);
    char buf[16];
    uint32_t size = sizeof buf;
    ASSERT_EQ(plat::RegQueryValue(key, "v", nullptr, buf, &size), plat::kErrorSuccess);
    // Each root kept its own data, so the six "Same" keys did not overwrite one another.
    EXPECT_EQ(std::string(buf), std::to_string(root));
    EXPECT_EQ(plat::RegCloseKey(key), plat::kErrorSuccess);
    EXPECT_EQ(plat::RegCloseKey(root), plat::kErrorSuccess);  // closing a root is harmless
  }
}

TEST_F(HostPlatformTest, RegistryRejectsInvalidHandles) {
  plat::RegKey closed = Create(kHkcu, "K");
  ASSERT_EQ(plat::RegCloseKey(closed), plat::kErrorSuccess);
  // The bad handles are 0, an arbitrary number, one past the last root, 0x7FFFFFFF, a handle
  // already closed, and all ones.
  const plat::RegKey bad[] = {0, 0x1234, 0x80000006u, 0x7FFFFFFFu, closed, ~plat::RegKey{0}};
  using Call = std::function<int32_t(plat::RegKey)>;
  char name[16];
  uint32_t count = sizeof name;
  plat::RegKey out = 0;
  // The lambdas share out, name and count. Every registry call, close included, must answer
  // kErrorInvalidHandle for each bad handle.
  const std::pair<const char*, Call> calls[] = {
      {"open", [&](plat::RegKey k) { return plat::RegOpenKey(k, "x", plat::kKeyRead, &out); }},
      {"open empty", [&](plat::RegKey k) { return plat::RegOpenKey(k, "", plat::kKeyRead, &out); }},
      {"create", [&](plat::RegKey k) { return plat::RegCreateKey(k, "x", &out); }},
      {"query", [&](plat::RegKey k) { return plat::RegQueryValue(k, "v", nullptr, nullptr, nullptr); }},
      {"set", [&](plat::RegKey k) { return plat::RegSetValue(k, "v", plat::kRegSz, "", 1); }},
      {"delete value", [&](plat::RegKey k) { return plat::RegDeleteValue(k, "v"); }},
      {"delete key", [&](plat::RegKey k) { return plat::RegDeleteKey(k, "x"); }},
      {"enum key", [&](plat::RegKey k) { return plat::RegEnumKey(k, 0, name, sizeof name); }},
      {"enum value", [&](plat::RegKey k) { return plat::RegEnumValue(k, 0, name, &count); }},
      {"close", [&](plat::RegKey k) { return plat::RegCloseKey(k); }},
  };
  for (plat::RegKey k : bad) {
    for (const auto& c : calls) EXPECT_EQ(c.second(k), plat::kErrorInvalidHandle) << c.first << " " << k;
  }
}

// ---- Fault injection ------------------------------------------------------

TEST_F(HostPlatformTest, TheNthReadFailsAndOnlyThatOne) {
  MakeFile("c/f", "abcdef");
  plat::FileHandle f = plat::OpenFileForRead("C:\\f");
  ASSERT_NE(f, plat::kInvalidFile);
  // FailNth arms one failure for the given kind of call, counted from when it is armed; here the
  // second read fails.
  host::FailNth(host::Fault::kRead, 2);
  char buf[2];
  uint32_t got = 0;
  EXPECT_NE(plat::ReadFile(f, buf, 2, &got), 0);
  EXPECT_EQ(std::string(buf, got), "ab");
  got = 9;
  // The failed read returns 0 and sets got to 0.
  EXPECT_EQ(plat::ReadFile(f, buf, 2, &got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_NE(plat::ReadFile(f, buf, 2, &got), 0);
  EXPECT_EQ(std::string(buf, got), "cd");  // the failed read consumed nothing
  // CallCount includes the failed read.
  EXPECT_EQ(host::CallCount(host::Fault::kRead), 3u);

  host::FailNth(host::Fault::kRead, 1);
  // Arming 1 and then 0 leaves no failure armed, so the next read succeeds.
  host::FailNth(host::Fault::kRead, 0);  // switched off again
  EXPECT_NE(plat::ReadFile(f, buf, 2, &got), 0);
  plat::CloseFile(f);
}

TEST_F(HostPlatformTest, TheNthAllocationFails) {
  // Only the second allocation is to fail.
  host::FailNth(host::Fault::kAlloc, 2);
  void* a = plat::AllocZeroed(64);
  void* b = plat::AllocZeroed(64);
  void* c = plat::AllocZeroed(64);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  ASSERT_NE(c, nullptr);
  const uint8_t* bytes = static_cast<const uint8_t*>(c);
  // The third block is checked byte by byte to be zero-filled.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(host::CallCount(host::Fault::kAlloc), 3u);
  plat::Free(a);
  plat::Free(c);
  // Freeing null is accepted, and a zero-byte request still returns a block that can be freed.
  plat::Free(nullptr);
  void* empty = plat::AllocZeroed(0);
  EXPECT_NE(empty, nullptr);
  plat::Free(empty);
}

TEST_F(HostPlatformTest, FreeingABlockTwiceStopsTheProgram) {
  void* block = plat::AllocZeroed(8);
  plat::Free(block);
  // EXPECT_DEATH runs the second free in a child process and expects it to stop with a message
  // containing "not allocated".
  EXPECT_DEATH(plat::Free(block), "not allocated");
}

TEST_F(HostPlatformTest, AFailedRegistryCallChangesNothing) {
  // The starting state is one value "v" and one subkey "Sub" under K, the only key under kHkcu.
  plat::RegKey key = Create(kHkcu, "K");
  ASSERT_EQ(plat::RegSetValue(key, "v", plat::kRegSz, "a", 2), plat::kErrorSuccess);
  plat::RegCloseKey(Create(key, "Sub"));
  char name[16];
  uint32_t count = sizeof name;
  plat::RegKey out = 0;
  using Call = std::function<int32_t()>;
  // Each lambda makes one counted registry call that succeeds on its own.
  const std::pair<const char*, Call> calls[] = {
      {"open", [&] { return plat::RegOpenKey(kHkcu, "K", plat::kKeyRead, &out); }},
      {"create", [&] { return plat::RegCreateKey(kHkcu, "New", &out); }},
      {"query", [&] { return plat::RegQueryValue(key, "v", nullptr, nullptr, nullptr); }},
      {"set", [&] { return plat::RegSetValue(key, "w", plat::kRegSz, "b", 2); }},
      {"delete value", [&] { return plat::RegDeleteValue(key, "v"); }},
      {"delete key", [&] { return plat::RegDeleteKey(key, "Sub"); }},
      {"enum key", [&] { return plat::RegEnumKey(key, 0, name, sizeof name); }},
      {"enum value", [&] { return plat::RegEnumValue(key, 0, name, &count); }},
  };
  for (const auto& c : calls) {
    // The count before arming shows that the failed call is counted exactly once.
    uint32_t before = host::CallCount(host::Fault::kRegistry);
    host::FailNth(host::Fault::kRegistry, 1);
    // The armed failure is reported as kErrorAccessDenied.
    EXPECT_EQ(c.second(), plat::kErrorAccessDenied) << c.first;
    EXPECT_EQ(host::CallCount(host::Fault::kRegistry), before + 1) << c.first;
    // The store is unchanged after the failure: same value, same subkey, same top-level key.
    EXPECT_EQ(EnumValues(key), std::vector<std::string>{"v"}) << c.first;
    EXPECT_EQ(EnumKeys(key), std::vector<std::string>{"Sub"}) << c.first;
    EXPECT_EQ(EnumKeys(kHkcu), std::vector<std::string>{"K"}) << c.first;
    // Run again, the same call succeeds, so a failure fires only once.
    EXPECT_EQ(c.second(), plat::kErrorSuccess) << c.first << " fails only once";
    // Each successful second call changed the store, and this puts it back before the next case.
    // Deleting "New" after "open" just returns not-found.
    if (c.first == std::string("open") || c.first == std::string("create")) {
      plat::RegCloseKey(out);
      plat::RegDeleteKey(kHkcu, "New");
    }
    if (c.first == std::string("set")) plat::RegDeleteValue(key, "w");
    if (c.first == std::string("delete value")) plat::RegSetValue(key, "v", plat::kRegSz, "a", 2);
    if (c.first == std::string("delete key")) plat::RegCloseKey(Create(key, "Sub"));
  }
  // Closing is never counted and never fails.
  uint32_t before = host::CallCount(host::Fault::kRegistry);
  // Even with a failure armed, closing succeeds and adds nothing to the count.
  host::FailNth(host::Fault::kRegistry, 1);
  EXPECT_EQ(plat::RegCloseKey(key), plat::kErrorSuccess);
  EXPECT_EQ(host::CallCount(host::Fault::kRegistry), before);
}

// ---- Reset ----------------------------------------------------------------

TEST_F(HostPlatformTest, ResetRestoresEverythingButTheRoot) {
  MakeFile("c/f", "abc");
  // The file handle and search are left open on purpose, to check that Reset drops them.
  plat::FileHandle f = plat::OpenFileForRead("C:\\f");
  plat::FindData data;
  plat::FindHandle find = plat::FindFirst("C:\\*", &data);
  plat::RegKey key = Create(kHkcu, "K");
  host::SetCommandLine("\"C:\\x.exe\" /S");
  host::SetModulePath("C:\\x.exe");
  host::SetUserLangId(1031);
  host::SetCurrentDirectory("D:\\elsewhere");
  host::SetMessageBoxHook([](const host::MessageBoxCall&) { return 6; });
  plat::Sleep(5);
  host::FailNth(host::Fault::kRead, 1);
  host::FailNth(host::Fault::kRegistry, 1);
  // This confirms the registry failure was armed before Reset.
  EXPECT_EQ(plat::RegSetValue(key, "v", plat::kRegSz, "", 1), plat::kErrorAccessDenied);

  host::Reset();

  EXPECT_EQ(host::Root(), root_);
  EXPECT_STREQ(plat::CommandLine(), "");
  char buf[64];
  // With no module path set, the default "C:\setup.exe" comes back with its 12 characters.
  EXPECT_EQ(plat::ModuleFileName(buf, sizeof buf), 12u);
  EXPECT_STREQ(buf, "C:\\setup.exe");
  EXPECT_EQ(plat::UserDefaultLangId(), 1033);
  // The current directory is back at C:'s root.
  EXPECT_EQ(host::HostPath("x"), Disk("c/x"));
  // Without a hook, MessageBox returns 0.
  EXPECT_EQ(plat::MessageBox("t", "c", 0), 0);
  EXPECT_EQ(host::SleptMilliseconds(), 0u);
  for (auto kind : {host::Fault::kRead, host::Fault::kAlloc, host::Fault::kRegistry}) {
    EXPECT_EQ(host::CallCount(kind), 0u);
  }
  uint32_t got = 0;
  // The handles made before Reset no longer work.
  EXPECT_EQ(plat::ReadFile(f, buf, 1, &got), 0);  // handles from before are gone
  EXPECT_EQ(plat::FindNext(find, &data), 0);
  EXPECT_EQ(plat::RegCloseKey(key), plat::kErrorInvalidHandle);
  plat::RegKey k = 0;
  EXPECT_EQ(plat::RegOpenKey(kHkcu, "K", plat::kKeyRead, &k), plat::kErrorFileNotFound);
  // The registry store was emptied, while the file on disk stays.
  EXPECT_TRUE(EnumKeys(kHkcu).empty());
  // No fault is left armed.
  f = plat::OpenFileForRead("C:\\f");
  // The read failure armed before Reset does not fire now.
  EXPECT_NE(plat::ReadFile(f, buf, 3, &got), 0);
  plat::CloseFile(f);
  EXPECT_TRUE(fs::exists(Disk("c/f")));
}

// ---- Process and message boxes --------------------------------------------

TEST_F(HostPlatformTest, ProcessSettings) {
  host::SetCommandLine("\"C:\\dl\\setup.exe\" /NCRC");
  EXPECT_STREQ(plat::CommandLine(), "\"C:\\dl\\setup.exe\" /NCRC");
  host::SetUserLangId(1031);
  EXPECT_EQ(plat::UserDefaultLangId(), 1031);
  plat::Sleep(1);
  plat::Sleep(16);
  // SleptMilliseconds adds up the requested times: 1 + 16 = 17.
  EXPECT_EQ(host::SleptMilliseconds(), 17u);
  plat::RestrictDllSearch();
  // These two calls are only made; nothing about them is checked beyond their returning.
  plat::InitCommonControls();
}

TEST_F(HostPlatformTest, ModuleFileNameIsCutToTheBuffer) {
  host::SetModulePath("C:\\dl\\setup.exe");  // 15 characters
  struct Case {
    uint32_t size;
    uint32_t result;
    std::string text;
  };
  // When the path does not fit, the call writes size - 1 characters and a NUL and returns size.
  // Size 15 keeps 14 characters, and size 1 writes just the NUL.
  const Case cases[] = {
      {1024, 15, "C:\\dl\\setup.exe"},
      {16, 15, "C:\\dl\\setup.exe"},
      {15, 15, "C:\\dl\\setup.ex"},
      {5, 5, "C:\\d"},
      {1, 1, ""},
  };
  for (const Case& c : cases) {
    char buf[32];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(plat::ModuleFileName(buf, c.size), c.result) << c.size;
    EXPECT_EQ(std::string(buf), c.text) << c.size;
    if (c.size < sizeof buf) {
      // No byte past the given size is touched.
      EXPECT_EQ(std::string(buf + c.size, sizeof buf - c.size), std::string(sizeof buf - c.size, 'Z'));
    }
  }
  char z = 'Z';
  // Size 0 writes nothing and returns 0.
  EXPECT_EQ(plat::ModuleFileName(&z, 0), 0u);
  EXPECT_EQ(z, 'Z');
}

TEST_F(HostPlatformTest, MessageBoxesGoToTheHook) {
  // With no hook installed, MessageBox answers 0.
  EXPECT_EQ(plat::MessageBox("text", "caption", plat::kMbYesNo), 0);  // no hook
  std::vector<host::MessageBoxCall> seen;
  host::SetMessageBoxHook([&](const host::MessageBoxCall& call) {
    seen.push_back(call);
    return plat::kIdNo;
  });
  // The hook's return value becomes MessageBox's result, and the call reaches the hook with its
  // text, caption and style.
  EXPECT_EQ(plat::MessageBox("Install?", "Setup", plat::kMbYesNo | plat::kMbIconError), plat::kIdNo);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, "Install?");
  EXPECT_EQ(seen[0].caption, "Setup");
  EXPECT_EQ(seen[0].style, plat::kMbYesNo | plat::kMbIconError);
}

// ---- Text -----------------------------------------------------------------

TEST_F(HostPlatformTest, CharacterWalkIsOneByte) {
  const char text[] = "a\xE9";
  // CharNext moves one byte at a time; a byte above 0x7F is one character too.
  EXPECT_EQ(plat::CharNext(text), text + 1);
  EXPECT_EQ(plat::CharNext(text + 1), text + 2);
  EXPECT_EQ(plat::CharNext(text + 2), text + 2);  // stays on the terminator
  EXPECT_EQ(plat::CharPrev(text, text + 2), text + 1);
  EXPECT_EQ(plat::CharPrev(text, text + 1), text);
  EXPECT_EQ(plat::CharPrev(text, text), text);  // start stays
}

TEST_F(HostPlatformTest, StrCopyNCopiesAtMostCountMinusOne) {
  struct Case {
    int count;
    std::string expected;  // the whole buffer afterwards
  };
  // Counts of -1 and 0 write nothing. 1 writes only the NUL, and 3 copies "ab" and a NUL. From 4
  // up the whole "abc" and its NUL are copied, and the rest stays 'Z'.
  const Case cases[] = {
      {-1, "ZZZZZZ"}, {0, "ZZZZZZ"}, {1, std::string("\0ZZZZZ", 6)}, {3, std::string("ab\0ZZZ", 6)},
      {4, std::string("abc\0ZZ", 6)}, {5, std::string("abc\0ZZ", 6)}, {1000, std::string("abc\0ZZ", 6)},
  };
  for (const Case& c : cases) {
    char buf[6];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(plat::StrCopyN(buf, "abc", c.count), buf);
    EXPECT_EQ(std::string(buf, sizeof buf), c.expected) << c.count;
  }
}

TEST_F(HostPlatformTest, SimpleTextCalls) {
  char buf[16];
  EXPECT_EQ(plat::StrCopy(buf, "ab"), buf);
  EXPECT_EQ(plat::StrCat(buf, "cd"), buf);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(plat::StrLen(buf), 4);
  EXPECT_EQ(plat::StrLen(""), 0);
  // StrLen of null is 0.
  EXPECT_EQ(plat::StrLen(nullptr), 0);
  // lstrcpy copies byte by byte: a text copied onto itself stays as it is.
  EXPECT_EQ(plat::StrCopy(buf, buf), buf);
  EXPECT_STREQ(buf, "abcd");

  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"abc", "ABC", 0}, {"Program Files", "PROGRAM files", 0}, {"", "", 0}, {"a", "B", -1},
      {"b", "A", 1},     {"ab", "abc", -1},                      {"abc", "ab", 1}, {"a\xE9", "a\xE9", 0},
  };
  for (const Case& c : cases) {
    int r = plat::StrCmpI(c.a, c.b);
    // Only the sign of the comparison is checked, folded to -1, 0 or 1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST_F(HostPlatformTest, FormatIntWritesWhatWsprintfWrites) {
  // The cases run in one loop; each gives a format, one integer and the expected output.
  struct Case {
    const char* format;
    int32_t value;
    std::string expected;
  };
  // Seen from wsprintfA on the Windows we test against.
  const Case cases[] = {
      {"%d", 0, "0"},
      {"%d", -5, "-5"},
      {"%d", INT_MIN, "-2147483648"},
      {"%i", 255, "255"},
      {"%u", -5, "4294967291"},
      {"%x", -5, "fffffffb"},
      {"%X", 255, "FF"},
      {"%04X", 255, "00FF"},
      {"Size: %u KB", 12, "Size: 12 KB"},
      {"%5d", -5, "   -5"},
      {"%5d", INT_MIN, "-2147483648"},
      {"%-5d|", -5, "-5   |"},
      {"%05d", -5, "-0005"},
      {"%-05d|", 5, "5    |"},
      {"%00005d", 5, "00005"},
      {"%.3d", -5, "-05"},
      {"%.0d", 0, "0"},
      {"%.d", 0, "0"},
      {"%.10d", -5, "-000000005"},
      {"%08.3d", -5, "-0000005"},
      {"%3.d", 5, "  5"},
      {"%5.3x", 5, "  005"},
      {"%.5x", 255, "000ff"},
      {"%#x", 0, "0x0"},
      {"%#X", 255, "0XFF"},
      {"%#5x", 255, "   0xff"},
      {"%#05x", 255, "0x000ff"},
      {"%#05x", -5, "0xfffffffb"},
      {"%-#8x|", 255, "0xff      |"},
      {"%-#08x|", 5, "0x5       |"},
      {"%#.3x", 5, "0x005"},
      {"%#5.3x", 5, "  0x005"},
      {"%#08.3x", 5, "0x00000005"},
      {"%hd", 70000, "70000"},
      {"%hu", -5, "4294967291"},
      {"%lx", 70000, "11170"},
      {"%ld", -5, "-5"},
      {"%wd", 5, "5"},
      {"%c", 65, "A"},
      {"%c", 70000, "p"},
      {"%c", -5, "\xFB"},
      {"%5c", 65, "    A"},
      {"%05c", 65, "    A"},
      {"%-3c|", 65, "A  |"},
      {"%.2c", 65, "A"},
      {"%5.3c", 65, "    A"},
      {"%hc", 0x141, "A"},
      {"%wc", 0x141, "A"},
      {"%lc", 0x20AC, "\x80"},
      {"%lc", 0x2018, "\x91"},
      {"%lc", 0xE9, "\xE9"},
      {"%lc", 0x81, "\x81"},
      {"%lc", 0x80, "?"},
      {"%lc", 0xFFFB, "?"},
      {"%lc", 0x10041, "A"},
      // Best fit: Latin Extended-A letters that decompose give their base
      // letter, unless the code page has them itself.
      {"%lc", 0x100, "A"},
      {"%lc", 0x101, "a"},
      {"%lc", 0x10F, "d"},
      {"%lc", 0x130, "I"},
      {"%lc", 0x150, "O"},
      {"%lc", 0x15A, "S"},
      {"%lc", 0x17C, "z"},
      {"%lc", 0x160, "\x8A"},
      {"%lc", 0x161, "\x9A"},
      {"%lc", 0x178, "\x9F"},
      {"%lc", 0x17E, "\x9E"},
      {"%lc", 0x133, "?"},  // the ij ligature
      {"%lc", 0x17F, "?"},  // long s
      {"%lc", 0x1E00, "?"},
      {"%lc", 0x2126, "?"},
      {"%-3lc|", 0x100, "A  |"},
      {"%%", 5, "%"},
      {"%% %d", 5, "% 5"},
      {"%d%%", 5, "5%"},
      // Flags come in the order '-', '#', '0'; anything else ends the
      // conversion as an unknown type, which prints nothing but its padding.
      {"%0-5d|", 5, "-5d|"},
      {"%#-8x|", 5, "-8x|"},
      {"%0#5x", 5, "#5x"},
      {"%--5d|", 5, "-5d|"},
      {"%+d", 5, "+d"},
      {"% d", 5, " d"},
      {"%*d", 5, "*d"},
      {"%lld", 5, "ld"},
      {"%hhd", 5, "hd"},
      {"%y", 5, "y"},
      {"%o", 5, "o"},
      {"%5lh", 5, "     h"},
      {"%.-3d", 5, "-3d"},
      {"%5", 5, "     "},
      {"%5.", 5, "     "},
      {"%-5", 5, ""},
      {"%.3", 5, ""},
      {"%", 5, ""},
      {"abc%", 5, "abc"},
      {"%l", 5, ""},
      {"", 5, ""},
      {"plain", 5, "plain"},
  };
  // For example, "%#05x" with 255 pads the digits to 5 as "000ff" and then adds the prefix, giving
  // "0x000ff". With "%#5x" the same digits get three spaces before "0xff". "%c" keeps the low
  // byte, so 70000, which is 0x11170, prints 'p'. "%05d" counts the sign in the width: -0005. In
  // "%5lh" the l is read, the h ends the conversion, five spaces of padding are written, and the h
  // follows as text.
  for (const Case& c : cases) {
    char buf[1100];
    std::memset(buf, 'Z', sizeof buf);
    int n = plat::FormatInt(buf, c.format, c.value);
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), c.expected) << c.format << " " << c.value;
    // The NUL just after the counted characters shows the output is terminated.
    EXPECT_EQ(buf[n], 0) << c.format;
  }
}

TEST_F(HostPlatformTest, FormatIntCornersKeptSafe) {
  struct Case {
    const char* format;
    int32_t value;
    std::string expected;
  };
  // A '#' on a decimal or char conversion prints no prefix here. A second conversion has no
  // argument and prints 0. %s and %S take no argument and print only their letter.
  const Case cases[] = {
      // The Windows we test against writes two stray bytes for '#' on a
      // decimal; the prefix only means something for hexadecimal.
      {"%#d", 5, "5"},
      {"%#u", 5, "5"},
      {"%#c", 65, "A"},
      // No second argument exists: later conversions format 0.
      {"%d %x", 5, "5 0"},
      // Strings are no integer conversion: nothing is read for them.
      {"%s", 5, "s"},
      {"%S|%s", 5, "S|s"},
  };
  for (const Case& c : cases) {
    char buf[64];
    int n = plat::FormatInt(buf, c.format, c.value);
    EXPECT_EQ(std::string(buf, n), c.expected) << c.format;
  }
  // A NUL from %c is written and counted like any character.
  char buf[8];
  // The NUL from %c is counted among the three characters returned, and a terminator follows it.
  EXPECT_EQ(plat::FormatInt(buf, "a%cb", 0), 3);
  EXPECT_EQ(std::string(buf, 4), std::string("a\0b\0", 4));
}

TEST_F(HostPlatformTest, FormatIntStopsAt1023Characters) {
  struct Case {
    // literal is the number of 'a's put before the format, to place the field near the
    // 1023-character limit.
    int literal;  // 'a's before the format
    const char* format;
    int32_t value;
    std::string tail;  // how the 1023 characters end
  };
  // Seen on the Windows we test against: near the end every part shrinks
  // to the room left, so a field still ends with its digits.
  const Case cases[] = {
      {2000, "", 1, "aaa"},
      {0, "%2000d", 7, "  7"},
      {0, "%-2000d", 7, "   "},
      {0, "%.2000d", 7, "007"},
      {0, "%02000d", 7, "007"},
      {0, "%99999999999d|", 7, "  7"},
      {1018, "%8d", 12345, "aa12345"},
      {1021, "%d", 12345, "aa12"},
      {1021, "%d", -5, "aa-5"},
      {1022, "%d", -5, "aa-"},
      {1010, "%20d", 7, "aa            7"},
      {1010, "%-20d|", 7, "aa7            "},
      {1010, "%020d", -5, "aa-000000000005"},
      {1018, "%.8d", 5, "aa00005"},
      {1018, "%5.3d", 5, "aa  005"},
      {1016, "%-10d|", 5, "aa5      "},
      {1020, "%-8c|", 65, "aaA  "},
      {1022, "%5", 0, "aa "},
      {1022, "%c", 'x', "aax"},
      {1023, "%d", 5, "aaa"},
      // The prefix is left out where it and a digit do not fit.
      {1019, "%#x", 255, "aa0xff"},
      {1021, "%#x", 255, "aaff"},
      {1010, "%#20x", 255, "aa           ff"},
      {1015, "%#10x", 255, "aa      ff"},
      // Here the Windows we test against writes past the 1024 bytes.
      {1020, "%#x", 255, "aa0xf"},
      {1010, "%-#20x|", 255, "aa0xff         "},
  };
  // With 1021 'a's only two characters are left, so 12345 comes out as "12". With 1010 'a's and
  // "%020d", -5 fills the 13 left as a sign, 11 zeros and 5.
  for (const Case& c : cases) {
    std::string format = std::string(c.literal, 'a') + c.format;
    char buf[1100];
    std::memset(buf, 'Z', sizeof buf);
    int n = plat::FormatInt(buf, format.c_str(), c.value);
    // Every case fills the output to 1023 characters, writes the NUL at index 1023, and leaves
    // byte 1024 alone.
    ASSERT_EQ(n, 1023) << c.literal << " + " << c.format;
    EXPECT_EQ(buf[1023], 0);
    EXPECT_EQ(buf[1024], 'Z');
    std::string out(buf, n);
    EXPECT_EQ(out.substr(out.size() - c.tail.size()), c.tail) << c.literal << " + " << c.format;
  }
}

TEST_F(HostPlatformTest, FormatPathJoinsWithABackslashAndCuts) {
  char buf[1100];
  // The directory and name are joined with one backslash. The return value is the length: 4 + 1 +
  // 5 = 10.
  EXPECT_EQ(plat::FormatPath(buf, "C:\\T", "a.txt"), 10);
  EXPECT_STREQ(buf, "C:\\T\\a.txt");
  EXPECT_EQ(plat::FormatPath(buf, "", "b"), 2);
  EXPECT_STREQ(buf, "\\b");
  std::memset(buf, 'Z', sizeof buf);
  std::string dir(1000, 'd');
  std::string name(100, 'n');
  // A 1000-byte directory and 100-byte name are cut to 1023 characters: the directory, a backslash
  // and 22 of the n's.
  EXPECT_EQ(plat::FormatPath(buf, dir.c_str(), name.c_str()), 1023);
  EXPECT_EQ(std::string(buf), dir + "\\" + std::string(22, 'n'));
  EXPECT_EQ(buf[1024], 'Z');
}

}  // namespace
