// Jumps, calls, the two ways to stop, and the conditional branches.
#include "interp/interaction.h"
#include "interp/opcodes.h"
#include "interp/run.h"
#include "platform/platform.h"

namespace qorv {

int32_t OpJump(const int32_t* p) { return p[0]; }

int32_t OpAbort(const int32_t*) {
  DetailSink("", ExpandParam(0, W0));
  return NEXT_ABORT;
}

int32_t OpQuit(const int32_t*) { return NEXT_ABORT; }

int32_t OpCall(const int32_t* p) {
  if (p[0] < 0 && !ParamVariable(-(p[0] + 1))) return ReportInvalidInstruction();
  int32_t target = ResolveTarget(p[0]);
  if (target <= 0) return 0;  // nothing to run
  // Each level nests a run on the machine stack; a runaway recursion must
  // stop cleanly instead of exhausting it.
  if (g_interp.callDepth >= kMaxCallDepth) return ReportInvalidInstruction();
  ++g_interp.callDepth;
  int32_t r = RunFrom(target - 1);
  --g_interp.callDepth;
  return r;
}

int32_t OpIfError(const int32_t* p) {
  int32_t old = g_interp.errorFlag;
  g_interp.errorFlag = p[2];
  return old ? p[0] : p[1];
}

int32_t OpStrEqual(const int32_t* p) {
  const char* a = ExpandParam(0, W2);
  const char* b = ExpandParam(1, W3);
  return plat::StrCmpI(a, b) == 0 ? p[2] : p[3];
}

int32_t OpCompareInt(const int32_t* p) {
  int32_t a = ParamNumber(0);
  int32_t b = ParamNumber(1);
  return a == b ? p[2] : a < b ? p[3] : p[4];
}

int32_t OpCompareUint(const int32_t* p) {
  uint32_t a = static_cast<uint32_t>(ParamNumber(0));
  uint32_t b = static_cast<uint32_t>(ParamNumber(1));
  return a == b ? p[2] : a < b ? p[3] : p[4];
}

}  // namespace qorv
