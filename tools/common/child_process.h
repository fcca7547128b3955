// Linux child processes the way Wine wants them started: output into files,
// never pipes (wine's background processes would hold a pipe open long
// after the run), each child leading its own process group so that a hung
// run can be stopped whole. Shared by `qorv run` and the Wine test harness.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qorv::child {

// The first executable `name` on PATH, or "" when there is none.
std::string FindInPath(const std::string& name);

// fork + exec of argv (argv[0] looked up on PATH unless it holds a '/'),
// stdin from /dev/null, stdout and stderr into the files named. fd3Path, if
// given, is opened for writing as the child's fd 3; with dieWithParent the
// child gets SIGTERM when this process dies. Throws std::runtime_error when
// the program is not found or fork fails.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& outPath, const std::string& errPath,
            const std::string& fd3Path = "", bool dieWithParent = false);

// Waits up to timeoutSeconds for the child; false when the time ran out
// (the child still runs). Throws std::runtime_error when waitpid fails.
bool Wait(pid_t pid, double timeoutSeconds, int* status);

// The exit code of a wait status: 128 + the signal for a killed child.
int ExitCodeOf(int status);

// An environment as NAME=value entries: replaces or adds one, or drops all
// entries of a name.
void SetVar(std::vector<std::string>& env, const std::string& entry);
void DropVar(std::vector<std::string>& env, const std::string& name);

}  // namespace qorv::child
