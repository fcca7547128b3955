// Running sections, dispatching instructions, and what every handler shares:
// parameter expansion, next-values, ErrorFlag and AbortFlag.
#pragma once

#include <cstdint>

#include "payload/script_header.h"
#include "text/variables.h"

namespace qorv {

constexpr int32_t NEXT_ABORT = 0x7FFFFFFF;

// OP_CALL nests runs on the machine stack; deeper than this is refused as an
// invalid instruction. Real scripts stay far below it, and each level costs
// a few dozen bytes of stack.
constexpr int32_t kMaxCallDepth = 256;

struct InterpState {
  int32_t errorFlag;
  int32_t abortFlag;
  int32_t sectionCount;
  int32_t callDepth;
  const int32_t* params;  // the parameters of the instruction running now
};
extern InterpState g_interp;

int32_t RunSections();
// 0 at OP_RETURN or a negative index, NEXT_ABORT when the script stopped.
int32_t RunFrom(int32_t index);
int32_t ExecuteInstruction(const Instruction* instruction);
// n when n >= 0, else ParseNumber of variable -n - 1 (0 for a bad index).
int32_t ResolveTarget(int32_t n);

// Parameter k (0 to 5) expanded into a work buffer, cut to 1023 characters:
// ExpandParam(1, W3) is "p1 into W3". Returns the buffer.
char* ExpandPackedParam(int packed);
inline char* ExpandParam(int k, WorkBufferName buffer) {
  // One constant per call site in the stub: k in the low four bits, the
  // buffer above them.
  return ExpandPackedParam(buffer << 4 | k);
}
// Parameter k expanded and read with ParseNumber.
int32_t ParamNumber(int k);

// The variable a parameter names, or null when the index is outside 0 to 24.
char* ParamVariable(int32_t index);

// The slot 14 message as stored, MB_ICONERROR; returns NEXT_ABORT.
int32_t ReportInvalidInstruction();

#if QORV_HOST
// Host tools watch the run (qorv run: --trace, --max-steps). Called before
// every instruction RunFrom reaches, OP_RETURN included; true stops the
// script the way an abort does. The stub has no such hook.
using StepHook = bool (*)(int32_t index, const Instruction* instruction);
extern StepHook g_stepHook;
#endif

}  // namespace qorv
