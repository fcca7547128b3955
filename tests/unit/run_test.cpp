// The run loop: next-values, sections, invalid instructions, the range checks
// on instruction and variable indices, and the parameter helpers.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "interp/opcodes.h"
#include "interp/run.h"
#include "launcher/startup.h"
#include "payload/loader.h"
#include "tests/support/script_helpers.h"
#include "text/variables.h"

namespace qorv {
namespace {

using build::Arg;
using build::ScriptBuilder;
using testing::Mark;

// Builds a script whose one language has the id under test. Its "Test" and "Invalid" texts are
// what the error boxes and traces in this file show. Variable 24 takes the id, so a case can steer
// the run through that variable.
ScriptBuilder ScriptWithLanguage(uint16_t id) {
  ScriptBuilder s;
  s.AddLanguage(cases::Lang(id, "Test", "Invalid"));
  return s;
}

// Marks stay unanswered unless a test queues answers.
class RunFixture : public testing::ScriptTest {};

using Texts = std::vector<std::string>;

// ---- Next-values ------------------------------------------------------------

struct NextCase {
  const char* name;
  int32_t result;      // what the "src" instruction returns
  int varIndex;        // variable preset before the run, -1 for none
  const char* varText;
  uint16_t languageId; // also the text of variable 24 once the run starts
  // Texts of the message boxes in the order they were shown, as Trace() returns them.
  Texts trace;
  // Run's result: 1 when the run ended on an invalid instruction or an abort, 0 otherwise.
  uint32_t exitCode;
};

class NextValueTest : public RunFixture, public ::testing::WithParamInterface<NextCase> {};

// 0-4: marks "0" to "4"; 5: return; 6: "src" answered OK returns the value
// under test; 7: mark "7"; 8: return. The section starts at 6.
TEST_P(NextValueTest, ContinuesWhereTheValueSays) {
  // The script has 9 instructions, 0 to 8, so any index above 8 is past the end.
  const NextCase& c = GetParam();
  ScriptBuilder s = ScriptWithLanguage(c.languageId);
  for (int i = 0; i < 5; ++i) Mark(s, std::to_string(i));
  s.Emit(OP_RETURN);
  // The box is answered with kIdOk, and that button maps to c.result, which becomes the next-value
  // the run acts on.
  s.Emit(OP_MESSAGE_BOX, 0, s.Str("src"), plat::kIdOk, c.result, 0);
  Mark(s, "7");
  s.Emit(OP_RETURN);
  s.AddSection(6);
  // Variables 0 to 19 keep what they hold when the run starts.
  if (c.varIndex >= 0) std::strcpy(VariableAt(c.varIndex), c.varText);
  // Only one answer is queued: the "src" box is the only one that waits for a button, and the
  // marks are recorded without one.
  AnswerBoxes({plat::kIdOk});
  // Trace of "One": 1 goes to instruction 0, marks "0" to "4" run, and the return at 5 ends the
  // section with exit code 0.
  EXPECT_EQ(Run(s), c.exitCode);
  EXPECT_EQ(Trace(), c.trace);
}

// Rules shown by the cases: 0 continues with the next instruction; n > 0 goes to instruction n -
// 1; -k reads variable k - 1 as decimal or 0x hex, and text that is not a number counts as 0. A
// negative number in the variable ends the section quietly. Any index past 8 shows "Invalid" and
// exits with 1.
INSTANTIATE_TEST_SUITE_P(
    Run, NextValueTest,
    ::testing::Values(
        NextCase{"Zero", 0, -1, "", 1033, {"src", "7"}, 0},
        NextCase{"One", 1, -1, "", 1033, {"src", "0", "1", "2", "3", "4"}, 0},
        NextCase{"Five", 5, -1, "", 1033, {"src", "4"}, 0},
        NextCase{"LastInstruction", 9, -1, "", 1033, {"src"}, 0},
        NextCase{"PastTheEnd", 10, -1, "", 1033, {"src", "Invalid"}, 1},
        NextCase{"FarPastTheEnd", 100000, -1, "", 1033, {"src", "Invalid"}, 1},
        NextCase{"Abort", NEXT_ABORT, -1, "", 1033, {"src"}, 1},
        NextCase{"VariableHoldsFive", -3, 2, "5", 1033, {"src", "4"}, 0},
        NextCase{"VariableHoldsHex", -3, 2, "0x2", 1033, {"src", "1", "2", "3", "4"}, 0},
        NextCase{"VariableEmpty", -3, 2, "", 1033, {"src", "7"}, 0},
        NextCase{"VariableNotANumber", -3, 2, "abc", 1033, {"src", "7"}, 0},
        NextCase{"VariableNegativeEndsRun", -3, 2, "-7", 1033, {"src"}, 0},
        NextCase{"VariableSmallestNumberEndsRun", -3, 2, "-2147483648", 1033, {"src"}, 0},
        // NEXT_ABORT read from a variable is an index like any other: past the end.
        NextCase{"VariableHoldsAbortValue", -3, 2, "2147483647", 1033, {"src", "Invalid"}, 1},
        NextCase{"VariablePastTheEnd", -1, 0, "10", 1033, {"src", "Invalid"}, 1},
        NextCase{"VariableZero", -1, 0, "1", 1033, {"src", "0", "1", "2", "3", "4"}, 0},
        NextCase{"Variable19", -20, 19, "5", 1033, {"src", "4"}, 0},
        // Variable 24 holds the chosen language id, here 2: instruction 1.
        NextCase{"Variable24", -25, -1, "", 2, {"src", "1", "2", "3", "4"}, 0},
        NextCase{"Variable25", -26, -1, "", 1033, {"src", "Invalid"}, 1},
        NextCase{"VariableFarOut", -1000, -1, "", 1033, {"src", "Invalid"}, 1},
        NextCase{"SmallestValue", INT32_MIN, -1, "", 1033, {"src", "Invalid"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Invalid instructions ---------------------------------------------------

class InvalidOpcodeTest : public RunFixture, public ::testing::WithParamInterface<int32_t> {};

// An opcode with no handler shows an error box and sets the abort flag. That flag keeps the later
// section from starting, so "after" and "section 1" never appear.
TEST_P(InvalidOpcodeTest, ShowsSlot14AndStopsEverySection) {
  ScriptBuilder s = testing::MinimalScript();
  Mark(s, "before");
  // All six parameters are nonzero, so a result cannot come from zeroed parameters.
  s.Emit(GetParam(), 1, 2, 3, 4, 5, 6);
  Mark(s, "after");
  s.Emit(OP_RETURN);
  int second = Mark(s, "section 1");
  s.Emit(OP_RETURN);
  s.AddSection(0);
  s.AddSection(second);
  EXPECT_EQ(Run(s), 1u);
  // ASSERT rather than EXPECT, because boxes[1] below is read only if exactly two boxes were
  // shown.
  ASSERT_EQ(Trace(), (Texts{"before", "Invalid"}));
  // boxes[0] is the "before" mark; the second box is the error, with MinimalScript's caption and
  // the error icon.
  EXPECT_EQ(boxes[1].caption, "Test");
  EXPECT_EQ(boxes[1].style, plat::kMbIconError);
  EXPECT_EQ(g_interp.abortFlag, 1);
}

INSTANTIATE_TEST_SUITE_P(Run, InvalidOpcodeTest,
                         ::testing::Values(0, 31, 32, 1000, -1, -30, INT32_MIN, INT32_MAX));

// Slot 14 is the invalid-instruction text and slot 6 its caption. The box must show slot 14 byte
// for byte, not expanded.
TEST_F(RunFixture, InvalidInstructionTextIsTakenAsStored) {
  ScriptBuilder s;
  build::Language lang;
  lang.slots[6] = "Cap";
  lang.slots[14] = "Bad \xDD op";  // 221 would expand variable 0
  s.AddLanguage(lang);
  s.Emit(OP_INVALID);
  s.AddSection(0);
  // Variable 0 gets visible text, so an expansion of the code would change the box text and fail
  // the check.
  std::strcpy(VariableAt(0), "EXPANDED");
  EXPECT_EQ(Run(s), 1u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Bad \xDD op");
  EXPECT_EQ(boxes[0].caption, "Cap");
}

// Run first, so ExecuteInstruction works on a loaded script. A section starting at -1 runs
// nothing, as FirstInstructionTest shows.
TEST_F(RunFixture, ExecuteInstructionDispatchesAndRecordsParameters) {
  ScriptBuilder s = testing::MinimalScript();
  s.AddSection(-1);
  ASSERT_EQ(Run(s), 0u);
  Instruction jump{OP_JUMP, {7, 1, 2, 3, 4, 5}};
  // OP_JUMP hands back its first parameter as the next-value and shows no box.
  EXPECT_EQ(ExecuteInstruction(&jump), 7);
  // Compares pointers: the interpreter keeps the address of the instruction's own parameter array,
  // not a copy.
  EXPECT_EQ(g_interp.params, jump.p);
  EXPECT_TRUE(boxes.empty());
  // OP_RETURN is RunFrom's to handle; handed here it has no handler.
  Instruction ret{OP_RETURN, {}};
  EXPECT_EQ(ExecuteInstruction(&ret), NEXT_ABORT);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Invalid");
}

// ---- Sections ---------------------------------------------------------------

struct SectionsCase {
  const char* name;
  int abortIn;  // section that quits, -1 for none
  Texts trace;
};

class SectionsTest : public RunFixture, public ::testing::WithParamInterface<SectionsCase> {};

// Each section is "s<i>", an optional OP_QUIT, "e<i>", then a return. A quit ends its own section
// at once and leaves later sections unstarted.
TEST_P(SectionsTest, AnAbortStopsEveryLaterSection) {
  const SectionsCase& c = GetParam();
  ScriptBuilder s = testing::MinimalScript();
  for (int i = 0; i < 3; ++i) {
    int first = Mark(s, "s" + std::to_string(i));
    if (i == c.abortIn) s.Emit(OP_QUIT);
    Mark(s, "e" + std::to_string(i));
    s.Emit(OP_RETURN);
    s.AddSection(first);
  }
  EXPECT_EQ(Run(s), c.abortIn >= 0 ? 1u : 0u);
  EXPECT_EQ(Trace(), c.trace);
  EXPECT_EQ(g_interp.abortFlag, c.abortIn >= 0 ? 1 : 0);
  // The section count is what the loader read and is never reduced by an abort.
  EXPECT_EQ(g_interp.sectionCount, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Run, SectionsTest,
    ::testing::Values(SectionsCase{"AllRun", -1, {"s0", "e0", "s1", "e1", "s2", "e2"}},
                      SectionsCase{"AbortInFirst", 0, {"s0"}},
                      SectionsCase{"AbortInSecond", 1, {"s0", "e0", "s1"}},
                      SectionsCase{"AbortInLast", 2, {"s0", "e0", "s1", "e1", "s2"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The abort flag stays set after Run returns. A second RunSections call reports it again without
// showing any box.
TEST_F(RunFixture, RunSectionsReturnsAbortFlagAndStartsNothingOnceSet) {
  ScriptBuilder s = testing::MinimalScript();
  Mark(s, "s0");
  s.Emit(OP_QUIT);
  s.AddSection(0);
  ASSERT_EQ(Run(s), 1u);
  ASSERT_EQ(boxes.size(), 1u);
  // The flag is never reset: a second walk starts no section.
  EXPECT_EQ(RunSections(), 1);
  EXPECT_EQ(boxes.size(), 1u);
}

// No AddSection call, so the section count is 0 and the marked instructions never run.
TEST_F(RunFixture, NoSectionsRunsNothing) {
  ScriptBuilder s = testing::MinimalScript();
  Mark(s, "s0");
  s.Emit(OP_RETURN);
  EXPECT_EQ(Run(s), 0u);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(g_interp.sectionCount, 0);
}

TEST_F(RunFixture, RunSectionsTreatsANegativeCountAsNone) {
  // The loader refuses a negative count; RunSections must not walk one anyway.
  ScriptBuilder s = testing::MinimalScript();
  Mark(s, "s0");
  s.Emit(OP_RETURN);
  s.AddSection(0);
  ASSERT_EQ(Run(s), 0u);
  ASSERT_EQ(boxes.size(), 1u);
  // 0 and the negative counts must all return at once, with no box shown.
  for (int32_t count : {0, -1, INT32_MIN}) {
    g_interp.sectionCount = count;
    EXPECT_EQ(RunSections(), 0) << count;
  }
  EXPECT_EQ(boxes.size(), 1u);
  // Putting the count back shows the interpreter state is still usable and nothing else stopped
  // the walk.
  g_interp.sectionCount = 1;  // the same script still runs
  EXPECT_EQ(RunSections(), 0);
  EXPECT_EQ(boxes.size(), 2u);
}

struct FirstInstructionCase {
  const char* name;
  int32_t first;
  Texts trace;
  uint32_t exitCode;
};

class FirstInstructionTest : public RunFixture,
                             public ::testing::WithParamInterface<FirstInstructionCase> {};

// Section 0 starts at the index under test; section 1 marks "next".
TEST_P(FirstInstructionTest, StartsTheSectionThere) {
  const FirstInstructionCase& c = GetParam();
  ScriptBuilder s = testing::MinimalScript();
  s.Emit(OP_RETURN);         // 0
  Mark(s, "1");              // 1
  s.Emit(OP_RETURN);         // 2
  Mark(s, "next");           // 3
  s.Emit(OP_RETURN);         // 4
  // Cases: 0 is a return, so the section ends at once. A negative start skips the section without
  // error. A start of 5 or more is past the end: it is invalid, and it also stops section 1.
  s.AddSection(c.first);
  s.AddSection(3);
  EXPECT_EQ(Run(s), c.exitCode);
  EXPECT_EQ(Trace(), c.trace);
}

INSTANTIATE_TEST_SUITE_P(
    Run, FirstInstructionTest,
    ::testing::Values(FirstInstructionCase{"Return", 0, {"next"}, 0},
                      FirstInstructionCase{"Code", 1, {"1", "next"}, 0},
                      FirstInstructionCase{"NoCode", -1, {"next"}, 0},
                      FirstInstructionCase{"SmallestNoCode", INT32_MIN, {"next"}, 0},
                      FirstInstructionCase{"PastTheEnd", 5, {"Invalid"}, 1},
                      FirstInstructionCase{"Largest", INT32_MAX, {"Invalid"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A section with no return runs to index 1, which equals the count and is handled as an invalid
// instruction.
TEST_F(RunFixture, RunningOffTheEndIsAnInvalidInstruction) {
  ScriptBuilder s = testing::MinimalScript();
  Mark(s, "last");  // no OP_RETURN after it
  s.AddSection(0);
  EXPECT_EQ(Run(s), 1u);
  EXPECT_EQ(Trace(), (Texts{"last", "Invalid"}));
}

// The header counts 9 instructions but a tenth, a message box, follows
// them, where the string area begins: an index of 9 must never run it.
struct PastCountCase {
  const char* name;
  int32_t opcode;  // instruction 0, or OP_RETURN when the section starts at 9
  int32_t p0;
  int32_t first;
};

class PastCountTest : public RunFixture, public ::testing::WithParamInterface<PastCountCase> {};

TEST_P(PastCountTest, IndexAtTheCountIsInvalid) {
  const PastCountCase& c = GetParam();
  ScriptBuilder s;
  s.AddLanguage(build::Language{});  // no texts: their offsets would be shifted
  constexpr int32_t kShift = 28;     // the tenth instruction now opens the string area
  s.Emit(c.opcode, c.p0);
  while (s.Here() < 9) s.Emit(OP_RETURN);
  // Adding kShift moves the offset past the tenth instruction's own bytes, to where "beyond" lies
  // once those bytes count as string area.
  s.Emit(OP_MESSAGE_BOX, 0, s.Str("beyond") + kShift, 0, 0, 0);
  // The header claims 9 instructions, so index 9, the message box, is outside the script.
  s.instructionCountOverride = 9;
  s.languageTablesOffsetOverride = kShift + 7;  // after "beyond" and its NUL
  s.AddSection(c.first);
  // Variable 0 holds "10", so the FromVariable cases with p0 = -1 resolve to 10, which is index 9,
  // the same as the direct cases.
  std::strcpy(VariableAt(0), "10");
  EXPECT_EQ(Run(s), 1u);
  ASSERT_EQ(boxes.size(), 1u);
  // The language has no texts, so the error box text is empty. "beyond" never showing proves the
  // tenth instruction did not run.
  EXPECT_EQ(boxes[0].text, "");
  EXPECT_EQ(boxes[0].style, plat::kMbIconError);
}

INSTANTIATE_TEST_SUITE_P(Run, PastCountTest,
                         ::testing::Values(PastCountCase{"SectionStart", OP_RETURN, 0, 9},
                                           PastCountCase{"Jump", OP_JUMP, 10, 0},
                                           PastCountCase{"JumpFromVariable", OP_JUMP, -1, 0},
                                           PastCountCase{"Call", OP_CALL, 10, 0},
                                           PastCountCase{"CallFromVariable", OP_CALL, -1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Parameter helpers ------------------------------------------------------

TEST(ParamVariable, NamesOnlyTheTwentyFiveVariables) {
  // The helper returns the variable's own buffer for indices 0 to 24 and null for any index
  // outside them.
  EXPECT_EQ(ParamVariable(0), VariableAt(0));
  EXPECT_EQ(ParamVariable(24), VariableAt(24));
  for (int32_t bad : {25, 26, -1, -25, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(ParamVariable(bad), nullptr) << bad;
  }
}

// A target of zero or more is returned unchanged, NEXT_ABORT included. A target of -k reads
// variable k - 1: -3 reads "0x10", which gives 16. Past variable 24 the result is 0.
TEST_F(RunFixture, ResolveTargetReadsVariablesInRangeOnly) {
  std::strcpy(VariableAt(0), "9");
  std::strcpy(VariableAt(2), "0x10");
  std::strcpy(VariableAt(24), "-4");
  EXPECT_EQ(ResolveTarget(0), 0);
  EXPECT_EQ(ResolveTarget(5), 5);
  EXPECT_EQ(ResolveTarget(NEXT_ABORT), NEXT_ABORT);
  EXPECT_EQ(ResolveTarget(-1), 9);
  EXPECT_EQ(ResolveTarget(-3), 16);
  EXPECT_EQ(ResolveTarget(-25), -4);
  EXPECT_EQ(ResolveTarget(-26), 0);
  EXPECT_EQ(ResolveTarget(INT32_MIN), 0);
}

// Each text ends in the 0xDD code, which expands to variable 0, here "!". So "p3" followed by 0xDD
// becomes "p3!".
TEST_F(RunFixture, ExpandParamPicksParameterAndWorkBuffer) {
  ScriptBuilder s = testing::MinimalScript();
  std::vector<int32_t> offsets;
  for (int k = 0; k < 6; ++k) offsets.push_back(s.Str("p" + std::to_string(k) + "\xDD"));
  s.AddSection(-1);
  ASSERT_EQ(Run(s), 0u);
  std::strcpy(VariableAt(0), "!");
  int32_t params[6];
  for (int k = 0; k < 6; ++k) params[k] = offsets[k];
  // params points at this local array, which covers the six slots ExpandParam and ParamNumber read
  // in this test.
  g_interp.params = params;
  struct {
    int param;
    WorkBufferName buffer;
    const char* text;
  } cases[] = {{0, W0, "p0!"}, {1, W3, "p1!"}, {0, W2, "p0!"},
               {5, W1, "p5!"}, {4, W3, "p4!"}, {2, W0, "p2!"}};
  for (const auto& c : cases) {
    char* out = ExpandParam(c.param, c.buffer);
    EXPECT_EQ(out, WorkBuffer(c.buffer)) << c.param << " into W" << c.buffer;
    EXPECT_STREQ(out, c.text) << c.param << " into W" << c.buffer;
  }
}

TEST_F(RunFixture, ExpandParamCutsTo1023AndParamNumberDoesNot) {
  ScriptBuilder s = testing::MinimalScript();
  // 1024 bytes: cut to 1023 the number would lose its last digit.
  std::string hex = "0x" + std::string(1020, '0') + "1F";
  ASSERT_EQ(hex.size(), 1024u);
  int32_t params[6] = {s.Str(hex), s.Str(std::string(1500, 'a')), -1, s.Str("abc"),
                       s.Str("-12"), s.Str("017")};
  s.AddSection(-1);
  ASSERT_EQ(Run(s), 0u);
  g_interp.params = params;
  // The 1500-character text fills the work buffer only up to 1023 characters.
  EXPECT_EQ(std::strlen(ExpandParam(1, W1)), 1023u);
  // All 1024 characters are parsed: 0x…1F gives 31 only if the last digit survives.
  EXPECT_EQ(ParamNumber(0), 31);
  EXPECT_EQ(ParamNumber(2), 0);  // negative offset: the empty text
  EXPECT_EQ(ParamNumber(3), 0);
  EXPECT_EQ(ParamNumber(4), -12);
  // A leading 0 reads as octal: "017" is 15.
  EXPECT_EQ(ParamNumber(5), 15);
}

TEST_F(RunFixture, ParamNumberExpandsCodes) {
  ScriptBuilder s = testing::MinimalScript();
  int32_t params[6] = {s.Str("\xDE"), s.Str("1\xDE"), 0, 0, 0, 0};  // 222: variable 1
  s.AddSection(-1);
  ASSERT_EQ(Run(s), 0u);
  std::strcpy(VariableAt(1), "42");
  g_interp.params = params;
  EXPECT_EQ(ParamNumber(0), 42);
  // Codes are expanded before parsing: "1" followed by variable 1's "42" reads as 142.
  EXPECT_EQ(ParamNumber(1), 142);
}

// ---- Call depth ---------------------------------------------------------------

class CallDepthTest : public RunFixture, public ::testing::WithParamInterface<int> {};

// Each pair is "call the next pair; return", so n pairs nest n runs; the
// innermost marks "deep".
TEST_P(CallDepthTest, NestsUpToTheLimit) {
  int n = GetParam();
  ScriptBuilder s = testing::MinimalScript();
  for (int i = 0; i < n; ++i) {
    // Instruction 2i calls value 2i + 3, which is instruction 2i + 2, the next pair. With n = 1,
    // the call at 0 reaches instruction 2, the "deep" mark.
    s.Emit(OP_CALL, 2 * i + 3);
    s.Emit(OP_RETURN);
  }
  Mark(s, "deep");
  s.Emit(OP_RETURN);
  s.AddSection(0);
  // At most kMaxCallDepth nested calls succeed; one more turns into an invalid instruction.
  bool fits = n <= kMaxCallDepth;
  EXPECT_EQ(Run(s), fits ? 0u : 1u);
  EXPECT_EQ(Trace(), fits ? Texts{"deep"} : Texts{"Invalid"});
  // Depth falls back to 0 even when the run fails, so every nested run gave its level back.
  EXPECT_EQ(g_interp.callDepth, 0);
}

// Cases just below, at and just above the limit, plus a depth far above it.
INSTANTIATE_TEST_SUITE_P(Run, CallDepthTest,
                         ::testing::Values(1, kMaxCallDepth - 1, kMaxCallDepth,
                                           kMaxCallDepth + 1, 3 * kMaxCallDepth));

TEST_F(RunFixture, EndlessRecursionStopsAsInvalidInstruction) {
  ScriptBuilder s = testing::MinimalScript();
  // Value 1 is instruction 0, so each call starts the same call again until the depth limit stops
  // it.
  s.Emit(OP_CALL, 1);  // calls itself
  s.Emit(OP_RETURN);
  int next = Mark(s, "section 1");
  s.Emit(OP_RETURN);
  s.AddSection(0);
  s.AddSection(next);
  EXPECT_EQ(Run(s), 1u);
  // Only the error box appears. Section 1 never starts because the failure also sets the abort
  // flag.
  EXPECT_EQ(Trace(), (Texts{"Invalid"}));
  EXPECT_EQ(g_interp.callDepth, 0);
}

}  // namespace
}  // namespace qorv
