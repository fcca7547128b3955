// Child processes: the harness's helpers for files, environments and plain
// tools, and Process, a started program that can be waited for or stopped.
#include "tests/e2e/support/wine_harness.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/e2e/support/harness_internal.h"

namespace qorv::e2e {
namespace fs = std::filesystem;
using namespace detail;

namespace detail {

// QORV_E2E_VERBOSE=1 prints every command the harness runs, with the time.
bool Verbose() {
  // Read once on the first call; only presence is checked, so any value, even "0", turns it on.
  static const bool verbose = std::getenv("QORV_E2E_VERBOSE") != nullptr;
  return verbose;
}

Clock::time_point ProcessStart() {
  // Fixed at the first call, so verbose timestamps count from then.
  static const Clock::time_point start = Clock::now();
  return start;
}

// Every harness failure is a std::runtime_error whose message starts "e2e harness: ".
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("e2e harness: " + what); }

void Sleep(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A missing file yields an empty string, not an error; the Xvfb start loop relies on this while
// the file does not exist yet.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Spit(const std::string& path, const void* data, size_t size) {
  // Parent directories are created first; a failed open or write surfaces through the stream check
  // below.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) Fail("cannot write " + path);
}

std::string NeedTool(const std::string& name, const std::string& package) {
  std::string p = FindInPath(name);
  if (p.empty()) Fail(name + " not found (install " + package + "; scripts/setup.sh does)");
  return p;
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // An empty variable is treated as unset.
  return v && *v ? v : fallback;
}

// child::Spawn, announced when QORV_E2E_VERBOSE is set.
pid_t SpawnProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& outPath, const std::string& errPath,
                   const std::string& fd3Path, bool dieWithParent) {
  // The stamp is seconds since ProcessStart to the millisecond, as in "[e2e    1.250] run xdotool
  // key Return".
  if (Verbose()) {
    std::string line;
    for (auto& a : argv) line += " " + a;
    std::fprintf(stderr, "[e2e %8.3f] run%s\n", Since(ProcessStart()), line.c_str());
  }
  return child::Spawn(argv, env, outPath, errPath, fd3Path, dieWithParent);
}

// A plain Linux tool (not wine): exit code, output in `out`.
int RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& logBase, std::string* out,
            double timeoutSeconds) {
  // On timeout, kill(-pid) signals the process group with id pid, the child is reaped and the run
  // throws; output is read only after a timely finish.
  pid_t pid = SpawnProcess(argv, env, logBase + ".out", logBase + ".err");
  int status = 0;
  if (!child::Wait(pid, timeoutSeconds, &status)) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    Fail(argv[0] + " did not finish within " + std::to_string(timeoutSeconds) + " s");
  }
  if (out) *out = Slurp(logBase + ".out");
  return ExitCodeOf(status);
}

// "HKCU\\Software\\X" -> {"HKCU", "Software\\X"}
std::pair<std::string, std::string> SplitKey(const std::string& key) {
  // "HKEY_LOCAL_MACHINE\\Software\\X" gives root "HKEY_LOCAL_MACHINE", shortened to "HKLM", and
  // rest "Software\\X"; with no backslash the whole key is the root and rest is empty; short roots
  // such as "HKCU" pass through.
  size_t slash = key.find('\\');
  std::string root = key.substr(0, slash);
  std::string rest = slash == std::string::npos ? "" : key.substr(slash + 1);
  static const std::map<std::string, std::string> kLong = {
      {"HKEY_CURRENT_USER", "HKCU"}, {"HKEY_LOCAL_MACHINE", "HKLM"},
      {"HKEY_CLASSES_ROOT", "HKCR"}, {"HKEY_USERS", "HKU"}};
  auto it = kLong.find(root);
  if (it != kLong.end()) root = it->second;
  return {root, rest};
}

}  // namespace detail

std::ostream& operator<<(std::ostream& os, const RunResult& r) {
  os << "exit code " << r.exitCode << (r.timedOut ? " (timed out)" : "");
  if (!r.log.empty()) os << "; wine said:\n" << r.log;
  return os;
}

// ---- Process ------------------------------------------------------------------

Process::Process(Process&& o) noexcept { *this = std::move(o); }

// The source is left with pid -1 and done true, so its destructor does nothing and only the target
// ends the child.
Process& Process::operator=(Process&& o) noexcept {
  if (this != &o) {
    prefix_ = o.prefix_;
    pid_ = o.pid_;
    done_ = o.done_;
    result_ = std::move(o.result_);
    outPath_ = std::move(o.outPath_);
    errPath_ = std::move(o.errPath_);
    o.pid_ = -1;
    o.done_ = true;
  }
  return *this;
}

// An unfinished program is stopped through the prefix's KillAll first (errors swallowed), then its
// process group is killed and reaped.
Process::~Process() {
  if (pid_ > 0 && !done_) {
    try {
      prefix_->KillAll();
    } catch (...) {
    }
    ::kill(-pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
  }
}

// Output and error are joined and capped at kLogLimit (16 KiB): 20000 bytes become the first 16384
// plus "\n[...]".
void Process::Reap(int status) {
  done_ = true;
  result_.exitCode = ExitCodeOf(status);
  std::string log = Slurp(outPath_) + Slurp(errPath_);
  if (log.size() > kLogLimit) log = log.substr(0, kLogLimit) + "\n[...]";
  result_.log = log;
}

// Reaps the child the first time it is seen exited, so a later Wait returns the stored result.
bool Process::Running() {
  if (done_ || pid_ <= 0) return false;
  int status;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) Reap(status);
  return !done_;
}

RunResult Process::Wait(double timeoutSeconds) {
  if (pid_ <= 0) Fail("waiting for a process that was never started");
  // After the first reap, every call returns the same stored result.
  if (done_) return result_;
  int status = 0;
  if (!child::Wait(pid_, timeoutSeconds, &status)) {
    // The program may have started children outside our process group;
    // stopping the prefix's server ends them all.
    prefix_->KillAll();
    // KillAll gets 10 s to end the program before its group is killed directly.
    if (!child::Wait(pid_, 10, &status)) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    Reap(status);
    result_.timedOut = true;
    // Set after Reap so a timeout always reports -1, whatever the wait status said.
    result_.exitCode = -1;
    return result_;
  }
  Reap(status);
  return result_;
}

}  // namespace qorv::e2e
