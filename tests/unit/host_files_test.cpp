// The host backend must answer as the Windows calls do, because every other
// host test trusts it. Here: paths, folders, search, attributes, deletion,
// directories and the program's own file.
#include "tests/support/host_platform_fixture.h"

namespace {

using namespace qorv::testing;

// ---- Paths --------------------------------------------------------------------

TEST_F(HostPlatformTest, WindowsPathsMapUnderTheRoot) {
  // Each case sets the emulated current directory and then maps one Windows path. The expected
  // path is relative to the root, so the table reads the same whatever temporary directory SetUp
  // made.
  struct Case {
    const char* current;
    const char* path;
    const char* expected;  // relative to the root
  };
  // The cases cover drive-absolute paths, drive-relative ones (a letter with no backslash, like
  // C:name), rooted ones (a leading backslash takes the current drive), UNC paths and dot names.
  // The drive letter folds to lower case while the rest keeps its case: "d:\X\y" gives d/X/y. With
  // current D:\y, "C:name" resolves from the root of C: to c/name. With current C:\w it gives
  // c/w/name. On a UNC path ".." stops at the share, so "\\srv\share\..\..\x" stays under
  // unc/srv/share.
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
  // HostPath depends on emulated state, so the current directory is set before every mapping.
  for (const Case& c : cases) {
    host::SetCurrentDirectory(c.current);
    EXPECT_EQ(host::HostPath(c.path), Disk(c.expected)) << c.current << " + " << c.path;
  }
  // An empty path maps to an empty string, not to the current directory.
  EXPECT_EQ(host::HostPath(""), "");
}

// Nothing is made here: the fixture's SetUp called SetRoot, and these folders must already be on
// disk.
TEST_F(HostPlatformTest, SetRootCreatesTheSystemFolders) {
  EXPECT_TRUE(fs::is_directory(Disk("c/Windows/System32")));
  EXPECT_TRUE(fs::is_directory(Disk("c/Temp")));
  EXPECT_EQ(host::Root(), root_);
  char buf[1024];
  // Each folder call writes a Windows path into buf. GetAttributes maps it back under the root, so
  // this checks that both directions agree.
  for (auto folder : {plat::TempPath, plat::WindowsDirectory, plat::SystemDirectory}) {
    ASSERT_NE(folder(buf, sizeof buf), 0u);
    EXPECT_EQ(plat::GetAttributes(buf), plat::kAttrDirectory) << buf;
  }
}

TEST_F(HostPlatformTest, NamesAreFoundWithoutRegardToCase) {
  MakeFile("c/Data/File.TXT", "hello");
  // 0x20 is what a plain file made by MakeFile reports; the other tests here expect the same.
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
  // The existing "Data" spelling was reused for the parent, and the new name kept its own case.
  EXPECT_TRUE(fs::is_directory(Disk("c/Data/NewDir")));
  // No second parent was made under the spelling the call used.
  EXPECT_FALSE(fs::exists(Disk("c/DATA")));
  EXPECT_EQ(plat::GetAttributes("c:\\data\\newdir"), plat::kAttrDirectory);
}

// Code page 1252 letters beyond ASCII fold too; the name on disk keeps
// its single-byte spelling.
TEST_F(HostPlatformTest, NamesBeyondAsciiAreFoundWithoutRegardToCase) {
  // Each name is stored with its single-byte spelling; the third file is empty.
  MakeFile("c/d/caf\xE9.txt", "x");
  MakeFile("c/d/\x9A" "a\xFF", "x");
  MakeFile("c/d/\xD7");
  EXPECT_EQ(plat::GetAttributes("C:\\D\\CAF\xC9.TXT"), 0x20u);
  EXPECT_EQ(plat::GetAttributes("C:\\d\\\x8A" "A\x9F"), 0x20u);
  EXPECT_EQ(plat::GetAttributes("C:\\d\\\xF7"), plat::kInvalidAttributes);  // not a case pair
  EXPECT_EQ(FindAll("C:\\d\\CAF\xC9.TXT"), std::vector<std::string>{"caf\xE9.txt"});
  // Wildcard matching folds the same letter pairs as plain lookups do.
  EXPECT_EQ(FindAll("C:\\d\\*\xC9.*"), std::vector<std::string>{"caf\xE9.txt"});
  EXPECT_EQ(FindAll("C:\\d\\\x8A?\x9F"), std::vector<std::string>{"\x9A" "a\xFF"});
  EXPECT_EQ(FindAll("C:\\d\\*\xF7"), std::vector<std::string>{});
  // A new directory inside an existing one goes under its on-disk name.
  EXPECT_EQ(plat::CreateDirectory("C:\\D\\N\xC9W"), 1);
  EXPECT_TRUE(fs::is_directory(Disk("c/d/N\xC9W")));
  // The second spelling folds onto the directory just made, so it already exists and creation
  // returns 0.
  EXPECT_EQ(plat::CreateDirectory("C:\\d\\n\xE9w"), 0);
}

TEST_F(HostPlatformTest, ATrailingBackslashNamesOnlyADirectory) {
  MakeFile("c/d/f.txt");
  // A trailing backslash is accepted when the name is a directory.
  EXPECT_EQ(plat::GetAttributes("C:\\d\\"), plat::kAttrDirectory);
  EXPECT_EQ(plat::GetAttributes("C:\\d\\f.txt\\"), plat::kInvalidAttributes);
  // The same trailing backslash on a file makes DeleteFile refuse, and the file stays.
  EXPECT_EQ(plat::DeleteFile("C:\\d\\f.txt\\"), 0);
  EXPECT_TRUE(fs::exists(Disk("c/d/f.txt")));
}

TEST_F(HostPlatformTest, RelativePathsFollowTheCurrentDirectory) {
  MakeFile("c/work/here.txt");
  MakeFile("d/other/there.txt");
  host::SetCurrentDirectory("C:\\work");
  EXPECT_EQ(plat::GetAttributes("here.txt"), 0x20u);
  // With C: current, "C:here.txt" resolves from C:'s current directory, C:\work.
  EXPECT_EQ(plat::GetAttributes("C:here.txt"), 0x20u);
  // A rooted path takes the current drive, here C:.
  EXPECT_EQ(plat::GetAttributes("\\work\\here.txt"), 0x20u);
  host::SetCurrentDirectory("D:\\other");
  EXPECT_EQ(plat::GetAttributes("there.txt"), 0x20u);
  // After switching to D:, C: has no current directory of its own, so relative C: paths start at
  // c/.
  EXPECT_EQ(plat::GetAttributes("C:here.txt"), plat::kInvalidAttributes);  // C:'s root
  EXPECT_EQ(plat::GetAttributes("C:work\\here.txt"), 0x20u);
}

// ---- Folders ------------------------------------------------------------------

TEST_F(HostPlatformTest, FoldersReportTheirLengthAndRespectTheBuffer) {
  // call has the signature shared by the three folder functions, so one loop checks all of them.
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
    // len leaves out the terminator.
    uint32_t len = static_cast<uint32_t>(c.expected.size());
    char buf[64];
    // Filling with 'Z' shows exactly which bytes a call wrote.
    std::memset(buf, 'Z', sizeof buf);
    // This passes 64, the smaller of 1024 and the buffer. On success the count leaves out the
    // terminator.
    EXPECT_EQ(c.call(buf, 1024 > sizeof buf ? sizeof buf : 1024), len);
    EXPECT_EQ(std::string(buf), c.expected);

    std::memset(buf, 'Z', sizeof buf);
    // A size of len + 1 holds the text and its NUL, and the byte after it stays untouched.
    EXPECT_EQ(c.call(buf, len + 1), len) << c.expected;  // exactly fits
    EXPECT_EQ(buf[len], 0);
    EXPECT_EQ(buf[len + 1], 'Z');

    // Too small: the size needed, and nothing written.
    std::memset(buf, 'Z', sizeof buf);
    // One byte short, the call returns len + 1, the size it needs. A caller tells this from
    // success because success returns less than the size passed.
    EXPECT_EQ(c.call(buf, len), len + 1) << c.expected;
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, 'Z'));
    // A null buffer with size 0 is a pure size query.
    EXPECT_EQ(c.call(nullptr, 0), len + 1);
  }
}

