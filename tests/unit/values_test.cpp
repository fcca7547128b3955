// Variable, arithmetic and stack instructions, run inside real installers
// built with the payload builder and started through the host start-up:
// what only the host can see (work buffers, the stack's nodes, allocation
// faults). The tables of these instructions run on the host and under Wine
// alike (tests/cases/values_cases.h; invalid variable indices in the flow
// table of tests/cases/interp_cases.h).
#include <iterator>
#include <string>
#include <vector>

#include "interp/opcodes.h"
#include "interp/run.h"
#include "interp/stack.h"
#include "platform/host/host_control.h"
#include "platform/platform.h"
#include "tests/cases/script_kit.h"
#include "tests/support/host_fixture.h"
#include "text/variables.h"

namespace qorv {
namespace {

using build::ScriptBuilder;

using cases::Set;
using cases::VarCode;

int StackDepth() {
  int n = 0;
  for (StackNode* node = g_stack.top; node; node = node->next) ++n;
  return n;
}

std::vector<std::string> StackTexts() {  // top first
  std::vector<std::string> texts;
  for (StackNode* node = g_stack.top; node; node = node->next) texts.push_back(node->text);
  return texts;
}

class ValuesTest : public testing::HostTest {
 protected:
  // Ends the script with OP_RETURN, makes it section 0, runs the installer.
  uint32_t Run() {
    script.Emit(OP_RETURN);
    script.AddSection(0);
    return RunInstaller(build::BuildInstaller(build::FakeStub(), script));
  }

  std::string Var(int k) const { return VariableAt(k); }

  void ExpectInvalidInstructionStop(uint32_t exitCode) {
    EXPECT_EQ(exitCode, 1u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Invalid");
    EXPECT_EQ(boxes[0].style, plat::kMbIconError);
  }

  ScriptBuilder script = testing::MinimalScript();
};

// ---- OP_STR_COPY ------------------------------------------------------------

// A start past the end gives the empty text, not what an earlier, longer
// expansion left in the work buffer after the terminator.
TEST_F(ValuesTest, StrCopyStartPastTheEndIgnoresOldWorkBufferBytes) {
  script.Emit(OP_STR_LENGTH, 0, script.Str("0123456789ABCDEF"));  // fills W0
  script.Emit(OP_STR_COPY, 1, script.Str("abc"), -1, script.Str("5"));
  script.Emit(OP_STR_COPY, 2, script.Str("abc"), script.Str("-1"), script.Str("5"));
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(1), "");
  EXPECT_EQ(Var(2), "");
}

TEST_F(ValuesTest, StrCopyCutsALongSourceAt1023) {
  std::string longText(1100, 'q');
  script.Emit(OP_STR_COPY, 0, script.Str(longText), -1, -1);
  script.Emit(OP_STR_COPY, 1, script.Str(longText), script.Str("-1"), -1);
  script.Emit(OP_STR_COPY, 2, script.Str(longText), script.Str("1023"), -1);
  script.Emit(OP_STR_COPY, 3, script.Str(longText), script.Str("1022"), -1);
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(0).size(), 1023u);
  EXPECT_EQ(Var(1).size(), 1022u);
  EXPECT_EQ(Var(2).size(), 1023u);
  EXPECT_EQ(Var(3).size(), 1022u);
  EXPECT_EQ(Var(4), "");  // the next variable is untouched
}

// ---- OP_FORMAT_INT ----------------------------------------------------------

TEST_F(ValuesTest, FormatIntWithAWidthPastTheBufferStaysInTheVariable) {
  script.Emit(OP_FORMAT_INT, 0, script.Str("%2000d"), script.Str("5"));
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(0).size(), 1023u);
  EXPECT_EQ(Var(1), "");  // nothing ran over into the next variable
  EXPECT_EQ(g_interp.errorFlag, 0);
}

// ---- OP_STACK -----------------------------------------------------------------

void Push(ScriptBuilder& s, const std::string& text) { s.Emit(OP_STACK, s.Str(text), 0, 0); }
void Pop(ScriptBuilder& s, int k) { s.Emit(OP_STACK, k, 1, 0); }
void Exchange(ScriptBuilder& s, int32_t depth) { s.Emit(OP_STACK, 0, 0, depth); }

TEST_F(ValuesTest, PopsInReverseOrderAndAnEmptyStackCountsAnError) {
  Push(script, "one");
  Push(script, "two");
  Pop(script, 0);
  script.Emit(OP_STR_COPY, 1, script.Str(VarCode(0)), -1, -1);
  Pop(script, 0);
  Pop(script, 0);
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(1), "two");
  EXPECT_EQ(Var(0), "one");
  EXPECT_EQ(g_interp.errorFlag, 1);
  EXPECT_EQ(StackDepth(), 0);
}

TEST_F(ValuesTest, AnyNonZeroP1PopsAndAPushIsCutTo1023) {
  Push(script, std::string(1500, 'z'));
  Push(script, "");
  script.Emit(OP_STACK, 2, -7, 0);
  Pop(script, 3);
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(2), "");
  EXPECT_EQ(Var(3), std::string(1023, 'z'));
  EXPECT_EQ(g_interp.errorFlag, 0);
}

