// Jumps, calls, abort and quit, and the branches on ErrorFlag, beyond the
// shared flow and compare tables (tests/cases/interp_cases.h), which run
// here and under Wine.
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
using Texts = std::vector<std::string>;

// Every mark is answered OK, so marks leave ErrorFlag alone.
class FlowFixture : public testing::ScriptTest {
 protected:
  uint32_t Run(const ScriptBuilder& s) {
    AnswerBoxes(std::vector<int32_t>(64, plat::kIdOk));
    return ScriptTest::Run(s);
  }
};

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

}  // namespace
}  // namespace qorv