// ---- Search -------------------------------------------------------------------

class HostFindTest : public HostPlatformTest {
 protected:
  // There are eight files of five bytes each plus one directory. With "." and ".." a full listing
  // of T has 11 entries.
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
  // EXPECT_EQ on vectors also checks order, so search must yield names in case-insensitive order.
  // For example, "a.txt" comes before "ab" because '.' sorts below 'b', and "abc" comes before
  // "B.TXT".
  const Names all = {".",     "..",      "a.txt",     "ab",    "abc",
                     "B.TXT", "c.tmp",   "dir.tmp",   "file1.txt", "noext", "x.y.txt"};
  struct Case {
    const char* mask;
    Names expected;
  };
  // A trailing "." or ".*" also matches names without a dot, so "noext.*" finds noext and "abc."
  // finds abc. Matching folds case, so "*b*" finds B.TXT and "AB" finds ab.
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
  // A lower-case "t" still finds the directory T.
  plat::FindHandle h = plat::FindFirst("C:\\t\\*", &data);
  ASSERT_NE(h, plat::kInvalidFind);
  struct Entry {
    std::string name;
    uint32_t attributes;
    uint64_t size;
  };
  std::vector<Entry> seen;
  do {
    // The 64-bit size is rebuilt from its high and low 32-bit halves.
    seen.push_back({data.name, data.attributes, (uint64_t{data.sizeHigh} << 32) | data.sizeLow});
  } while (plat::FindNext(h, &data));
  EXPECT_EQ(plat::FindNext(h, &data), 0);  // stays at the end
  plat::FindClose(h);
  EXPECT_EQ(plat::FindNext(h, &data), 0);  // closed
  // That is 11 entries: ".", "..", eight files and dir.tmp.
  ASSERT_EQ(seen.size(), 11u);
  // Index 7 for dir.tmp follows the order given in the wildcard test's full list.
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

