// The subcommands of `qorv`. Each Add*Command registers one subcommand on
// the application with its options and a callback that does the work.
//
// Exit codes, the same for every subcommand:
//   0  success
//   1  the script or the file has faults (diagnostics were printed)
//   2  usage or I/O error (bad option, missing file, cannot write)
// A callback reports 1 or 2 by throwing CommandExit; returning normally is 0.
#pragma once

#include <CLI/CLI.hpp>

namespace qorv::cli {

constexpr int kExitOk = 0;
constexpr int kExitFaults = 1;
constexpr int kExitUsage = 2;

struct CommandExit {
  int code;
};

void AddBuildCommand(CLI::App& app);
void AddDisasmCommand(CLI::App& app);
void AddInspectCommand(CLI::App& app);
void AddVerifyCommand(CLI::App& app);
void AddRunCommand(CLI::App& app);
void AddTestCommand(CLI::App& app);

}  // namespace qorv::cli
