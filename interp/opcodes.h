// Every opcode named once. The dispatch table in run.cpp maps each to its
// handler; the handlers live one file per instruction group.
#pragma once

#include <cstdint>

namespace qorv {

enum Opcode : int32_t {
  OP_INVALID = 0,
  OP_RETURN = 1,
  OP_JUMP = 2,
  OP_ABORT = 3,
  OP_QUIT = 4,
  OP_CALL = 5,
  OP_DETAIL_TEXT = 6,
  OP_SLEEP = 7,
  OP_ALL_USERS = 8,
  OP_HIDE_WINDOW = 9,
  OP_BRING_TO_FRONT = 10,
  OP_SET_WINDOW_FLAG = 11,
  OP_SHOW_DETAILS = 12,
  OP_SET_ATTRIBUTES = 13,
  OP_CREATE_DIR = 14,
  OP_IF_FILE_EXISTS = 15,
  OP_IF_ERROR = 16,
  OP_DELETE_FILES = 17,
  OP_MESSAGE_BOX = 18,
  OP_STR_LENGTH = 19,
  OP_STR_COPY = 20,
  OP_STR_EQUAL = 21,
  OP_COMPARE_INT = 22,
  OP_COMPARE_UINT = 23,
  OP_INT_ARITH = 24,
  OP_FORMAT_INT = 25,
  OP_STACK = 26,
  OP_REG_DELETE = 27,
  OP_REG_WRITE = 28,
  OP_REG_READ = 29,
  OP_REG_ENUM = 30,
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
int32_t OpNoWindow(const int32_t* p);  // hide window, bring to front, show details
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
