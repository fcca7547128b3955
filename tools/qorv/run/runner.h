// Running an installer and reporting what it did: over the host backend
// (RunOnHost) or as the real stub under Wine (RunUnderWine).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/qorv/run/report.h"
#include "tools/qorv/run/snapshot.h"
#include "tools/qorv/run/state.h"

namespace qorv::run {

inline constexpr uint64_t kDefaultMaxSteps = 10000000;
inline constexpr double kDefaultTimeoutSeconds = 120;

struct RunOptions {
  std::string installer;          // the installer file (a Linux path)
  std::vector<std::string> args;  // its arguments
  std::string root;               // host: the simulated drives; empty: a fresh temporary root
  uint16_t lang = 1033;           // the user's language id
  std::vector<int32_t> answers;   // button ids for the boxes, in order
  bool answerDefault = false;     // boxes past the answers: their default button
  State state;                    // what exists before the run
  uint64_t maxSteps = kDefaultMaxSteps;  // host: instructions before the run is stopped
  bool trace = false;             // host: record every instruction
  double timeoutSeconds = kDefaultTimeoutSeconds;  // Wine: the run is stopped after this long
  // Renders an instruction (opcode and p0-p5) for the trace and the loop
  // report; without it the numbers are printed.
  std::function<std::string(const int32_t ins[7])> describe;
};

// The command line the installer gets: its path quoted, then the arguments
// joined by single spaces as they are (quote one yourself if you want
// quotes: '"a b"').
std::string CommandLineFor(const std::string& windowsPath, const std::vector<std::string>& args);

// Failures of the runner itself (the root cannot be made, a tool is missing)
// throw std::runtime_error.
// `after`, when given, receives the registry and drive as the run left them.
Report RunOnHost(const RunOptions& options, Snapshot* after = nullptr);

}  // namespace qorv::run
