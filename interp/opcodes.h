// Every opcode named once, with what its parameters are. The dispatch table
// in run.cpp maps each to its handler; the handlers live one file per
// instruction group.
#pragma once

#include <cstdint>

namespace qorv {

/*
** The instruction set. Every instruction is an opcode and six 32-bit
** parameters p0 to p5; a handler returns a next-value that says where the
** run goes on. Parameter kinds, as the notes below use them:
**
**   str(Wn)  a string offset, expanded by ExpandParam into work buffer Wn
**            (cut to 1023 characters; a negative offset is the empty text)
**   num      ParamNumber: the parameter's text expanded and read by
**            ParseNumber (no cut; text that is no number gives 0)
**   raw      the 32-bit value as stored
**   next     a next-value, handed back unchanged: 0 the following
**            instruction, n > 0 instruction n - 1, n < 0 the target read
**            from variable -n - 1, NEXT_ABORT stop every run
**   var      a variable index 0 to 24 that receives the result (any other
**            index is an invalid instruction)
**
** Parameters not named are not read. A handler reads all its parameters
** before it writes its result variable. Failures that do not stop the
** script add 1 to ErrorFlag ("+err").
*/
enum Opcode : int32_t {
  OP_INVALID = 0,  // (and every value outside 1 to 30) slot 14 text in a box; NEXT_ABORT
  OP_RETURN = 1,   // ends the current run; RunFrom stops on it, no handler

  // ---- flow.cpp
  OP_JUMP = 2,   // p0 next: target                                      -> p0
  OP_ABORT = 3,  // p0 str(W0): detail line                              -> NEXT_ABORT
  OP_QUIT = 4,   //                                                      -> NEXT_ABORT
  OP_CALL = 5,   // p0 next: first instruction of the stretch to run;
                 //   runs it nested, up to kMaxCallDepth deep            -> 0 or NEXT_ABORT

  // ---- interaction.cpp
  OP_DETAIL_TEXT = 6,      // p0 str(W3): detail line, discarded;
                           // p1 raw: new DetailOptions, 0 = none (then p0 is the line)  -> 0
  OP_SLEEP = 7,            // p0 num: milliseconds, at least 1                -> 0
  OP_ALL_USERS = 8,        // p0 raw: new AllUsersFlag (low 8 bits)           -> 0
  OP_HIDE_WINDOW = 9,      // nothing: there is no window                     -> 0
  OP_BRING_TO_FRONT = 10,  // nothing: there is no window                     -> 0
  OP_SET_WINDOW_FLAG = 11, // p0 raw: new WindowFlag (low 8 bits)             -> 0
  OP_SHOW_DETAILS = 12,    // nothing: there is no window                     -> 0

  // ---- files.cpp
  OP_SET_ATTRIBUTES = 13,  // p0 str(W0): path; p1 raw: attribute bits (+err)   -> 0
  OP_CREATE_DIR = 14,      // p0 str(W1): directory, every level created;
                           // p1 raw: non-zero = also the output directory     -> 0
  OP_IF_FILE_EXISTS = 15,  // p0 str(W0): path or wildcard pattern;
                           // p1 next: something matches; p2 next: nothing does -> p1 or p2

  // ---- flow.cpp
  OP_IF_ERROR = 16,  // p0 next: ErrorFlag was not 0; p1 next: it was 0;
                     // p2 raw: new ErrorFlag                                -> p0 or p1

  // ---- files.cpp
  OP_DELETE_FILES = 17,  // p0 str(W1): path or pattern; files only, read-only
                         //   ones too, no recursion (+err per file left)    -> 0

  // ---- interaction.cpp
  OP_MESSAGE_BOX = 18,  // p0 raw: box style; p1 str(W3): message;
                        // p2 raw: two button ids, low and high 16 bits;
                        // p3 next: low button chosen; p4 next: high button
                        //   (no box shown: +err)                            -> p3, p4 or 0

  // ---- values.cpp
  OP_STR_LENGTH = 19,  // p0 var: result; p1 str(W0): text                  -> 0
  OP_STR_COPY = 20,    // p0 var: result; p1 str(W0): source;
                       // p2 num: most bytes (raw negative = no limit,
                       //   num negative = that many off the end);
                       // p3 num: start byte (negative = from the end)      -> 0

