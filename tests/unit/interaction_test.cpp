// Message boxes and their branches, pauses, the all-users switch, and the
// detail and window instructions of a program without a window.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "interp/interaction.h"
#include "interp/opcodes.h"
#include "interp/run.h"
#include "platform/platform.h"
#include "tests/support/host_records.h"
#include "tests/support/script_helpers.h"
#include "text/folders.h"
#include "text/variables.h"

namespace qorv {
namespace {

using build::Arg;
using build::ScriptBuilder;
using testing::Mark;
using testing::MarkAndReturn;
using cases::StrOrNone;
using Texts = std::vector<std::string>;

// This fixture replaces ScriptTest::Run so that every run gets a queue of box answers.
class InteractionFixture : public testing::ScriptTest {
 protected:
  // Every box after the given answers is answered OK.
  uint32_t Run(const ScriptBuilder& s, std::vector<int32_t> answers = {}) {
    // Thirty-two OK answers are appended after the given ones. For example, Run(s, {0}) answers
    // the first box 0 and the next thirty-two with OK, so tests only list the answers that matter.
    answers.resize(answers.size() + 32, plat::kIdOk);
    AnswerBoxes(answers);
    return ScriptTest::Run(s);
  }
};

// ---- OP_SLEEP -----------------------------------------------------------------

struct SleepCase {
  const char* name;
  // StrOrNone turns a null text into a negative string offset.
  const char* text;  // null: negative offset
  uint64_t milliseconds;
};

class SleepTest : public InteractionFixture, public ::testing::WithParamInterface<SleepCase> {};

TEST_P(SleepTest, PausesAtLeastOneMillisecond) {
  const SleepCase& c = GetParam();
  ScriptBuilder s = testing::MinimalScript();
  s.Emit(OP_SLEEP, StrOrNone(s, c.text));
  Mark(s, "after");
  s.Emit(OP_RETURN);
  s.AddSection(0);
  // Variable 0 holds "7" so that the "\xDD" case expands to a number.
  std::strcpy(VariableAt(0), "7");
  EXPECT_EQ(Run(s), 0u);
  // SleptMilliseconds is the host's running total, so this checks the single pause of this case.
  EXPECT_EQ(host::SleptMilliseconds(), c.milliseconds);
  EXPECT_EQ(Trace(), (Texts{"after"}));
  EXPECT_EQ(g_interp.errorFlag, 0);
}

// Zero, negative, empty, missing and non-numeric texts all pause 1 millisecond. "0x10" is read as
// hexadecimal 16, and "\xDD" expands to variable 0's "7".
INSTANTIATE_TEST_SUITE_P(
    Interaction, SleepTest,
    ::testing::Values(SleepCase{"Zero", "0", 1}, SleepCase{"Negative", "-5", 1},
                      SleepCase{"Smallest", "-2147483648", 1}, SleepCase{"Empty", "", 1},
                      SleepCase{"NoText", nullptr, 1}, SleepCase{"Word", "word", 1},
                      SleepCase{"One", "1", 1}, SleepCase{"Hex", "0x10", 16},
                      SleepCase{"Decimal", "250", 250}, SleepCase{"Variable", "\xDD", 7},
                      SleepCase{"Largest", "2147483647", 2147483647}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InteractionFixture, EverySleepPauses) {
  ScriptBuilder s = testing::MinimalScript();
  s.Emit(OP_SLEEP, s.Str("20"));
  s.Emit(OP_SLEEP, s.Str("0"));
  s.Emit(OP_SLEEP, s.Str("300"));
  s.Emit(OP_RETURN);
  s.AddSection(0);
  EXPECT_EQ(Run(s), 0u);
  // The three pauses add up to 20 + 1 + 300 = 321, because the "0" sleep is raised to one
  // millisecond.
  EXPECT_EQ(host::SleptMilliseconds(), 321u);
}

// ---- OP_ALL_USERS -------------------------------------------------------------

struct AllUsersCase {
  std::vector<int32_t> values;
  uint8_t flag;
};

class AllUsersTest : public InteractionFixture,
                     public ::testing::WithParamInterface<AllUsersCase> {};

// Each value in the list is emitted in turn, and the flag keeps the low eight bits of the last
// one. No box is shown.
TEST_P(AllUsersTest, KeepsTheLowEightBits) {
  ScriptBuilder s = testing::MinimalScript();
  for (int32_t v : GetParam().values) s.Emit(OP_ALL_USERS, v);
  s.Emit(OP_RETURN);
  s.AddSection(0);
  EXPECT_EQ(Run(s), 0u);
  EXPECT_EQ(g_allUsersFlag, GetParam().flag);
  EXPECT_TRUE(boxes.empty());
}

// 256 and 0x1FF keep 0 and 0xFF, and -1 keeps 0xFF. In {1, 256} the later value wins and the flag
// is cleared.
INSTANTIATE_TEST_SUITE_P(Interaction, AllUsersTest,
                         ::testing::Values(AllUsersCase{{1}, 1}, AllUsersCase{{256}, 0},
                                           AllUsersCase{{0x1FF}, 0xFF}, AllUsersCase{{0x102}, 2},
                                           AllUsersCase{{-1}, 0xFF}, AllUsersCase{{1, 256}, 0},
                                           AllUsersCase{{0, 3}, 3}));

TEST_F(InteractionFixture, AllUsersChoosesTheFoldersOfLaterExpansions) {
  const char* shellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  struct {
    uint32_t root;
    const char* name;
    const char* folder;
  } values[] = {{plat::kHkeyLocalMachine, "Common Desktop", "C:\\AllDesk"},
                {plat::kHkeyCurrentUser, "Desktop", "C:\\MyDesk"}};
  // The common desktop is preset under HKLM and the user's desktop under HKCU, so each expansion
  // of the desktop folder shows which one the flag selected.
  for (const auto& v : values) cases::PresetText(v.root, shellFolders, v.name, v.folder);
  ScriptBuilder s = testing::MinimalScript();
  Mark(s, "\xF9");  // 249: the desktop folder
  s.Emit(OP_ALL_USERS, 1);
  Mark(s, "\xF9");
  s.Emit(OP_RETURN);
  int second = Mark(s, "\xF9");  // the flag holds into later sections
  s.Emit(OP_ALL_USERS, 256);
  Mark(s, "\xF9");
  s.Emit(OP_RETURN);
  s.AddSection(0);
  s.AddSection(second);
  EXPECT_EQ(Run(s), 0u);
  // The first section moves from the user's folder to the common one after the switch. The second
  // section still starts with the common folder, and after 256 (low byte 0) it is back to the
  // user's.
  EXPECT_EQ(Trace(), (Texts{"C:\\MyDesk", "C:\\AllDesk", "C:\\AllDesk", "C:\\MyDesk"}));
}

// ---- OP_DETAIL_TEXT and the window instructions ---------------------------------

struct DetailCase {
  const char* name;
  // p1 of each OP_DETAIL_TEXT, in order; 0 means "keep the line".
  std::vector<int32_t> options;  // p1 of each OP_DETAIL_TEXT in turn
  uint32_t detailOptions;
  const char* w3;  // what the last one left in W3
};

class DetailTextTest : public InteractionFixture,
                       public ::testing::WithParamInterface<DetailCase> {};

TEST_P(DetailTextTest, RecordsOptionsOrDiscardsTheLine) {
  const DetailCase& c = GetParam();
  ScriptBuilder s = testing::MinimalScript();
  for (int32_t options : c.options) s.Emit(OP_DETAIL_TEXT, s.Str("line \xDD"), options);
  s.Emit(OP_RETURN);
  s.AddSection(0);
  // Variable 0 holds "one" so the kept line reads "line one".
  std::strcpy(VariableAt(0), "one");
  EXPECT_EQ(Run(s), 0u);
  EXPECT_EQ(g_interaction.detailOptions, c.detailOptions);
  EXPECT_STREQ(WorkBuffer(W3), c.w3);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(g_interp.errorFlag, 0);
}

// p1 0 expands the line into W3 and leaves detailOptions at 3, the value a run starts with. A
// nonzero p1 is stored whole as the options and leaves W3 empty. A later 0 keeps the earlier
// options and still records the line.
INSTANTIATE_TEST_SUITE_P(
    Interaction, DetailTextTest,
    ::testing::Values(DetailCase{"LineOnly", {0}, 3, "line one"},
                      DetailCase{"Options", {2}, 2, ""},
                      DetailCase{"AllBits", {-1}, 0xFFFFFFFFu, ""},
                      DetailCase{"OptionsThenLine", {2, 0}, 2, "line one"}),
    [](const auto& info) { return std::string(info.param.name); });

// The test parameter is the opcode under test, not a parameter value.
class WindowOpTest : public InteractionFixture, public ::testing::WithParamInterface<int32_t> {};

TEST_P(WindowOpTest, ChangesNothingWhateverTheParameters) {
  ScriptBuilder s = testing::MinimalScript();
  s.optionByte = 1;
  // Each window opcode is emitted five times, every time with all six parameters set to the same
  // value, NEXT_ABORT included. None of them may jump, set the error flag, or change the window
  // flag (1, from the option byte), the detail options or the all-users flag.
  for (int32_t p : {0, 1, -1, INT32_MIN, NEXT_ABORT}) s.Emit(GetParam(), p, p, p, p, p, p);
  Mark(s, "after");
  s.Emit(OP_RETURN);
  s.AddSection(0);
  EXPECT_EQ(Run(s), 0u);
  EXPECT_EQ(Trace(), (Texts{"after"}));
  EXPECT_EQ(g_interp.errorFlag, 0);
  EXPECT_EQ(g_interaction.windowFlag, 1);
  EXPECT_EQ(g_interaction.detailOptions, 3u);
  EXPECT_EQ(g_allUsersFlag, 0);
}

INSTANTIATE_TEST_SUITE_P(Interaction, WindowOpTest,
                         ::testing::Values(OP_HIDE_WINDOW, OP_BRING_TO_FRONT, OP_SHOW_DETAILS));

// Only the low byte of p0 is kept: 0x1234 gives 0x34 and 0x100 gives 0. NEXT_ABORT is stored like
// any number rather than ending the run, since "after" is still reached.
TEST_F(InteractionFixture, SetWindowFlagKeepsTheLowEightBits) {
  struct {
    int32_t p0;
    uint8_t flag;
  } cases[] = {{0, 0}, {1, 1}, {0x1234, 0x34}, {0x100, 0}, {-1, 0xFF}, {NEXT_ABORT, 0xFF}};
  for (const auto& c : cases) {
    ResetRuntime();
    // Marks are message boxes, so boxes must be emptied with the runtime for each case's Trace to
    // start empty.
    boxes.clear();
    ScriptBuilder s = testing::MinimalScript();
    s.optionByte = 1;
    s.Emit(OP_SET_WINDOW_FLAG, c.p0);
    Mark(s, "after");
    s.Emit(OP_RETURN);
    s.AddSection(0);
    EXPECT_EQ(Run(s), 0u) << c.p0;
    EXPECT_EQ(g_interaction.windowFlag, c.flag) << c.p0;
    EXPECT_EQ(Trace(), (Texts{"after"})) << c.p0;
  }
}

// ---- OP_MESSAGE_BOX -----------------------------------------------------------

constexpr uint32_t kStyleYesNoQuestion = 0x24;  // MB_YESNO | MB_ICONQUESTION

// Packs two button ids into one p2. For example, Halves(kIdYes, kIdNo) puts the Yes id in bits
// 0-15 and the No id in bits 16-31. low is not masked, so it must fit in 16 bits.
int32_t Halves(uint32_t low, uint32_t high) { return static_cast<int32_t>(low | (high << 16)); }

struct BoxCase {
  const char* name;
  uint32_t style;
  int32_t buttons;  // p2
  int32_t answer;
  const char* branch;  // "low" (p3), "high" (p4) or "next"
  int32_t errorFlag;
};

class MessageBoxTest : public InteractionFixture, public ::testing::WithParamInterface<BoxCase> {};

//  0: the box under test, p3 -> "low", p4 -> "high"; 1: "next"; each mark returns.
TEST_P(MessageBoxTest, BranchesOnTheButton) {
  const BoxCase& c = GetParam();
  ScriptBuilder s = testing::MinimalScript();
  int low = s.NewLabel(), high = s.NewLabel(), next = s.NewLabel();
  // The style goes in p0 and the text in p1. p2 holds the two button ids, and p3 and p4 take the
  // labels reached when the answer matches the low or the high half.
  s.Emit(OP_MESSAGE_BOX, static_cast<int32_t>(c.style), s.Str("Install \xDD?"), c.buttons,
         Arg::To(low), Arg::To(high));
  MarkAndReturn(s, next, "next");
  MarkAndReturn(s, low, "low");
  MarkAndReturn(s, high, "high");
  s.AddSection(0);
  std::strcpy(VariableAt(0), "Tool");
  EXPECT_EQ(Run(s, {c.answer}), 0u);
  // Two boxes are recorded: the box under test and the mark of the branch it took.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Install Tool?");
  EXPECT_EQ(boxes[0].caption, "Test");
  EXPECT_EQ(boxes[0].style, c.style);
  EXPECT_EQ(boxes[1].text, c.branch);
  EXPECT_EQ(g_interp.errorFlag, c.errorFlag);
}

// The answer is matched against the low half first, then the high half; no match continues with
// the next instruction. SameButtonTwice takes p3 because the low half is checked first. The high
// half is compared as a signed 16-bit value: 0xFFFF matches -1, not 65535. The low half is
// compared unsigned. The style bits reach the box unchanged.
INSTANTIATE_TEST_SUITE_P(
    Interaction, MessageBoxTest,
    ::testing::Values(
        BoxCase{"Yes", kStyleYesNoQuestion, Halves(plat::kIdYes, plat::kIdNo), plat::kIdYes, "low", 0},
        BoxCase{"No", kStyleYesNoQuestion, Halves(plat::kIdYes, plat::kIdNo), plat::kIdNo, "high", 0},
        BoxCase{"OtherButton", 0x3, Halves(plat::kIdYes, plat::kIdNo), plat::kIdCancel, "next", 0},
        BoxCase{"NoButtonsNamed", kStyleYesNoQuestion, 0, plat::kIdYes, "next", 0},
        BoxCase{"NoButtonsNamedOk", 0, 0, plat::kIdOk, "next", 0},
        BoxCase{"SameButtonTwice", kStyleYesNoQuestion, Halves(plat::kIdYes, plat::kIdYes),
                plat::kIdYes, "low", 0},
        // A box that cannot be shown counts as an error, even when p2 names 0.
        BoxCase{"NotShown", kStyleYesNoQuestion, Halves(plat::kIdYes, plat::kIdNo), 0, "next", 1},
        BoxCase{"NotShownZeroNamed", 0, 0, 0, "next", 1},
        // The high half is signed, the low half is not.
        BoxCase{"HighHalfMinusOne", 0, Halves(plat::kIdOk, 0xFFFF), -1, "high", 0},
        BoxCase{"HighHalfIsNot65535", 0, Halves(plat::kIdOk, 0xFFFF), 0xFFFF, "next", 0},
        BoxCase{"HighHalfSmallest", 0, Halves(plat::kIdOk, 0x8000), -32768, "high", 0},
        BoxCase{"HighHalfIsNot32768", 0, Halves(plat::kIdOk, 0x8000), 32768, "next", 0},
        BoxCase{"LowHalf65535", 0, Halves(0xFFFF, plat::kIdOk), 0xFFFF, "low", 0},
        BoxCase{"LowHalfIsNotMinusOne", 0, Halves(0xFFFF, plat::kIdOk), -1, "next", 0},
        BoxCase{"StyleBitsPassedOn", 0x00041124u, Halves(plat::kIdYes, plat::kIdNo), plat::kIdNo,
                "high", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The box sits at instruction 0 and the marks at 1 and 2. A target is one more than the index it
// names: p3 3 jumps to mark "2". -1 takes the target from variable 0, so "2" lands on mark "1". A
// negative number there ends the run, and 0 simply continues.
TEST_F(InteractionFixture, MessageBoxTargetsAreNextValues) {
  struct {
    int32_t p3;
    const char* var0;
    Texts trace;
  } cases[] = {{3, "", {"ask", "2"}},     // instruction 2
               {-1, "2", {"ask", "1", "2"}},  // from variable 0
               {-1, "-4", {"ask"}},       // a negative number ends the run
               {0, "", {"ask", "1", "2"}}};
  for (const auto& c : cases) {
    ResetRuntime();
    boxes.clear();
    ScriptBuilder s = testing::MinimalScript();
    s.Emit(OP_MESSAGE_BOX, plat::kMbYesNo, s.Str("ask"), plat::kIdYes, c.p3, 0);
    Mark(s, "1");
    Mark(s, "2");
    s.Emit(OP_RETURN);
    s.AddSection(0);
    std::strcpy(VariableAt(0), c.var0);
    EXPECT_EQ(Run(s, {plat::kIdYes}), 0u) << c.p3;
    EXPECT_EQ(Trace(), c.trace) << c.p3;
  }
}

TEST_F(InteractionFixture, MessageBoxTextIsCutTo1023Characters) {
  ScriptBuilder s = testing::MinimalScript();
  // A 1500-character text is cut to 1023 characters in the shown box.
  s.Emit(OP_MESSAGE_BOX, 0, s.Str(std::string(1500, 'm')), 0, 0, 0);
  s.Emit(OP_RETURN);
  s.AddSection(0);
  EXPECT_EQ(Run(s), 0u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, std::string(1023, 'm'));
}

TEST_F(InteractionFixture, UnshownBoxesAddUp) {
  ScriptBuilder s = testing::MinimalScript();
  for (int i = 0; i < 3; ++i) Mark(s, "box");
  s.Emit(OP_RETURN);
  s.AddSection(0);
  // The first and third boxes are answered 0 (not shown). The error flag therefore counts up to 2
  // instead of only being set to 1.
  EXPECT_EQ(Run(s, {0, plat::kIdOk, 0}), 0u);
  EXPECT_EQ(boxes.size(), 3u);
  EXPECT_EQ(g_interp.errorFlag, 2);
}

}  // namespace
}  // namespace qorv
