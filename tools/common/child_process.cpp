/*
 * Starts Linux child processes and edits the environment lists they are given. Spawn resolves the
 * program with FindInPath and builds the argv and envp arrays before forking. The child then leads
 * its own process group, reads /dev/null, writes stdout, stderr and optionally fd 3 into truncated
 * files, and runs with exactly the given environment; any setup failure ends it with 127. Wait
 * polls until the child ends or time runs out, and ExitCodeOf turns the status into a shell-style
 * code. SetVar and DropVar edit the NAME=value list before it is passed to Spawn.
 */
#include "tools/common/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace qorv::child {

std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // With PATH unset, /usr/bin and then /bin are searched.
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry means the current directory, so "a::b" tries "./name" second.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& outPath, const std::string& errPath, const std::string& fd3Path,
            bool dieWithParent) {
  // A name holding a slash is used as given without checking it; if it cannot run, execve fails
  // and the child exits 127.
  std::string exe = argv[0].find('/') == std::string::npos ? FindInPath(argv[0]) : argv[0];
  if (exe.empty()) throw std::runtime_error(argv[0] + " not found in PATH");
  // Everything the child needs is prepared before fork: it only calls
  // async-signal-safe functions.
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // Taken before fork so the child can compare it with getppid: a parent that died before prctl
  // ran would never send the death signal.
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    ::setpgid(0, 0);
    if (dieWithParent) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);  // the parent is already gone
    }
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 127 also ends a child whose execve failed, so to the caller a failed redirection looks like
    // a program that could not run.
    if (in < 0 || out < 0 || err < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (!fd3Path.empty()) {
      int f = ::open(fd3Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (f < 0) ::_exit(127);
      // When open already returned 3, dup2 onto itself does nothing and closing f would lose fd 3.
      if (f != 3) {
        ::dup2(f, 3);
        ::close(f);
      }
    }
    ::execve(exe.c_str(), args.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

bool Wait(pid_t pid, double timeoutSeconds, int* status) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  for (;;) {
    // 0 means the child still runs; an interrupted call falls through to the timeout check and the
    // next poll.
    pid_t r = ::waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    double waited = std::chrono::duration<double>(Clock::now() - start).count();
    // A timeout of zero or less gives exactly one non-blocking check.
    if (waited >= timeoutSeconds) return false;
    // Most children end within a second: look often then, rarely after.
    std::this_thread::sleep_for(std::chrono::milliseconds(waited < 1 ? 5 : 50));
  }
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  // Any other status, such as a stopped child, gives -1.
  return -1;
}

void SetVar(std::vector<std::string>& env, const std::string& entry) {
  // The name keeps its '=', so "PATH=/x" replaces "PATH=..." but not "PATHEXT=..."; only the first
  // match is replaced.
  std::string name = entry.substr(0, entry.find('=') + 1);
  for (auto& e : env) {
    if (e.compare(0, name.size(), name) == 0) {
      e = entry;
      return;
    }
  }
  env.push_back(entry);
}

void DropVar(std::vector<std::string>& env, const std::string& name) {
  for (size_t i = 0; i < env.size();) {
    // Every entry of the name is removed; i advances only when nothing was erased.
    if (env[i].compare(0, name.size() + 1, name + "=") == 0)
      env.erase(env.begin() + static_cast<long>(i));
    else
      ++i;
  }
}

}  // namespace qorv::child
