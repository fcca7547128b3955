// What every fuzz target shares: one whole installer run on the host
// backend with the drives in memory, and the checks every run must pass
// whatever its input. A check that fails aborts, so libFuzzer keeps the
// input as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qorv::fuzz {

// Where the installer lies in the simulated drive.
constexpr char kModulePath[] = "C:\\fuzz\\setup.exe";
// The stand-in program before the payload: the first boundary a header can
// lie on.
constexpr size_t kStubSize = 512;
// Instructions one run may execute: several times what any seed script
// runs, few enough that a script's own endless loop ends its run in about
// a millisecond.
constexpr uint64_t kInstructionBudget = 300;

struct RunSettings {
  std::string commandLine;  // the whole line, program name included
  uint16_t langId = 1033;
  // Button ids answered to the boxes in turn, repeated; empty: 0 (no box).
  std::vector<int32_t> answers;
  // Called once the world is laid out, before start-up: more files or
  // registry values for this run.
  std::function<void()> setUp;
  // Called after the run and its checks, while the runtime's state is still
  // there to look at (RunInstaller clears it before it returns).
  std::function<void(const struct RunOutcome&)> afterRun;
};

struct RunOutcome {
  uint32_t exitCode = 0;
  bool fatal = false;  // the run ended with a start-up error message
  bool budgetSpent = false;
  int boxes = 0;
};

// A fresh host backend (drives in memory with a few files and folders, a
// registry with the folder settings Windows has), fresh runtime state, the
// installer at kModulePath, one Startup(); then the checks of CheckRun.
RunOutcome RunInstaller(const std::string& file, const RunSettings& settings);

// Stops the run with `what` on stderr; libFuzzer keeps the input as a crash.
[[noreturn]] void Fail(const char* what);

// Sets a value under root\path, creating the key; fails the run when the key
// cannot be made. The second form writes a REG_SZ.
void SetValue(plat::RegKey root, const char* path, const char* name, uint32_t type, const void* data,
              uint32_t size);
void SetValue(plat::RegKey root, const char* path, const char* name, const char* text);

// Puts a payload after a kStubSize-byte stand-in program: the PayloadHeader
// (header length `headerLength`), the bytes given (the header block as a
// data block, then further blocks) and, when `checksum`, a correct CRC-32.
std::string WrapPayload(const uint8_t* blocks, size_t size, int32_t headerLength, uint32_t flags);

// A made-up button id from 4 bits: the ids message boxes return, 0 (no
// box) and a few that no box returns.
int32_t AnswerFromNibble(uint8_t nibble);

}  // namespace qorv::fuzz
