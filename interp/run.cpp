#include "interp/run.h"

#include "interp/opcodes.h"
#include "payload/language.h"
#include "payload/loader.h"
#include "platform/platform.h"
#include "text/message_box.h"
#include "text/numbers.h"
#include "text/variables.h"

namespace qorv {

InterpState g_interp;
#if QORV_HOST
StepHook g_stepHook = nullptr;
#endif

namespace {

// Opcode to handler, built at compile time. OP_INVALID has no handler, and
// OP_RETURN never gets here: RunFrom stops on it.
struct HandlerTable {
  Handler at[OP_COUNT];
  constexpr HandlerTable() : at{} {
    at[OP_JUMP] = OpJump;
    at[OP_ABORT] = OpAbort;
    at[OP_QUIT] = OpQuit;
    at[OP_CALL] = OpCall;
    at[OP_DETAIL_TEXT] = OpDetailText;
    at[OP_SLEEP] = OpSleep;
    at[OP_ALL_USERS] = OpAllUsers;
    at[OP_HIDE_WINDOW] = OpIgnoredWindowInstruction;
    at[OP_BRING_TO_FRONT] = OpIgnoredWindowInstruction;
    at[OP_SET_WINDOW_FLAG] = OpSetWindowFlag;
    at[OP_SHOW_DETAILS] = OpIgnoredWindowInstruction;
    at[OP_SET_ATTRIBUTES] = OpSetAttributes;
    at[OP_CREATE_DIR] = OpCreateDir;
    at[OP_IF_FILE_EXISTS] = OpIfFileExists;
    at[OP_IF_ERROR] = OpIfError;
    at[OP_DELETE_FILES] = OpDeleteFiles;
    at[OP_MESSAGE_BOX] = OpMessageBox;
    at[OP_STR_LENGTH] = OpStrLength;
    at[OP_STR_COPY] = OpStrCopy;
    at[OP_STR_EQUAL] = OpStrEqual;
    at[OP_COMPARE_INT] = OpCompareInt;
    at[OP_COMPARE_UINT] = OpCompareUint;
    at[OP_INT_ARITH] = OpIntArith;
    at[OP_FORMAT_INT] = OpFormatInt;
    at[OP_STACK] = OpStack;
    at[OP_REG_DELETE] = OpRegDelete;
    at[OP_REG_WRITE] = OpRegWrite;
    at[OP_REG_READ] = OpRegRead;
    at[OP_REG_ENUM] = OpRegEnum;
  }
};
// constexpr: a constant table in read-only data, no start-up code.
constexpr HandlerTable kHandlers;

}  // namespace

int32_t ReportInvalidInstruction() {
  ShowMessageBox(StringAt(LanguageString(kSlotInvalidInstruction)), plat::kMbIconError);
  return NEXT_ABORT;
}

char* ParamVariable(int32_t index) {
  return static_cast<uint32_t>(index) < static_cast<uint32_t>(kVariableCount) ? VariableAt(index)
                                                                              : nullptr;
}

int32_t ResolveTarget(int32_t n) {
  if (n >= 0) return n;
  // -(n + 1) cannot overflow, unlike -n - 1 for the smallest n.
  const char* v = ParamVariable(-(n + 1));
  return v ? ParseNumber(v) : 0;
}

int32_t ExecuteInstruction(const Instruction* instruction) {
  g_interp.params = instruction->p;
  uint32_t op = static_cast<uint32_t>(instruction->opcode);
  Handler handler = op < static_cast<uint32_t>(OP_COUNT) ? kHandlers.at[op] : nullptr;
  return handler ? handler(instruction->p) : ReportInvalidInstruction();
}

int32_t RunFrom(int32_t index) {
  while (index >= 0) {
    // A host running made-up scripts ends a script's endless loop here.
    if (!plat::InstructionAllowed()) return NEXT_ABORT;
    // An index past the script would read outside the header block.
    if (index >= g_script.header->instructionCount) return ReportInvalidInstruction();
    const Instruction* instruction = &g_script.instructions[index];
#if QORV_HOST
    if (g_stepHook && g_stepHook(index, instruction)) return NEXT_ABORT;
#endif
    if (instruction->opcode == OP_RETURN) return 0;
    int32_t r = ExecuteInstruction(instruction);
    if (r == NEXT_ABORT) return NEXT_ABORT;
    // A target held in a variable must name one of the 25.
    if (r < 0 && !ParamVariable(-(r + 1))) return ReportInvalidInstruction();
    r = ResolveTarget(r);
    if (r < 0) return 0;  // a negative number from a variable ends the run
    index = r ? r - 1 : index + 1;
  }
  return 0;
}

int32_t RunSections() {
  for (int32_t i = 0; i < g_interp.sectionCount && g_interp.abortFlag == 0; ++i) {
    if (RunFrom(g_script.sections[i].firstInstruction) != 0) ++g_interp.abortFlag;
  }
  return g_interp.abortFlag;
}

char* ExpandPackedParam(int packed) {
  return ExpandStringAt(WorkBuffer(static_cast<WorkBufferName>(packed >> 4)),
                        g_interp.params[packed & 0xF]);
}

int32_t ParamNumber(int k) {
  ExpandString(ExpandScratch(), StringAt(g_interp.params[k]));
  return ParseNumber(ExpandScratch());
}

}  // namespace qorv
