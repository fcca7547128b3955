// File-system instructions on a fresh simulated drive, run inside real
// installers built with the payload builder.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interp/opcodes.h"
#include "interp/run.h"
#include "platform/host/host_control.h"
#include "platform/platform.h"
#include "tests/cases/script_kit.h"
#include "tests/support/host_fixture.h"
#include "text/variables.h"

namespace qorv {
namespace {

using build::Arg;
using build::ScriptBuilder;

using cases::Set;

// Sets or clears the immutable flag of a Linux directory: nothing inside it
// can then be unlinked, even by root. False where the file system or the
// process's capabilities do not allow it.
bool SetImmutable(const std::string& hostPath, bool on) {
  int fd = open(hostPath.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
}

class FilesTest : public testing::HostTest {
 protected:
  uint32_t Run() {
    script.Emit(OP_RETURN);
    script.AddSection(0);
    return RunInstaller(build::BuildInstaller(build::FakeStub(), script));
  }

  // A file, or a directory when the path ends with a backslash.
  void Make(const std::string& path) {
    if (!path.empty() && path.back() == '\\') {
      std::filesystem::create_directories(HostPath(path.substr(0, path.size() - 1)));
    } else {
      WriteFile(path, "x");
    }
  }

  void MakeReadOnly(const std::string& path) {
    ASSERT_NE(plat::SetAttributes(path.c_str(), plat::kAttrReadOnly), 0);
    ASSERT_EQ(plat::GetAttributes(path.c_str()) & plat::kAttrReadOnly, plat::kAttrReadOnly);
  }

  bool ReadOnly(const std::string& path) {
    uint32_t a = plat::GetAttributes(path.c_str());
    return a != plat::kInvalidAttributes && (a & plat::kAttrReadOnly);
  }

  std::string Var(int k) const { return VariableAt(k); }

  ScriptBuilder script = testing::MinimalScript();
};

// ---- OP_SET_ATTRIBUTES --------------------------------------------------------

TEST_F(FilesTest, SetAttributesPassesTheMaskOn) {
  Make("C:\\T\\a.txt");
  Make("C:\\T\\b.txt");
  MakeReadOnly("C:\\T\\b.txt");
  Set(script, 0, "C:\\T");
  script.Emit(OP_SET_ATTRIBUTES, script.Str(std::string(1, char(CODE_VAR)) + "\\a.txt"),
              plat::kAttrReadOnly);
  script.Emit(OP_SET_ATTRIBUTES, script.Str("C:\\T\\b.txt"), plat::kAttrNormal);
  EXPECT_EQ(Run(), 0u);
  EXPECT_TRUE(ReadOnly("C:\\T\\a.txt"));
  EXPECT_FALSE(ReadOnly("C:\\T\\b.txt"));
  EXPECT_EQ(g_interp.errorFlag, 0);
}

TEST_F(FilesTest, SetAttributesCountsEachFailureAndGoesOn) {
  Make("C:\\T\\a.txt");
  script.Emit(OP_SET_ATTRIBUTES, script.Str("C:\\T\\missing.txt"), plat::kAttrReadOnly);
  script.Emit(OP_SET_ATTRIBUTES, script.Str("C:\\Nope\\a.txt"), plat::kAttrReadOnly);
  script.Emit(OP_SET_ATTRIBUTES, script.Str("C:\\T\\*.txt"), plat::kAttrReadOnly);
  Set(script, 0, "ran on");
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(g_interp.errorFlag, 3);
  EXPECT_EQ(Var(0), "ran on");
  EXPECT_FALSE(ReadOnly("C:\\T\\a.txt"));
}

// ---- OP_CREATE_DIR ------------------------------------------------------------

struct CreateDirCase {
  const char* path;
  int32_t makeOutput;  // raw p1
  std::vector<std::string> created;
  std::vector<std::string> notCreated;
  const char* outputDir;  // VarOutputDir afterwards
};

class FilesCreateDirTest : public FilesTest, public ::testing::WithParamInterface<CreateDirCase> {};

TEST_P(FilesCreateDirTest, CreatesAndRecords) {
  const CreateDirCase& c = GetParam();
  Set(script, kVarOutputDir, "before");
  script.Emit(OP_CREATE_DIR, script.Str(c.path), c.makeOutput);
  EXPECT_EQ(Run(), 0u);
  for (const std::string& d : c.created) {
    EXPECT_TRUE(std::filesystem::is_directory(HostPath(d))) << d;
  }
  for (const std::string& d : c.notCreated) EXPECT_FALSE(Exists(d)) << d;
  EXPECT_EQ(Var(kVarOutputDir), c.outputDir);
  EXPECT_EQ(g_interp.errorFlag, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilesCreateDirTest,
    ::testing::Values(
        CreateDirCase{"C:\\Apps\\Tool\\Data", 1, {"C:\\Apps", "C:\\Apps\\Tool", "C:\\Apps\\Tool\\Data"},
                      {}, "C:\\Apps\\Tool\\Data"},
        CreateDirCase{"C:\\Apps\\Tool\\Data", 0, {"C:\\Apps", "C:\\Apps\\Tool", "C:\\Apps\\Tool\\Data"},
                      {}, "before"},
        CreateDirCase{"C:\\Apps\\Tool\\", -1, {"C:\\Apps", "C:\\Apps\\Tool"}, {}, "C:\\Apps\\Tool\\"},
        CreateDirCase{"rel\\dir", 1, {}, {"C:\\rel", "C:\\dl\\rel"}, "rel\\dir"},
        CreateDirCase{"", 1, {}, {}, ""}));

// VarOutputDir is written whether or not the directory can be made, and the
// path is expanded before it is written, so it may build on the old value.
TEST_F(FilesTest, CreateDirRecordsTheOutputDirEvenWhenCreationFails) {
  Make("C:\\file.txt");
  script.Emit(OP_CREATE_DIR, script.Str("C:\\file.txt\\sub"), 1);
  script.Emit(OP_STR_COPY, 0, script.Str(cases::VarCode(kVarOutputDir)), -1, -1);
  script.Emit(OP_CREATE_DIR, script.Str("C:\\base"), 1);
  // Code 243 reads VarOutputDir.
  script.Emit(OP_CREATE_DIR, script.Str(cases::VarCode(kVarOutputDir) + "\\sub"), 1);
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(0), "C:\\file.txt\\sub");
  EXPECT_FALSE(std::filesystem::is_directory(HostPath("C:\\file.txt")));
  EXPECT_TRUE(std::filesystem::is_directory(HostPath("C:\\base\\sub")));
  EXPECT_EQ(Var(kVarOutputDir), "C:\\base\\sub");
  EXPECT_EQ(g_interp.errorFlag, 0);
}

// Making a directory the output directory does not move the current one:
// a relative name still finds its file where it was.
TEST_F(FilesTest, CreateDirLeavesTheCurrentDirectory) {
  host::SetCurrentDirectory("C:\\Here");
  Make("C:\\Here\\marker.txt");
  int found = script.NewLabel();
  script.Emit(OP_CREATE_DIR, script.Str("C:\\Out"), 1);
  script.Emit(OP_IF_FILE_EXISTS, script.Str("marker.txt"), Arg::To(found), 0);
  Set(script, 0, "lost");
  script.Emit(OP_RETURN);
  script.Bind(found);
  Set(script, 0, "found");
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(0), "found");
  EXPECT_EQ(Var(kVarOutputDir), "C:\\Out");
}

// ---- OP_IF_FILE_EXISTS --------------------------------------------------------

struct ExistsCase {
  std::vector<std::string> present;
  const char* pattern;
  bool matches;
};

class FilesIfExistsTest : public FilesTest, public ::testing::WithParamInterface<ExistsCase> {};

TEST_P(FilesIfExistsTest, Branches) {
  const ExistsCase& c = GetParam();
  for (const std::string& p : c.present) Make(p);
  int yes = script.NewLabel();
  int no = script.NewLabel();
  script.Emit(OP_IF_FILE_EXISTS, script.Str(c.pattern), Arg::To(yes), Arg::To(no));
  Set(script, 0, "fell through");
  script.Emit(OP_RETURN);
  script.Bind(yes);
  Set(script, 0, "yes");
  script.Emit(OP_RETURN);
  script.Bind(no);
  Set(script, 0, "no");
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(0), c.matches ? "yes" : "no");
  EXPECT_EQ(g_interp.errorFlag, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilesIfExistsTest,
    ::testing::Values(ExistsCase{{"C:\\T\\a.txt"}, "C:\\T\\*.txt", true},
                      ExistsCase{{"C:\\T\\b.log"}, "C:\\T\\*.txt", false},
                      ExistsCase{{}, "C:\\Nope\\*.txt", false},
                      ExistsCase{{"C:\\T\\a.txt"}, "C:\\T\\a.txt", true},
                      ExistsCase{{"C:\\T\\a.txt"}, "C:\\t\\A.TXT", true},
                      ExistsCase{{"C:\\T\\a.txt"}, "C:\\T\\?.txt", true},
                      ExistsCase{{"C:\\T\\ab.txt"}, "C:\\T\\?.txt", false},
                      ExistsCase{{"C:\\T\\sub\\"}, "C:\\T\\s*", true},  // a directory counts
                      ExistsCase{{"C:\\T\\sub\\"}, "C:\\T\\sub", true},
                      ExistsCase{{"C:\\T\\a.txt"}, "", false}));

// Raw next-values: p1 = 5 continues at instruction 4, p2 = 0 with the next
// one. No target leads backwards, so a swapped branch cannot loop.
TEST_F(FilesTest, IfFileExistsReturnsItsNextValuesUnchanged) {
  Make("C:\\T\\a.txt");
  script.Emit(OP_IF_FILE_EXISTS, script.Str("C:\\T\\*.txt"), 5, 0);  // 0: matches, to 4
  Set(script, 0, "1 ran");                                            // 1
  script.Emit(OP_RETURN);                                             // 2
  script.Emit(OP_RETURN);                                             // 3
  script.Emit(OP_IF_FILE_EXISTS, script.Str("C:\\T\\*.log"), 3, 0);  // 4: no match, to 5
  Set(script, 1, "5 ran");                                            // 5
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(0), "");
  EXPECT_EQ(Var(1), "5 ran");
}

// ---- OP_DELETE_FILES ----------------------------------------------------------

TEST_F(FilesTest, DeleteFilesSkipsDirectoriesAndClearsReadOnlyFirst) {
  Make("C:\\T\\a.tmp");
  Make("C:\\T\\b.tmp");
  MakeReadOnly("C:\\T\\b.tmp");
  Make("C:\\T\\x.tmp\\inner.tmp");
  Make("C:\\T\\keep.txt");
  script.Emit(OP_DELETE_FILES, script.Str("C:\\T\\*.tmp"));
  EXPECT_EQ(Run(), 0u);
  EXPECT_FALSE(Exists("C:\\T\\a.tmp"));
  EXPECT_FALSE(Exists("C:\\T\\b.tmp"));
  EXPECT_TRUE(std::filesystem::is_directory(HostPath("C:\\T\\x.tmp")));
  EXPECT_TRUE(Exists("C:\\T\\x.tmp\\inner.tmp"));
  EXPECT_TRUE(Exists("C:\\T\\keep.txt"));
  EXPECT_EQ(g_interp.errorFlag, 0);
}

struct DeleteCase {
  std::vector<std::string> present;
  const char* pattern;
  std::vector<std::string> gone;  // the rest of `present` must stay
};

class FilesDeleteTest : public FilesTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(FilesDeleteTest, DeletesExactlyTheMatches) {
  const DeleteCase& c = GetParam();
  host::SetCurrentDirectory("C:\\Work");
  for (const std::string& p : c.present) Make(p);
  script.Emit(OP_DELETE_FILES, script.Str(c.pattern));
  EXPECT_EQ(Run(), 0u);
  for (const std::string& p : c.present) {
    bool expectGone = std::find(c.gone.begin(), c.gone.end(), p) != c.gone.end();
    EXPECT_EQ(Exists(p), !expectGone) << p;
  }
  EXPECT_EQ(g_interp.errorFlag, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilesDeleteTest,
    ::testing::Values(
        DeleteCase{{"C:\\T\\a.tmp", "C:\\T\\a.tmpx", "C:\\T\\b.tmp"}, "C:\\T\\a.tmp", {"C:\\T\\a.tmp"}},
        DeleteCase{{"C:\\T\\a.txt"}, "C:\\T\\*.tmp", {}},
        DeleteCase{{"C:\\T\\a.tmp"}, "C:\\Nope\\*.tmp", {}},
        DeleteCase{{"C:\\T\\a.tmp"}, "", {}},
        DeleteCase{{"C:\\a.tmp", "C:\\T\\a.tmp"}, "\\*.tmp", {"C:\\a.tmp"}},  // root of the drive
        DeleteCase{{"C:\\a.tmp", "C:\\T\\a.tmp"}, "C:\\*.tmp", {"C:\\a.tmp"}},
        // No backslash: the current directory (C:\Work), never the root.
        DeleteCase{{"C:\\Work\\a.tmp", "C:\\Work\\b.tmp", "C:\\a.tmp", "C:\\c.tmp"},
                   "*.tmp",
                   {"C:\\Work\\a.tmp", "C:\\Work\\b.tmp"}},
        DeleteCase{{"C:\\Work\\a.tmp", "C:\\Work\\b.tmp", "C:\\a.tmp", "C:\\c.tmp"},
                   "C:*.tmp",
                   {"C:\\Work\\a.tmp", "C:\\Work\\b.tmp"}},
        DeleteCase{{"C:\\Work\\a.tmp", "C:\\a.tmp"}, "a.tmp", {"C:\\Work\\a.tmp"}},
        DeleteCase{{"C:\\Work\\a.tmp", "C:\\a.tmp"}, "c:A.TMP", {"C:\\Work\\a.tmp"}}));

// With the current directory on another drive, C:*.tmp searches the current
// directory of C: (its root here), and the matches are deleted there, not
// in the current directory.
TEST_F(FilesTest, DeleteFilesWithADriveButNoDirectoryStaysOnThatDrive) {
  host::SetCurrentDirectory("D:\\Work");
  Make("D:\\Work\\a.tmp");
  Make("C:\\a.tmp");
  script.Emit(OP_DELETE_FILES, script.Str("C:*.tmp"));
  EXPECT_EQ(Run(), 0u);
  EXPECT_FALSE(Exists("C:\\a.tmp"));
  EXPECT_TRUE(Exists("D:\\Work\\a.tmp"));
  EXPECT_EQ(g_interp.errorFlag, 0);
}

// A read-only match outside any directory part is also found where the
// search found it: its read-only bit is cleared there, not in the root.
TEST_F(FilesTest, DeleteFilesWithoutADirectoryClearsReadOnlyInTheCurrentDirectory) {
  host::SetCurrentDirectory("C:\\Work");
  Make("C:\\Work\\r.tmp");
  MakeReadOnly("C:\\Work\\r.tmp");
  Make("C:\\r.tmp");
  MakeReadOnly("C:\\r.tmp");
  script.Emit(OP_DELETE_FILES, script.Str("*.tmp"));
  EXPECT_EQ(Run(), 0u);
  EXPECT_FALSE(Exists("C:\\Work\\r.tmp"));
  EXPECT_TRUE(Exists("C:\\r.tmp"));
  EXPECT_TRUE(ReadOnly("C:\\r.tmp"));
  EXPECT_EQ(g_interp.errorFlag, 0);
}

// Names that end in a dot or a space are listed by the search, but a path
// ending in them names another file (the trailing characters are dropped),
// so their deletion fails, as on Windows. Each failure counts, and the loop
// goes on to the match after them.
TEST_F(FilesTest, DeleteFilesCountsEveryFileThatCannotBeDeleted) {
  Make("C:\\T\\c.tmp");
  for (const char* name : {"a.tmp.", "b.tmp "}) {
    std::ofstream(HostPath("C:\\T") + "/" + name) << "x";
  }
  script.Emit(OP_DELETE_FILES, script.Str("C:\\T\\*"));
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(g_interp.errorFlag, 2);
  EXPECT_FALSE(Exists("C:\\T\\c.tmp"));
  EXPECT_TRUE(std::filesystem::exists(HostPath("C:\\T") + "/a.tmp."));
  EXPECT_TRUE(std::filesystem::exists(HostPath("C:\\T") + "/b.tmp "));
}

// A read-only file loses its read-only bit before the deletion is tried,
// and keeps it cleared when the deletion then fails.
TEST_F(FilesTest, DeleteFilesLeavesAFailedReadOnlyFileWritable) {
  Make("C:\\L\\r.tmp");
  MakeReadOnly("C:\\L\\r.tmp");
  Make("C:\\L\\s.tmp");
  std::string dir = HostPath("C:\\L");
  if (!SetImmutable(dir, true)) GTEST_SKIP() << "no immutable flag on " << dir;
  struct Unlock {
    std::string dir;
    ~Unlock() { SetImmutable(dir, false); }
  } unlock{dir};
  script.Emit(OP_DELETE_FILES, script.Str("C:\\L\\*.tmp"));
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(g_interp.errorFlag, 2);
  EXPECT_TRUE(Exists("C:\\L\\r.tmp"));
  EXPECT_TRUE(Exists("C:\\L\\s.tmp"));
  EXPECT_FALSE(ReadOnly("C:\\L\\r.tmp"));
}

// The path of each match is built in a 1024-byte buffer: a match whose full
// path would be longer is cut, cannot be deleted and counts as an error; a
// shorter one in the same directory is deleted.
TEST_F(FilesTest, DeleteFilesCutsAPathPast1023Characters) {
  std::string dir = "C:";
  for (int i = 0; i < 4; ++i) dir += "\\" + std::string(250, 'd');  // 1006 characters
  std::string longName(40, 'n');
  Make(dir + "\\s.tmp");
  Make(dir + "\\" + longName);
  script.Emit(OP_DELETE_FILES, script.Str(dir + "\\*"));
  EXPECT_EQ(Run(), 0u);
  EXPECT_FALSE(Exists(dir + "\\s.tmp"));
  EXPECT_TRUE(Exists(dir + "\\" + longName));
  EXPECT_EQ(g_interp.errorFlag, 1);
  // Nothing ran over into the work buffer after W1.
  EXPECT_EQ(std::string(WorkBuffer(W2)).find('n'), std::string::npos);
}

}  // namespace
}  // namespace qorv