  // A search entry reports what SetAttributes stored, including the 0x1 bit that the attribute
  // tests tie to the owner write permission.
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
  // A drive root lists its entries without "." or "..". T, Temp and Windows are all that exist
  // after SetUp.
  std::vector<std::string> root = FindAll("C:\\*");
  EXPECT_EQ(root, (std::vector<std::string>{"T", "Temp", "Windows"}));
  EXPECT_EQ(FindAll("C:\\t"), std::vector<std::string>{"T"});
  // "C:\T\." names T itself and reports its on-disk name.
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
  // The cases are applied in sequence to one file. 0 and 0x10 read back as 0x80. 0x81 reads back
  // as 0x1, so 0x80 survives only on its own. Bits such as 0x2 and 0x2002 are kept as given.
  const Case cases[] = {
      {0x80, 0x80},  {0x0, 0x80},   {0x2, 0x2},     {0x6, 0x6},       {0x22, 0x22}, {0x1, 0x1},
      {0x21, 0x21},  {0x81, 0x1},   {0x10, 0x80},   {0x2002, 0x2002}, {0x20, 0x20},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(plat::SetAttributes("C:\\F", c.set), 1) << std::hex << c.set;
    EXPECT_EQ(plat::GetAttributes("c:\\f"), c.read) << std::hex << c.set;
    // The owner write permission on disk must be clear exactly when the 0x1 bit was set.
    bool writable = (fs::status(Disk("c/f")).permissions() & fs::perms::owner_write) != fs::perms::none;
    EXPECT_EQ(writable, !(c.set & 1)) << std::hex << c.set;
  }
}

TEST_F(HostPlatformTest, ReadOnlyIsTheOwnerWriteBit) {
  MakeFile("c/f");
  EXPECT_EQ(plat::GetAttributes("C:\\f"), 0x20u);
  // A chmod made outside the backend shows up as the 0x1 bit, so it is read from the disk on each
  // call.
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
  // SetAttributes refuses a wildcard path.
  EXPECT_EQ(plat::SetAttributes("C:\\*", 0x80), 0);
  EXPECT_EQ(plat::GetAttributes("C:\\d"), plat::kAttrDirectory);
  EXPECT_EQ(plat::GetAttributes("C:\\"), plat::kAttrDirectory);
  ASSERT_EQ(plat::SetAttributes("C:\\d", 0x2), 1);
  // The directory bit stays set, and the 0x2 just stored is added to it.
  EXPECT_EQ(plat::GetAttributes("C:\\d"), 0x12u);
}