struct TooDeepCase {
  int pushes;
  int32_t depth;
};

class ValuesTooDeepTest : public ValuesTest, public ::testing::WithParamInterface<TooDeepCase> {};

TEST_P(ValuesTooDeepTest, ShowsSlot14StopsAndLeavesTheStack) {
  static const char* const kTexts[] = {"a", "b", "c"};
  for (int i = 0; i < GetParam().pushes; ++i) Push(script, kTexts[i]);
  Exchange(script, GetParam().depth);
  Set(script, 0, "ran on");
  uint32_t exitCode = Run();
  ExpectInvalidInstructionStop(exitCode);
  EXPECT_EQ(Var(0), "");
  std::vector<std::string> expected(std::rbegin(kTexts) + (3 - GetParam().pushes),
                                    std::rend(kTexts));
  EXPECT_EQ(StackTexts(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ValuesTooDeepTest,
                         ::testing::Values(TooDeepCase{1, 1}, TooDeepCase{0, 1},
                                           TooDeepCase{0, 5}, TooDeepCase{3, 3},
                                           TooDeepCase{3, -1}, TooDeepCase{3, INT32_MIN},
                                           TooDeepCase{0, -1}));

TEST_F(ValuesTest, TooDeepExchangeStopsEveryLaterSection) {
  Push(script, "a");
  Exchange(script, 1);
  script.Emit(OP_RETURN);
  int second = script.Here();
  Set(script, 0, "second section ran");
  script.Emit(OP_RETURN);
  script.AddSection(0);
  script.AddSection(second);
  EXPECT_EQ(RunInstaller(build::BuildInstaller(build::FakeStub(), script)), 1u);
  EXPECT_EQ(Var(0), "");
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(ValuesTest, APushExpandsItsCodesAtThePush) {
  Set(script, 0, "early");
  Push(script, "<" + VarCode(0) + ">");
  Set(script, 0, "late");
  Pop(script, 1);
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(1), "<early>");
}

TEST_F(ValuesTest, AStackLeftByOneSectionIsThereForTheNext) {
  Push(script, "kept");
  script.Emit(OP_RETURN);
  int second = script.Here();
  Pop(script, 4);
  script.Emit(OP_RETURN);
  script.AddSection(0);
  script.AddSection(second);
  EXPECT_EQ(RunInstaller(build::BuildInstaller(build::FakeStub(), script)), 0u);
  EXPECT_EQ(Var(4), "kept");
}

// The allocation of the second push fails: that push adds 1 to ErrorFlag
// and leaves the stack as it was. A message box right before it arms the
// fault, so it hits exactly that allocation.
TEST_F(ValuesTest, APushWhoseNodeCannotBeAllocatedPushesNothing) {
  host::SetMessageBoxHook([](const host::MessageBoxCall&) {
    host::FailNth(host::Fault::kAlloc, 1);
    return plat::kIdOk;
  });
  Set(script, 2, "keep");
  Push(script, "a");
  script.Emit(OP_MESSAGE_BOX, plat::kMbOk, script.Str("arm"), 0, 0, 0);
  Push(script, "b");
  Push(script, "c");
  Pop(script, 0);
  Pop(script, 1);
  Pop(script, 2);
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(0), "c");
  EXPECT_EQ(Var(1), "a");
  EXPECT_EQ(Var(2), "keep");
  EXPECT_EQ(g_interp.errorFlag, 2);  // the failed push and the pop from the empty stack
}

// A script that pushes without end stops growing at 65,536 texts: the next
// push fails as a failed allocation does (nothing pushed, ErrorFlag + 1),
// asks for no memory, and a pop makes room again.
TEST_F(ValuesTest, APushOntoAFullStackFailsAndAsksForNoMemory) {
  // Variable 0 counts 65,538 pushes down; variable 1 remembers the
  // allocations made when the stack is full.
  Set(script, 0, "65538");
  const int32_t loop = script.Here();
  Push(script, "x" + VarCode(0));
  script.Emit(OP_INT_ARITH, 0, script.Str(VarCode(0)), script.Str("1"), 1);
  // OP_COMPARE_INT: loop while variable 0 > 0.
  script.Emit(OP_COMPARE_INT, script.Str(VarCode(0)), script.Str("0"), 0, 0, loop + 1);
  Pop(script, 2);
  Push(script, "again");
  Pop(script, 3);
  Pop(script, 4);
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(g_interp.errorFlag, 2);  // the 65,537th and 65,538th pushes
  EXPECT_EQ(StackDepth(), static_cast<int>(kMaxStackDepth) - 2);
  EXPECT_EQ(g_stack.depth, kMaxStackDepth - 2);
  EXPECT_EQ(Var(2), "x3");  // the last push that fitted
  EXPECT_EQ(Var(3), "again");
  EXPECT_EQ(Var(4), "x4");
  // Pushes, one pop and one push more: no allocation for the refused two.
  EXPECT_EQ(host::CallCount(host::Fault::kAlloc), 1u + kMaxStackDepth + 1u);
}

}  // namespace
}  // namespace qorv
