// qorv run and qorv test over the host backend: the report of a fixture
// that makes every kind of change, the step limit, the starting state and
// case files with their exact diagnostics, and the report's own pieces.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/qorv/support.h"
#include "tests/support/scratch_dir.h"
#include "tools/qorv/run/cases.h"
#include "tools/qorv/run/runner.h"
#include "tools/qorv/run/snapshot.h"
#include "tools/qorv/run/state.h"

namespace qorv::run {
namespace {

// Fixture files live in the source tree under tests/qorv/run, found through QORV_SOURCE_DIR.
std::string Fixture(const std::string& name) { return std::string(QORV_SOURCE_DIR) + "/tests/qorv/run/" + name; }

// Reads the whole file in binary mode, so an expected report is compared byte for byte, line
// endings included.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A scratch directory for files a test writes, removed at the end.
class RunTest : public ::testing::Test {
 protected:
  // Stops the test before any Write or Build when the scratch directory could not be made.
  void SetUp() override { ASSERT_TRUE(scratch_.ok()); }

  // Writes the text into the scratch directory and returns its path; a later write under the same
  // name replaces the file.
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Builds a .qs fixture (or text) over the stand-in stub.
  std::string Build(const std::string& qsText, const std::string& name = "setup.exe") {
    // EXPECT rather than ASSERT, since gtest's ASSERT macros work only in functions returning
    // void; a refused script is still written out.
    qs::Assembly a = testing::Assemble(qsText);
    EXPECT_TRUE(a.ok) << ::testing::PrintToString(testing::Diagnostics(a));
    std::string path = dir_ + "/" + name;
    build::WriteFileBytes(path, testing::Installer(a));
    return path;
  }

  // A file that fails to parse must be refused with a diagnostic that starts
  // with its path and the given "line: error: " text.
  template <typename Parsed, typename Parse>
  void ExpectFaults(const std::vector<std::pair<std::string, std::string>>& rows, Parse parse) {
    // rfind at position 0 is a prefix test, so a row may give only the start of a message, as the
    // TOML syntax rows do with just the line and ': error: '.
    for (const auto& [text, message] : rows) {
      // Every row overwrites the same bad.toml, so each message starts with the same path.
      std::string path = Write("bad.toml", text);
      Parsed parsed;
      std::string error;
      EXPECT_FALSE(parse(path, &parsed, &error)) << text;
      EXPECT_EQ(error.rfind(path + message, 0), 0u) << error;
    }
  }