  // ---- flow.cpp
  OP_STR_EQUAL = 21,     // p0 str(W2), p1 str(W3): texts, case ignored;
                         // p2 next: equal; p3 next: different              -> p2 or p3
  OP_COMPARE_INT = 22,   // p0 num: a; p1 num: b, signed;
                         // p2 next: a = b; p3 next: a < b; p4 next: a > b  -> p2, p3 or p4
  OP_COMPARE_UINT = 23,  // as OP_COMPARE_INT with a and b unsigned

  // ---- values.cpp
  OP_INT_ARITH = 24,   // p0 var: result; p1 num: a; p2 num: b;
                       // p3 raw: ArithOp (values.cpp); division by 0 +err  -> 0
  OP_FORMAT_INT = 25,  // p0 var: result; p1 str(W0): format with at most one
                       //   integer conversion (else empty result, +err);
                       // p2 num: the value                                  -> 0
  OP_STACK = 26,       // p2 raw: non-zero = exchange the top with the node
                       //   p2 links below it (none there: invalid);
                       // else p1 raw: 0 = push p0 str (into the new node),
                       //   other = pop into p0 var (empty stack: +err)      -> 0

  // ---- registry.cpp; each opens its key, does one thing, closes it
  OP_REG_DELETE = 27,  // p0 raw: root; p1 str(W3): key path;
                       // p2 raw -1: delete the key tree, p3 raw: non-zero =
                       //   only a key without subkeys;
                       // else p2 str(W0): the value to delete  (+err)        -> 0
  OP_REG_WRITE = 28,   // p0 raw: root; p1 str(W3): key path, created;
                       // p2 str(W1): value name; p4 raw: kind, p3 the data:
                       //   <= 0 REG_EXPAND_SZ, 1 REG_SZ: p3 str(W2);
                       //   2 REG_DWORD: p3 num; 3 REG_BINARY: p3 raw data
                       //   block offset, read into W2  (+err)               -> 0
  OP_REG_READ = 29,    // p0 var: result; p1 raw: root; p2 str(W0): key path;
                       // p3 str(W1): value name; p4 raw: 0 = text expected,
                       //   other = DWORD expected, as decimal (+err)        -> 0
  OP_REG_ENUM = 30,    // p0 var: result name; p1 raw: root; p2 str(W1): key
                       //   path; p3 num: index; p4 raw: 0 = values, other =
                       //   subkeys (past the end: empty result)             -> 0

  OP_COUNT = 31,  // first value past the table
};

// A handler reads the current parameters p[0] to p[5] and returns a next-value.
using Handler = int32_t (*)(const int32_t* p);

// flow.cpp
int32_t OpJump(const int32_t* p);
int32_t OpAbort(const int32_t* p);
int32_t OpQuit(const int32_t* p);
int32_t OpCall(const int32_t* p);
int32_t OpIfError(const int32_t* p);
int32_t OpStrEqual(const int32_t* p);
int32_t OpCompareInt(const int32_t* p);
int32_t OpCompareUint(const int32_t* p);

// interaction.cpp
int32_t OpDetailText(const int32_t* p);
int32_t OpSleep(const int32_t* p);
int32_t OpAllUsers(const int32_t* p);
int32_t OpIgnoredWindowInstruction(const int32_t* p);  // hide window, bring to front, show details
int32_t OpSetWindowFlag(const int32_t* p);
int32_t OpMessageBox(const int32_t* p);

// values.cpp: variables, arithmetic, stack
int32_t OpStrLength(const int32_t* p);
int32_t OpStrCopy(const int32_t* p);
int32_t OpIntArith(const int32_t* p);
int32_t OpFormatInt(const int32_t* p);
int32_t OpStack(const int32_t* p);

// files.cpp
int32_t OpSetAttributes(const int32_t* p);
int32_t OpCreateDir(const int32_t* p);
int32_t OpIfFileExists(const int32_t* p);
int32_t OpDeleteFiles(const int32_t* p);

// registry.cpp
int32_t OpRegDelete(const int32_t* p);
int32_t OpRegWrite(const int32_t* p);
int32_t OpRegRead(const int32_t* p);
int32_t OpRegEnum(const int32_t* p);

}  // namespace qorv