TEST_F(HostPlatformTest, ANewFileDoesNotInheritTheAttributesOfADeletedOne) {
  MakeFile("c/f");
  ASSERT_EQ(plat::SetAttributes("C:\\f", 0x2), 1);
  // Deleting drops the stored attributes, so a new file at the same path reports the plain 0x20.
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
  // Read-only set through the attribute or through chmod makes DeleteFile refuse. 0x6 without 0x1
  // does not. A directory, a missing path and a wildcard all return 0.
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
  for (const Case& c : cases) {
    // The setup runs inside the loop, so each case builds its own file.
    c.setup();
    EXPECT_EQ(plat::DeleteFile(c.path), c.result) << c.path;
    if (c.remains) {
      EXPECT_TRUE(fs::exists(Disk(c.remains))) << c.path;
    } else {
      // When nothing should remain, the check is that f.txt is gone; for the missing case, it also
      // shows nothing was created.
      EXPECT_FALSE(fs::exists(Disk("c/f.txt"))) << c.path;
    }
    // TearDown and SetUp give each case a fresh root and backend. The last SetUp leaves a state
    // that the framework's own TearDown clears.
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
  // A trailing backslash and a trailing dot are accepted, and "C:\dots." creates c/dots. Creation
  // fails on an existing name in any case, on a file, on a missing or file parent, on '*' or '?',
  // on the root, on E: and on an empty path.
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
  // The failed cases made nothing on the way: no parent "no" and no drive folder "e".
  EXPECT_FALSE(fs::exists(Disk("c/no")));
  EXPECT_FALSE(fs::exists(Disk("e")));

  // Only the last name loses its dots: x.. inside a path is not x.
  ASSERT_EQ(plat::CreateDirectory("C:\\d"), 1);
  // The last name loses its trailing dots, so "x.." creates c/d/x.
  EXPECT_EQ(plat::CreateDirectory("C:\\d\\x.."), 1);
  EXPECT_TRUE(fs::is_directory(Disk("c/d/x")));
  // An inner "x..", "x." or "x " is kept as written. No such directory exists, so the parent is
  // missing and the call returns 0.
  EXPECT_EQ(plat::CreateDirectory("C:\\d\\x..\\y"), 0);
  EXPECT_EQ(plat::CreateDirectory("C:\\d\\x.\\y"), 0);
  EXPECT_EQ(plat::CreateDirectory("C:\\d\\x \\y"), 0);
  EXPECT_FALSE(fs::exists(Disk("c/d/x/y")));
  // Here "y.." is the last name, so it becomes y under the existing x.
  EXPECT_EQ(plat::CreateDirectory("C:\\d\\x\\y.."), 1);
  EXPECT_TRUE(fs::is_directory(Disk("c/d/x/y")));
}

// ---- The program's own file ---------------------------------------------------

TEST_F(HostPlatformTest, OwnFileReadsAndSeeksLikeTheWindowsCalls) {
  // The file holds ten bytes, 0 to 9.
  MakeFile("c/dl/setup.exe", "0123456789");
  plat::FileHandle f = plat::OpenFileForRead("C:\\dl\\setup.exe");
  ASSERT_NE(f, plat::kInvalidFile);
  EXPECT_EQ(plat::FileSize(f), 10u);

  char buf[16];
  // got starts at 99 so the test sees that the call overwrites it.
  uint32_t got = 99;
  ASSERT_NE(plat::ReadFile(f, buf, 4, &got), 0);
  EXPECT_EQ(std::string(buf, got), "0123");
  // 16 bytes are asked for; the six that remain come back.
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
  // The seeks are traced in order. Begin + 4 gives 4, current + 2 gives 6, end - 1 gives 9, and
  // end + 5 gives 15, past the end, which is allowed. Then current - 20 would reach -5 and fails.
  // Begin - 1 also fails, and so does the unknown origin 3.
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
  // After the last seek to 3, two bytes read back as "34".
  ASSERT_NE(plat::ReadFile(f, buf, 2, &got), 0);
  EXPECT_EQ(std::string(buf, got), "34");
  plat::CloseFile(f);

  // A closed handle is just an invalid one.
  got = 99;
  // On a closed handle the read fails and still sets got to 0.
  EXPECT_EQ(plat::ReadFile(f, buf, 2, &got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(plat::FileSize(f), plat::kInvalidFileSize);
  EXPECT_EQ(plat::SetFilePos(f, 0, plat::kSeekBegin), plat::kInvalidSetFilePos);
  // A second close of the same handle has no visible effect.
  plat::CloseFile(f);
}

TEST_F(HostPlatformTest, OpenFileForReadFailsOnMissingFilesAndDirectories) {
  MakeDir("c/d");
  // A directory, the drive root, an empty path and a drive never created all fail to open.
  for (const char* path : {"C:\\missing.exe", "C:\\d", "C:\\", "", "E:\\setup.exe"}) {
    EXPECT_EQ(plat::OpenFileForRead(path), plat::kInvalidFile) << path;
  }
  char buf[4];
  uint32_t got = 7;
  // kInvalidFile itself gets the same failures as a closed handle, and closing it is accepted.
  EXPECT_EQ(plat::ReadFile(plat::kInvalidFile, buf, 4, &got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(plat::FileSize(plat::kInvalidFile), plat::kInvalidFileSize);
  plat::CloseFile(plat::kInvalidFile);
}


}  // namespace