  // scratch_ is declared before dir_, so it is constructed first and dir_ can take its path.
  testing::ScratchDir scratch_{"qorv-run-test"};
  const std::string dir_ = scratch_.path();
};

TEST_F(RunTest, EveryKindOfChangeIsReportedExactly) {
  RunOptions o;
  // The answer 2 goes to the message box the fixture shows, and the state file sets up the
  // starting registry and files.
  o.installer = Build(Slurp(Fixture("every_change.qs")));
  o.answers = {2};
  std::string error;
  ASSERT_TRUE(ParseStateFile(Fixture("every_change.state.toml"), &o.state, &error)) << error;
  Report r = RunOnHost(o);
  // The expected file holds the formatted report followed by one newline.
  EXPECT_EQ(FormatReport(r) + "\n", Slurp(Fixture("every_change.expected")));
  // The JSON form carries the same report.
  Report back = ReportFromJson(ReportToJson(r));
  EXPECT_TRUE(CompareReports(r, back).empty());
  EXPECT_EQ(back.steps, r.steps);
}

TEST_F(RunTest, StepLimitStopsAnEndlessLoopAndNamesIt) {
  RunOptions o;
  o.installer = Build(Slurp(Fixture("endless.qs")));
  o.maxSteps = 1000;
  Report r = RunOnHost(o);
  // The report names the end as max-steps, counts exactly the limit, and gives the loop's first
  // and last instruction with one formatted line each, each line starting with its index.
  EXPECT_EQ(r.end, "max-steps");
  EXPECT_EQ(r.steps, 1000u);
  EXPECT_EQ(r.loopFirst, 1);
  EXPECT_EQ(r.loopLast, 2);
  ASSERT_EQ(r.loopLines.size(), 2u);
  EXPECT_EQ(r.loopLines[0].rfind("1: ", 0), 0u) << r.loopLines[0];
  // The same script under a limit it does not reach would go on: the limit
  // counts instructions, not loops.
  o.maxSteps = 1001;
  // 1001 steps under a limit of 1001 shows the run stops at the limit itself, not at a loop
  // boundary.
  EXPECT_EQ(RunOnHost(o).steps, 1001u);
}

TEST_F(RunTest, TraceListsEveryInstructionInOrder) {
  RunOptions o;
  o.installer = Build(
      "language 1033\n  caption \"T\"\nsection s\n  calc v0 1 2 add\n  jump over\n  quit\nover:\n  return\n");
  o.trace = true;
  Report r = RunOnHost(o);
  EXPECT_EQ(r.exitCode, 0);
  // Traced: calc is instruction 0, jump 1, quit 2 and return 3. The jump to over skips quit, so
  // the trace holds 0, 1 and 3.
  ASSERT_EQ(r.trace.size(), 3u);  // calc, jump, return: the quit is jumped over
  EXPECT_EQ(r.trace[0].rfind("0: ", 0), 0u);
  EXPECT_EQ(r.trace[1].rfind("1: ", 0), 0u);
  EXPECT_EQ(r.trace[2].rfind("3: ", 0), 0u);
  EXPECT_EQ(r.steps, 3u);
}

TEST_F(RunTest, BoxesTakeScriptedAnswersThenDefaultsOrNone) {
  std::string installer = Build(
      "language 1033\n  caption \"Q\"\nsection s\n"
      "  message-box yes-no \"one\"\n"
      "  message-box yes-no-cancel|default3 \"two\"\n"
      "  message-box retry-cancel|default2 \"three\"\n  return\n");
  struct Row {
    std::vector<int32_t> answers;
    bool useDefault;
    std::vector<int32_t> expected;
  };
  // Rows: scripted answers are used in order. When they run out and useDefault is set, each box
  // takes its style's default button (yes-no-cancel|default3 gives 2, retry-cancel|default2 gives
  // 2, plain yes-no 6); otherwise the answer is 0. An answer is taken as given even when the box
  // has no such button, as 3 on a yes-no box.
  for (const Row& row : std::vector<Row>{{{7, 6, 4}, false, {7, 6, 4}},
                                         {{7}, true, {7, 2, 2}},
                                         {{}, true, {6, 2, 2}},
                                         {{3}, false, {3, 0, 0}}}) {
    RunOptions o;
    o.installer = installer;
    o.answers = row.answers;
    o.answerDefault = row.useDefault;
    Report r = RunOnHost(o);
    ASSERT_EQ(r.boxes.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(r.boxes[i].answer, row.expected[i]) << "box " << i;
    // yes-no-cancel|default3 or-es to 0x203: 0x3 for the button set and 0x200 for the default
    // choice.
    EXPECT_EQ(r.boxes[1].style, 0x203u);
    EXPECT_EQ(r.boxes[0].caption, "Q");
    EXPECT_EQ(r.boxes[2].text, "three");
  }
}

TEST(DefaultButton, EachStyleAndItsDefaultBits) {
  struct Row {
    uint32_t style;
    int32_t button;
  };
  // The low four bits pick the button set, and 0x100 or 0x200 pick its second or third button: 0x2
  // gives 3, 0x102 gives 4, 0x202 gives 5. A default past the set's last button falls back to the
  // first, so 0x201 gives 1 and 0x302 gives 3. Sets 7 and 0xF give 1, and the 0x20 bit does not
  // change the result (0x24 gives 6, like 0x4).
  for (const Row& row : std::vector<Row>{{0x0, 1},   {0x100, 1}, {0x1, 1},   {0x101, 2}, {0x201, 1}, {0x2, 3},
                                         {0x102, 4}, {0x202, 5}, {0x302, 3}, {0x3, 6},   {0x103, 7}, {0x203, 2},
                                         {0x4, 6},   {0x104, 7}, {0x5, 4},   {0x105, 2}, {0x6, 2},   {0x106, 10},
                                         {0x206, 11}, {0x7, 1},  {0xF, 1},   {0x24, 6}})
    EXPECT_EQ(DefaultButton(row.style), row.button) << std::hex << row.style;
}

TEST_F(RunTest, StartStateIsInPlaceBeforeTheFirstInstruction) {
  RunOptions o;
  o.installer = Build(
      "language 1033\n  caption \"T\"\nsection s\n"
      "  reg-read v0 HKLM \"Software\\Pre\" \"Dir\" string\n"
      "  if-exists \"C:\\Pre\\file.txt\" found next\n  quit\n"
      "found:\n  reg-write HKCU \"Software\\Seen\" \"Dir\" \"{v0}\" string\n  return\n");
  std::string error;
  // The state seeds an HKLM value and a file before the first instruction. reg-read finds the
  // value, if-exists finds the file and jumps to found, and the value is then written to HKCU.
  ASSERT_TRUE(ParseStateFile(Write("s.toml", "[[registry]]\nkey = 'HKLM\\Software\\Pre'\nname = 'Dir'\nstring = 'C:\\Pré'\n"
                                             "[[file]]\npath = 'C:\\Pre\\file.txt'\ntext = \"x\"\n"),
                             &o.state, &error))
      << error;
  Snapshot after;
  Report r = RunOnHost(o, &after);
  EXPECT_EQ(r.exitCode, 0);
  ASSERT_EQ(r.valuesWritten.size(), 1u);
  // The written data is the state's text followed by one NUL byte.
  EXPECT_EQ(r.valuesWritten[0].value.data, std::string("C:\\Pré") + '\0');
  // What the state made is not a change of the run.
  EXPECT_TRUE(r.dirsCreated.empty());
  EXPECT_TRUE(r.filesCreated.empty());
  // Snapshot entries are keyed by lower-case path.
  EXPECT_EQ(after.entries.count("c:\\pre\\file.txt"), 1u);
}

TEST_F(RunTest, StateFileFaultsNameTheFileAndLine) {
  ExpectFaults<State>(
      {
           {"[[registry]]\nkey = 'HKCU\\X'\nname = \"v\"\nstring = \"unterminated\n", ":4: error: "},
           {"[[registry]]\nkey = 'HKCU\\X'\nname = \"v\"\ndword = \"7\"\n", ":4: error: 'dword' must be an integer"},
           {"[[registry]]\nkey = 'HKXX\\X'\n", ":2: error: 'key' must start with HKCU, HKLM, HKCR or HKU"},
           {"\n[[file]]\npath = 'D:\\x'\n", ":3: error: 'path' must be a full path on drive C:"},
           {"[[dir]]\npath = 'C:\\x'\nattributes = [\"shiny\"]\n", ":3: error: unknown attribute 'shiny'"},
           {"[[registry]]\nkey = 'HKCU\\X'\nnmae = 'v'\n", ":3: error: unknown key 'nmae' in [[registry]]"},
           {"x = 1\n", ":1: error: unknown key 'x' in the state file"},
       },
      ParseStateFile);
}

TEST_F(RunTest, CaseExpectationsReportEachDifference) {
  std::string cases = Write("c.toml",
                            "installer = 'x.exe'\n"
                            "[[case]]\nname = 'one'\n[case.expect]\nexit_code = 1\nboxes = 1\n"
                            "[[case.expect.registry]]\nkey = 'HKCU\\Software\\T'\nname = 'A'\nstring = 'b'\n"
                            "[[case.expect.registry]]\nkey = 'HKCU\\Software\\T'\nname = 'N'\nabsent = true\n"
                            "[[case.expect.registry]]\nkey = 'HKCU\\Software\\Missing'\n"
                            "[[case.expect.dir]]\npath = 'C:\\T'\nabsent = true\n"
                            "[[case.expect.file]]\npath = 'C:\\T\\f'\n");
  CaseFile f;
  std::string error;
  ASSERT_TRUE(ParseCaseFile(cases, &f, &error)) << error;
  // The installer path is taken relative to the case file's own directory.
  EXPECT_EQ(f.installer, dir_ + "/x.exe");
  ASSERT_EQ(f.cases.size(), 1u);
  RunOptions o = f.cases[0].options;
  // The case's options are kept and only the installer is replaced, by one built here.
  o.installer = Build(
      "language 1033\n  caption \"T\"\nsection s\n  create-dir \"C:\\T\" keep-output\n"
      "  reg-write HKCU \"Software\\T\" \"A\" \"a\" string\n  reg-write HKCU \"Software\\T\" \"N\" 5 dword\n  return\n");
  Snapshot after;
  Report r = RunOnHost(o, &after);
  // Differences come in this order: exit code, registry rows in file order, directories, files,
  // then the box count, even though boxes stands before the registry rows in the file. A registry
  // row with only a key expects the key to exist.
  std::vector<std::string> expected = {
      "exit code 0, expected 1",
      "HKCU\\Software\\T [A]: found REG_SZ \"a\", expected REG_SZ \"b\"",
      "HKCU\\Software\\T [N]: found REG_DWORD 0x00000005 (5), expected it absent",
      "HKCU\\Software\\Missing: the key does not exist",
      "C:\\T: exists, expected no such directory",
      "C:\\T\\f: no such file",
      "0 message boxes shown, expected 1",
  };
  EXPECT_EQ(CheckCase(f.cases[0], r, after), expected);
}

TEST_F(RunTest, CaseFileFaultsNameTheFileAndLine) {
  // The duplicate name is reported at the second [[case]] line, a case without a name at its own
  // header line, and a malformed table header only by its line prefix.
  ExpectFaults<CaseFile>(
      {
           {"[[case]]\nname = 'a'\n[[case]]\nname = 'a'\n", ":3: error: a second case named 'a'"},
           {"[[case]]\nargs = ['x']\n", ":1: error: every case needs a name"},
           {"[[case]]\nname = 'a'\nlang = 70000\n", ":3: error: 'lang' must be a language id"},
           {"[[case]]\nname = 'a'\n[case.expect]\nexit = 0\n", ":4: error: unknown key 'exit' in [case.expect]"},
           {"installer = 'x'\n", ":1: error: the file needs [[case]] tables"},
           {"[[case]\n", ":1: error: "},
       },
      ParseCaseFile);
}

TEST(Diff, EveryKindOfChangeBetweenTwoSnapshots) {
  Snapshot a, b;
  a.AddValue("HKCU\\K", "same", {1, std::string("x\0", 2)});
  a.AddValue("HKCU\\K", "changed", {4, std::string("\1\0\0\0", 4)});
  a.AddValue("HKCU\\K", "gone", {3, "\x01"});
  a.AddKey("HKCU\\Old");
  a.AddEntry("C:\\f.txt", false, 0x20);
  a.AddEntry("C:\\ro.txt", false, 0x20);
  a.AddEntry("C:\\D", true, 0x10);
  b.AddValue("hkcu\\k", "SAME", {1, std::string("x\0", 2)});  // names compare without case
  b.AddValue("HKCU\\K", "changed", {1, std::string("\1\0\0\0", 4)});
  b.AddValue("HKCU\\New", "", {2, std::string("%x%\0", 4)});
  b.AddEntry("C:\\ro.txt", false, 0x21);
  b.AddEntry("C:\\D", true, 0x10);
  b.AddEntry("C:\\D\\E", true, 0x10);
  Report r;
  // Traced: same and SAME differ only in case and count as unchanged. changed keeps its bytes but
  // goes from type 4 to 1. gone and the key Old exist only in a, while New appears only in b
  // through its value. f.txt is missing from b, ro.txt goes from 0x20 to 0x21, and D\E is new.
  Diff(a, b, &r);
  EXPECT_EQ(r.keysCreated, std::vector<std::string>{"HKCU\\New"});
  EXPECT_EQ(r.keysDeleted, std::vector<std::string>{"HKCU\\Old"});
  ASSERT_EQ(r.valuesWritten.size(), 2u);
  EXPECT_EQ(r.valuesWritten[0].name, "changed");  // a type change alone is a write
  EXPECT_EQ(r.valuesWritten[1].key, "HKCU\\New");
  ASSERT_EQ(r.valuesDeleted.size(), 1u);
  EXPECT_EQ(r.valuesDeleted[0].name, "gone");
  EXPECT_EQ(r.filesDeleted, std::vector<std::string>{"C:\\f.txt"});
  EXPECT_EQ(r.dirsCreated, std::vector<std::string>{"C:\\D\\E"});
  ASSERT_EQ(r.attributesChanged.size(), 1u);
  // Without the archive bit, 0x20 to 0x21 is reported as 0 to 1.
  EXPECT_EQ(r.attributesChanged[0].before, 0u);  // the archive bit is left out
  EXPECT_EQ(r.attributesChanged[0].after, 1u);
}

TEST(CompareReports, SaysWhatDiffers) {
  Report a, b;
  a.exitCode = 1;
  a.dirsCreated = {"C:\\X"};
  // Box fields are caption, text, style and answer; the report names style 4 YESNO and counts
  // boxes from 1.
  b.boxes = {{"c", "t", 4, 6}};
  std::vector<std::string> expected = {"exit code 1 in the first, 0 in the second",
                                       "directory created only in the first: C:\\X",
                                       "box 1 only in the second: \"c\": \"t\" style 0x00000004 (YESNO) answer 6"};
  // Differences come as exit code, then directories, then boxes; a report compared with itself
  // gives none.
  EXPECT_EQ(CompareReports(a, b), expected);
  EXPECT_TRUE(CompareReports(a, a).empty());
}

}  // namespace
}  // namespace qorv::run
