// Jumps, calls, abort and quit, and the branches on ErrorFlag, text equality
// and integer order.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "interp/opcodes.h"
#include "interp/run.h"
#include "tests/support/script_helpers.h"
#include "text/variables.h"

namespace qorv {
namespace {

using build::Arg;
using build::ScriptBuilder;
using testing::Mark;
using testing::MarkAndReturn;
using testing::StrOrNone;
using Texts = std::vector<std::string>;

// Every mark is answered OK, so marks leave ErrorFlag alone.
class FlowFixture : public testing::ScriptTest {
 protected:
  uint32_t Run(const ScriptBuilder& s) {
    AnswerBoxes(std::vector<int32_t>(64, plat::kIdOk));
    return ScriptTest::Run(s);
  }
};

// ---- OP_JUMP, OP_ABORT, OP_QUIT -----------------------------------------------

struct StopCase {
  const char* name;
  int32_t opcode;
  int32_t p0;
  Texts trace;
  uint32_t exitCode;
};

class StopTest : public FlowFixture, public ::testing::WithParamInterface<StopCase> {};

// 0: "a"; 1: the instruction; 2: "b"; 3: "c"; 4: return; section 1: "s1".
TEST_P(StopTest, GoesOnOrStopsTheScript) {
  const StopCase& c = GetParam();
  ScriptBuilder s = testing::MinimalScript();
  Mark(s, "a");
  s.Emit(c.opcode, c.p0);
  Mark(s, "b");
  Mark(s, "c");
  s.Emit(OP_RETURN);
  int second = Mark(s, "s1");
  s.Emit(OP_RETURN);
  s.AddSection(0);
  s.AddSection(second);
  EXPECT_EQ(Run(s), c.exitCode);
  EXPECT_EQ(Trace(), c.trace);
}

INSTANTIATE_TEST_SUITE_P(
    Flow, StopTest,
    ::testing::Values(StopCase{"JumpZeroDoesNothing", OP_JUMP, 0, {"a", "b", "c", "s1"}, 0},
                      StopCase{"JumpPastOne", OP_JUMP, 4, {"a", "c", "s1"}, 0},
                      StopCase{"JumpToAbort", OP_JUMP, NEXT_ABORT, {"a"}, 1},
                      StopCase{"JumpNegativeVariable", OP_JUMP, -1, {"a", "b", "c", "s1"}, 0},
                      StopCase{"Quit", OP_QUIT, 0, {"a"}, 1},
                      StopCase{"QuitIgnoresParameters", OP_QUIT, 4, {"a"}, 1},
                      StopCase{"Abort", OP_ABORT, -1, {"a"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlowFixture, AbortExpandsItsDetailLineAndShowsNothing) {
  ScriptBuilder s = testing::MinimalScript();
  s.Emit(OP_ABORT, s.Str("stopped in \xDD"));
  s.AddSection(0);
  std::strcpy(VariableAt(0), "setup");
  EXPECT_EQ(Run(s), 1u);
  EXPECT_TRUE(boxes.empty());
  EXPECT_STREQ(WorkBuffer(W0), "stopped in setup");
}

// ---- OP_CALL ----------------------------------------------------------------

struct CallCase {
  const char* name;
  int32_t p0;
  const char* var0;        // text of variable 0 at the start, null: untouched
  bool abortAt8;
  Texts trace;
  uint32_t exitCode;
};

class CallTest : public FlowFixture, public ::testing::WithParamInterface<CallCase> {};

//  0: call p0       3: "3"     6: "6"          10: "s1" (section 1)
//  1: "after"       4: "4"     7: "7"          11: return
//  2: return        5: return  8: "8" / abort
//                              9: return
TEST_P(CallTest, RunsTheCalledStretchThenGoesOn) {
  const CallCase& c = GetParam();
  ScriptBuilder s = testing::MinimalScript();
  s.Emit(OP_CALL, c.p0);
  Mark(s, "after");
  s.Emit(OP_RETURN);
  Mark(s, "3");
  Mark(s, "4");
  s.Emit(OP_RETURN);
  Mark(s, "6");
  Mark(s, "7");
  if (c.abortAt8) {
    s.Emit(OP_ABORT, s.Str("x"));
  } else {
    Mark(s, "8");
  }
  s.Emit(OP_RETURN);
  int second = Mark(s, "s1");
  s.Emit(OP_RETURN);
  s.AddSection(0);
  s.AddSection(second);
  if (c.var0) std::strcpy(VariableAt(0), c.var0);
  EXPECT_EQ(Run(s), c.exitCode);
  EXPECT_EQ(Trace(), c.trace);
  EXPECT_EQ(g_interp.callDepth, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Flow, CallTest,
    ::testing::Values(
        CallCase{"ZeroRunsNothing", 0, nullptr, false, {"after", "s1"}, 0},
        CallCase{"Eight", 8, nullptr, false, {"7", "8", "after", "s1"}, 0},
        CallCase{"EightAborts", 8, nullptr, true, {"7"}, 1},
        // The nested run is not confined: it returns wherever it meets OP_RETURN.
        CallCase{"IntoTheCaller", 2, nullptr, false, {"after", "after", "s1"}, 0},
        CallCase{"OntoReturn", 3, nullptr, false, {"after", "s1"}, 0},
        CallCase{"LastInstruction", 12, nullptr, false, {"after", "s1"}, 0},
        CallCase{"PastTheEnd", 13, nullptr, false, {"Invalid"}, 1},
        CallCase{"AbortValue", NEXT_ABORT, nullptr, false, {"Invalid"}, 1},
        CallCase{"VariableFive", -1, "5", false, {"4", "after", "s1"}, 0},
        CallCase{"VariableEmpty", -1, "", false, {"after", "s1"}, 0},
        CallCase{"VariableZero", -1, "0", false, {"after", "s1"}, 0},
        CallCase{"VariableNegative", -1, "-3", false, {"after", "s1"}, 0},
        CallCase{"VariableSmallest", -1, "-2147483648", false, {"after", "s1"}, 0},
        CallCase{"VariableAbortValue", -1, "2147483647", false, {"Invalid"}, 1},
        CallCase{"Variable25", -26, nullptr, false, {"Invalid"}, 1},
        CallCase{"SmallestValue", INT32_MIN, nullptr, false, {"Invalid"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlowFixture, CallSharesErrorFlagWithTheCaller) {
  ScriptBuilder s = testing::MinimalScript();
  int callee = s.NewLabel(), err = s.NewLabel(), ok = s.NewLabel();
  s.Emit(OP_CALL, Arg::To(callee));
  s.Emit(OP_IF_ERROR, Arg::To(err), Arg::To(ok), 0);
  s.Bind(callee);
  s.Emit(OP_MESSAGE_BOX, 0, s.Str("unanswered"), 0, 0, 0);
  s.Emit(OP_RETURN);
  MarkAndReturn(s, err, "err");
  MarkAndReturn(s, ok, "ok");
  s.AddSection(0);
  AnswerBoxes({0, plat::kIdOk});  // the callee's box is not shown: ErrorFlag 1
  EXPECT_EQ(RunInstaller(build::BuildInstaller(build::FakeStub(), s)), 0u);
  EXPECT_EQ(Trace(), (Texts{"unanswered", "err"}));
  EXPECT_EQ(g_interp.errorFlag, 0);
}

// ---- OP_IF_ERROR ----------------------------------------------------------------

struct IfErrorCase {
  int32_t before;
  int32_t p2;
  const char* branch;
};

class IfErrorTest : public FlowFixture, public ::testing::WithParamInterface<IfErrorCase> {};

TEST_P(IfErrorTest, BranchesOnTheOldValueAndReplacesIt) {
  const IfErrorCase& c = GetParam();
  ScriptBuilder s = testing::MinimalScript();
  int err = s.NewLabel(), ok = s.NewLabel();
  s.Emit(OP_IF_ERROR, 0, 0, c.before);  // only sets ErrorFlag
  s.Emit(OP_IF_ERROR, Arg::To(err), Arg::To(ok), c.p2);
  Mark(s, "fell through");
  MarkAndReturn(s, err, "err");
  MarkAndReturn(s, ok, "ok");
  s.AddSection(0);
  EXPECT_EQ(Run(s), 0u);
  EXPECT_EQ(Trace(), (Texts{c.branch}));
  EXPECT_EQ(g_interp.errorFlag, c.p2);
}

INSTANTIATE_TEST_SUITE_P(Flow, IfErrorTest,
                         ::testing::Values(IfErrorCase{3, 0, "err"}, IfErrorCase{0, 0, "ok"},
                                           IfErrorCase{-1, 0, "err"}, IfErrorCase{INT32_MIN, 5, "err"},
                                           IfErrorCase{1, 1, "err"}, IfErrorCase{0, 1, "ok"},
                                           IfErrorCase{0, -7, "ok"}));

TEST_F(FlowFixture, IfErrorTakenAgainFollowsTheValueItLeft) {
  // ErrorFlag 3; p0 = 10, p1 = 20, p2 = 0: first to instruction 9, which
  // jumps back, then to instruction 19.
  ScriptBuilder s = testing::MinimalScript();
  s.Emit(OP_IF_ERROR, 0, 0, 3);  // 0
  s.Emit(OP_IF_ERROR, 10, 20, 0);  // 1
  while (s.Here() < 9) Mark(s, "skipped");
  Mark(s, "9");  // 9
  s.Emit(OP_JUMP, 2);  // 10: back to 1
  while (s.Here() < 19) Mark(s, "skipped");
  Mark(s, "19");  // 19
  s.Emit(OP_RETURN);
  s.AddSection(0);
  EXPECT_EQ(Run(s), 0u);
  EXPECT_EQ(Trace(), (Texts{"9", "19"}));
  EXPECT_EQ(g_interp.errorFlag, 0);
}

TEST_F(FlowFixture, IfErrorWithEqualTargetsOnlyReplacesTheFlag) {
  ScriptBuilder s = testing::MinimalScript();
  s.Emit(OP_IF_ERROR, 0, 0, 1);
  Mark(s, "next");
  s.Emit(OP_IF_ERROR, 0, 0, 42);
  s.Emit(OP_RETURN);
  s.AddSection(0);
  EXPECT_EQ(Run(s), 0u);
  EXPECT_EQ(Trace(), (Texts{"next"}));
  EXPECT_EQ(g_interp.errorFlag, 42);
}

// ---- OP_STR_EQUAL -----------------------------------------------------------------

struct StrEqualCase {
  const char* name;
  std::string a;
  std::string b;
  bool aNone, bNone;  // negative offsets instead of a and b
  bool equal;
};

class StrEqualTest : public FlowFixture, public ::testing::WithParamInterface<StrEqualCase> {};

TEST_P(StrEqualTest, ComparesWithoutRegardToCase) {
  const StrEqualCase& c = GetParam();
  ScriptBuilder s = testing::MinimalScript();
  int eq = s.NewLabel(), ne = s.NewLabel();
  s.Emit(OP_STR_EQUAL, c.aNone ? -1 : s.Str(c.a), c.bNone ? -1 : s.Str(c.b), Arg::To(eq),
         Arg::To(ne));
  Mark(s, "fell through");
  MarkAndReturn(s, eq, "equal");
  MarkAndReturn(s, ne, "different");
  s.AddSection(0);
  std::strcpy(VariableAt(0), "Hello");
  EXPECT_EQ(Run(s), 0u);
  EXPECT_EQ(Trace(), (Texts{c.equal ? "equal" : "different"}));
  EXPECT_EQ(g_interp.errorFlag, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Flow, StrEqualTest,
    ::testing::Values(
        StrEqualCase{"CaseDiffers", "Setup", "SETUP", false, false, true},
        StrEqualCase{"BothNone", "", "", true, true, true},
        StrEqualCase{"NoneAndEmpty", "", "", true, false, true},
        StrEqualCase{"Prefix", "abc", "abcd", false, false, false},
        StrEqualCase{"Longer", "abcd", "abc", false, false, false},
        StrEqualCase{"EmptyAndText", "", "a", false, false, false},
        StrEqualCase{"Expanded", "\xDD", "HELLO", false, false, true},
        StrEqualCase{"ExpandedDiffers", "\xDD!", "HELLO", false, false, false},
        // Each side is cut to 1023 characters before the comparison.
        StrEqualCase{"DifferOnlyPastTheCut", std::string(1023, 'a') + "x",
                     std::string(1023, 'a') + "y", false, false, true},
        StrEqualCase{"DifferAtTheLastKept", std::string(1022, 'a') + "x",
                     std::string(1022, 'a') + "y", false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- OP_COMPARE_INT and OP_COMPARE_UINT -------------------------------------------

struct CompareCase {
  const char* name;
  const char* a;  // null: negative offset
  const char* b;
  const char* signedResult;
  const char* unsignedResult;
};

class CompareTest : public FlowFixture, public ::testing::WithParamInterface<CompareCase> {
 protected:
  std::string RunCompare(int32_t opcode) {
    const CompareCase& c = GetParam();
    ScriptBuilder s = testing::MinimalScript();
    int eq = s.NewLabel(), lt = s.NewLabel(), gt = s.NewLabel();
    s.Emit(opcode, StrOrNone(s, c.a), StrOrNone(s, c.b), Arg::To(eq), Arg::To(lt), Arg::To(gt));
    Mark(s, "fell through");
    MarkAndReturn(s, eq, "eq");
    MarkAndReturn(s, lt, "lt");
    MarkAndReturn(s, gt, "gt");
    s.AddSection(0);
    std::strcpy(VariableAt(0), "7");
    EXPECT_EQ(Run(s), 0u);
    return boxes.size() == 1 ? boxes[0].text : "trace of " + std::to_string(boxes.size());
  }
};

TEST_P(CompareTest, Signed) { EXPECT_EQ(RunCompare(OP_COMPARE_INT), GetParam().signedResult); }
TEST_P(CompareTest, Unsigned) {
  EXPECT_EQ(RunCompare(OP_COMPARE_UINT), GetParam().unsignedResult);
}

INSTANTIATE_TEST_SUITE_P(
    Flow, CompareTest,
    ::testing::Values(CompareCase{"MinusOneAndOne", "-1", "1", "lt", "gt"},
                      CompareCase{"OneAndMinusOne", "1", "-1", "gt", "lt"},
                      CompareCase{"OneAndTwo", "1", "2", "lt", "lt"},
                      CompareCase{"Equal", "5", "5", "eq", "eq"},
                      CompareCase{"HexAndDecimal", "0x10", "16", "eq", "eq"},
                      CompareCase{"OctalAndDecimal", "017", "15", "eq", "eq"},
                      CompareCase{"WordReadsAsZero", "abc", "0", "eq", "eq"},
                      CompareCase{"NoneReadsAsZero", nullptr, "0", "eq", "eq"},
                      CompareCase{"ZeroAndMinusOne", "0", "-1", "gt", "lt"},
                      CompareCase{"Extremes", "2147483647", "-2147483648", "gt", "lt"},
                      CompareCase{"SignBit", "0x80000000", "0x7FFFFFFF", "lt", "gt"},
                      CompareCase{"Wrapped", "4294967295", "-1", "eq", "eq"},
                      CompareCase{"FromVariable", "\xDD", "7", "eq", "eq"},
                      CompareCase{"FromVariableBelow", "\xDD", "0x8", "lt", "lt"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorv
