#include "interp/run.h"

#include "interp/opcodes.h"
#include "launcher/language.h"
#include "launcher/startup.h"
#include "payload/loader.h"
#include "text/numbers.h"
#include "text/variables.h"

namespace qorv {

InterpState g_interp;

namespace {

// Indexed by opcode. OP_INVALID has no handler, and OP_RETURN never gets
// here: RunFrom stops on it.
constexpr Handler kHandlers[] = {
    nullptr,          // OP_INVALID
    nullptr,          // OP_RETURN
    OpJump,           // OP_JUMP
    OpAbort,          // OP_ABORT
    OpQuit,           // OP_QUIT
    OpCall,           // OP_CALL
    OpDetailText,     // OP_DETAIL_TEXT
    OpSleep,          // OP_SLEEP
    OpAllUsers,       // OP_ALL_USERS
    OpNoWindow,       // OP_HIDE_WINDOW
    OpNoWindow,       // OP_BRING_TO_FRONT
    OpSetWindowFlag,  // OP_SET_WINDOW_FLAG
    OpNoWindow,       // OP_SHOW_DETAILS
    OpSetAttributes,  // OP_SET_ATTRIBUTES
    OpCreateDir,      // OP_CREATE_DIR
    OpIfFileExists,   // OP_IF_FILE_EXISTS
    OpIfError,        // OP_IF_ERROR
    OpDeleteFiles,    // OP_DELETE_FILES
    OpMessageBox,     // OP_MESSAGE_BOX
    OpStrLength,      // OP_STR_LENGTH
    OpStrCopy,        // OP_STR_COPY
    OpStrEqual,       // OP_STR_EQUAL
    OpCompareInt,     // OP_COMPARE_INT
    OpCompareUint,    // OP_COMPARE_UINT
    OpIntArith,       // OP_INT_ARITH
    OpFormatInt,      // OP_FORMAT_INT
    OpStack,          // OP_STACK
    OpRegDelete,      // OP_REG_DELETE
    OpRegWrite,       // OP_REG_WRITE
    OpRegRead,        // OP_REG_READ
    OpRegEnum,        // OP_REG_ENUM
};
static_assert(sizeof(kHandlers) / sizeof(kHandlers[0]) == OP_COUNT,
              "one handler slot per opcode");

}  // namespace

int32_t ReportInvalidInstruction() {
  ShowError(StringAt(LanguageString(kSlotInvalidInstruction)), plat::kMbIconError);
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
  if (op < static_cast<uint32_t>(OP_COUNT) && kHandlers[op]) return kHandlers[op](instruction->p);
  return ReportInvalidInstruction();
}

int32_t RunFrom(int32_t index) {
  while (index >= 0) {
    // An index past the script would read outside the header block.
    if (index >= g_script.header->instructionCount) return ReportInvalidInstruction();
    const Instruction* instruction = &g_script.instructions[index];
    if (instruction->opcode == OP_RETURN) return 0;
    int32_t r = ExecuteInstruction(instruction);
    if (r == NEXT_ABORT) return NEXT_ABORT;
    // A target held in a variable must name one of the 25.
    if (r < 0 && !ParamVariable(-(r + 1))) return ReportInvalidInstruction();
    r = ResolveTarget(r);
    if (r < 0) return 0;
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

char* ExpandParam(int selector) {
  return ExpandStringAt(WorkBuffer(selector >> 4), g_interp.params[selector & 0xF]);
}

int32_t ParamNumber(int k) {
  ExpandString(ExpandScratch(), StringAt(g_interp.params[k]));
  return ParseNumber(ExpandScratch());
}

}  // namespace qorv
