/*
 * Runs end-to-end tests against one shared Wine prefix. It starts wine and plain Linux tools as
 * child processes, each with its own environment and log files, and waits on them with timeouts.
 * It reads back registry contents and message-box text through Windows helper programs copied into
 * the prefix. WinePrefix is one object per process: its constructor takes an exclusive file lock,
 * builds the locale, creates or reconfigures the prefix and installs the helpers, and its Spawn,
 * Start and Run hand out Process objects that own one child and turn its exit status and output
 * into a RunResult. A pending flag set by WineTest::SetUp makes the first spawn of each test
 * delete the test registry keys. DisplaySession starts Xvfb, restarts wineserver on that display,
 * and polls xdotool to find, read and answer windows until its destructor switches back to
 * headless.
 */
#include "tests/e2e/support/wine_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <thread>

// The calling process's environment; it is copied as the base environment of every child: wine
// runs, tools and Xvfb.
extern char** environ;

namespace qorv::e2e {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// WaitChild uses this interval after its first second; Watch and Answer use it between polls.
constexpr double kPollSeconds = 0.1;
constexpr double kToolTimeout = 60;     // wine reg, regdump, xdotool, import
// Bounds wineboot -i and the wineserver -w calls that follow creating or reconfiguring the prefix.
constexpr double kBootTimeout = 300;    // first creation of the prefix
constexpr double kXvfbStartTimeout = 20;
// Reap keeps the first 16384 bytes of stdout plus stderr and appends "\n[...]" when there was
// more.
constexpr size_t kLogLimit = 16 * 1024; // of wine's output kept in a result
// A file in the prefix root whose content must equal kPrefixVersion for CreatePrefixIfNeeded to
// skip all setup.
constexpr const char* kReadyStamp = ".qorv-ready";
// Written into the stamp once the prefix is set up; a prefix with another
// stamp is set up again (settings only, not a new prefix).
constexpr const char* kPrefixVersion = "qorv e2e prefix 2\n";
// A file in the work directory holding the display name while a display session is active; the
// constructor treats one left behind as a session that did not end.
constexpr const char* kDisplayMarker = "display-active";
// Both are C: paths, so HostPath maps them under drive_c; helpers, request files and dumps go to
// the first, per-test folders to the second.
constexpr const char* kToolsDir = "C:\\qorv\\tools";
constexpr const char* kTestsDir = "C:\\qorv\\t";

// QORV_E2E_VERBOSE=1 prints every command the harness runs, with the time.
bool Verbose() {
  // Only the variable's presence is checked, so any value, even 0 or an empty one, turns logging
  // on; it is read once.
  static const bool verbose = std::getenv("QORV_E2E_VERBOSE") != nullptr;
  return verbose;
}

Clock::time_point ProcessStart() {
  // The first call fixes the origin, so verbose timestamps are seconds since the first logged
  // command, not since the test binary started.
  static const Clock::time_point start = Clock::now();
  return start;
}

// Every harness failure is this exception; destructors that call harness code catch it so that it
// does not escape.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("e2e harness: " + what); }

void Sleep(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A file that cannot be opened yields an empty string rather than a failure, which the Xvfb
// polling loop depends on while the number file is still empty.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates missing parent directories and truncates any existing file; a failed write throws.
void Spit(const std::string& path, const void* data, size_t size) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) Fail("cannot write " + path);
}

// Searches like execvp: an empty PATH entry means the current directory, an unset PATH falls back
// to /usr/bin:/bin, and an empty result means nothing executable was found.
std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string NeedTool(const std::string& name, const std::string& package) {
  std::string p = FindInPath(name);
  if (p.empty()) Fail(name + " not found (install " + package + "; scripts/setup.sh does)");
  return p;
}

// Unset and empty both give the fallback, so QORV_STUB= behaves as if the variable were absent.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// Replaces or adds NAME=value entries.
void SetVar(std::vector<std::string>& env, const std::string& entry) {
  // The name is the text before the first '='. Matching on name plus '=' keeps "LANG=C" from
  // replacing "LANGUAGE=en"; only the first match is replaced.
  std::string name = entry.substr(0, entry.find('='));
  for (auto& e : env) {
    if (e.compare(0, name.size() + 1, name + "=") == 0) {
      e = entry;
      return;
    }
  }
  env.push_back(entry);
}

void DropVar(std::vector<std::string>& env, const std::string& name) {
  // The index advances only when nothing was erased, so duplicates one after another are all
  // removed.
  for (size_t i = 0; i < env.size();) {
    if (env[i].compare(0, name.size() + 1, name + "=") == 0)
      env.erase(env.begin() + static_cast<long>(i));
    else
      ++i;
  }
}

// fork + exec with stdin from /dev/null and stdout/stderr into files; the
// child leads its own process group. `fd3Path`, if given, is opened for
// writing as the child's fd 3.
pid_t SpawnProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& outPath, const std::string& errPath,
                   const std::string& fd3Path = "", bool dieWithParent = false) {
  // The pointer arrays are built before fork so the child only has to pass them to execve; they
  // point into argv and env, which outlive the call.
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // execve does not search PATH, so a bare name is resolved here; a name containing '/' is used as
  // given.
  std::string exe = argv[0].find('/') == std::string::npos ? FindInPath(argv[0]) : argv[0];
  if (exe.empty()) Fail(argv[0] + " not found in PATH");

  if (Verbose()) {
    std::string line;
    for (auto& a : argv) line += " " + a;
    std::fprintf(stderr, "[e2e %8.3f] run%s\n", Since(ProcessStart()), line.c_str());
  }
  // Taken before fork so the child can tell whether the parent it was forked from has already
  // gone.
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) Fail(std::string("fork: ") + std::strerror(errno));
  // In the child: its own process group lets kill(-pid) reach it and everything it starts in that
  // group.
  if (pid == 0) {
    ::setpgid(0, 0);
    if (dieWithParent) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      // PR_SET_PDEATHSIG only covers a parent that dies after the call; if the parent is already
      // gone, the parent pid differs and the child exits at once.
      if (::getppid() != parent) ::_exit(127);
    }
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Exit code 127 also follows a failed execve, so to the parent every failure to start looks
    // the same.
    if (in < 0 || out < 0 || err < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (!fd3Path.empty()) {
      int f = ::open(fd3Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (f < 0) ::_exit(127);
      // If open already returned 3, dup2 onto itself and close would lose the descriptor, so it is
      // left alone.
      if (f != 3) {
        ::dup2(f, 3);
        ::close(f);
      }
    }
    ::execve(exe.c_str(), args.data(), envp.data());
    ::_exit(127);
  }
  // The parent returns at once; waiting and reaping are left to WaitChild, Process or the caller.
  return pid;
}

// Waits for a child; -1 on timeout (the child is then still running).
int WaitChild(pid_t pid, double timeoutSeconds, int* status) {
  // Returns 0 with status filled once the child is reaped, and -1 on timeout without killing it.
  // The deadline is checked after each waitpid, so a timeout of 0 still polls once, which
  // Process::Wait(0) relies on.
  auto start = Clock::now();
  for (;;) {
    pid_t r = ::waitpid(pid, status, WNOHANG);
    if (r == pid) return 0;
    if (r < 0 && errno != EINTR) Fail(std::string("waitpid: ") + std::strerror(errno));
    if (Since(start) >= timeoutSeconds) return -1;
    // Polls every 10 ms during the first second, then every kPollSeconds; a tool that ends after
    // 50 ms is seen within about 10 ms instead of 100.
    Sleep(r == 0 && Since(start) < 1 ? 0.01 : kPollSeconds);
  }
}

// Follows the shell convention: a child killed by SIGKILL (9) gives 137; -1 covers statuses that
// are neither an exit nor a signal.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// A plain Linux tool (not wine): exit code, output in `out`.
int RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& logBase, std::string* out = nullptr,
            double timeoutSeconds = kToolTimeout) {
  // Output goes to logBase.out and logBase.err. On timeout the whole process group is killed and
  // reaped before throwing, and on any exit code the output is read back when asked for.
  pid_t pid = SpawnProcess(argv, env, logBase + ".out", logBase + ".err");
  int status = 0;
  if (WaitChild(pid, timeoutSeconds, &status) < 0) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    Fail(argv[0] + " did not finish within " + std::to_string(timeoutSeconds) + " s");
  }
  if (out) *out = Slurp(logBase + ".out");
  return ExitCodeOf(status);
}

// Decodes little-endian UTF-16 units and stops at the first NUL, so registry string terminators
// never reach the result.
std::string Utf16ToUtf8(const uint8_t* p, size_t units) {
  std::string s;
  for (size_t i = 0; i < units; ++i) {
    uint32_t c = p[2 * i] | (p[2 * i + 1] << 8);
    if (c == 0) break;
    // A high surrogate is joined only when another unit follows and it is a low surrogate: D83D
    // DE00 gives 0x1F600, written as F0 9F 98 80. An unpaired surrogate is encoded as a three-byte
    // sequence as it stands.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
      uint32_t lo = p[2 * i + 2] | (p[2 * i + 3] << 8);
      if (lo >= 0xDC00 && lo < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (c >> 18));
      s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return s;
}

// "HKCU\\Software\\X" -> {"HKCU", "Software\\X"}
std::pair<std::string, std::string> SplitKey(const std::string& key) {
  // A string with no backslash is all root with an empty path; roots not in the table pass through
  // unchanged.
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

// The Windows helper programs (tests/e2e/win32), which the Windows build
// makes beside the stub; copied to C:\qorv\tools.
constexpr const char* kHelpers[] = {
    "launch.exe",  "boxtext.exe",     "msgbox.exe",        "cmdline.exe",
    "langid.exe",  "regdump.exe",     "plant_probe.exe",   "fake_comctl32.dll",
};

}  // namespace

// ---- RunResult, RegValue, RegTree -------------------------------------------

std::ostream& operator<<(std::ostream& os, const RunResult& r) {
  // Prints exit code, timeout mark and wine's captured output, so a failed assertion shows why a
  // run failed.
  os << "exit code " << r.exitCode << (r.timedOut ? " (timed out)" : "");
  if (!r.log.empty()) os << "; wine said:\n" << r.log;
  return os;
}

// Half the byte count gives the unit count, so an odd trailing byte is ignored; decoding ends at
// the first NUL.
std::string RegValue::Text() const { return Utf16ToUtf8(data.data(), data.size() / 2); }

uint32_t RegValue::Dword() const {
  // Requires exactly 4 bytes, little-endian: 01 02 00 00 gives 513. The top byte is widened to
  // uint32_t first so the shift by 24 is unsigned.
  if (data.size() != 4) Fail("value is not 4 bytes long but " + std::to_string(data.size()));
  return data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
}

bool operator==(const RegValue& a, const RegValue& b) {
  return a.type == b.type && a.data == b.data;
}

// Prints the bytes in hex, then restores decimal so the caller's later output is unaffected; types
// 1 and 2 also show the decoded text.
std::ostream& operator<<(std::ostream& os, const RegValue& v) {
  os << "type " << v.type << ", " << v.data.size() << " bytes:";
  for (uint8_t b : v.data) os << ' ' << std::hex << std::setw(2) << std::setfill('0') << int(b);
  os << std::dec;
  if (v.type == 1 || v.type == 2) os << " (\"" << v.Text() << "\")";
  return os;
}

// Registry names are case-insensitive: the exact spelling first, then one
// that differs only in ASCII case (the prefix stores "StartUp", say).
std::optional<RegValue> RegTree::Get(const std::string& subkey, const std::string& name) const {
  // Case folding is ASCII-only through tolower on unsigned char, and lengths must match, so
  // "StartUp" equals "Startup" but not "Startup ".
  auto same = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  // Tries the exact map lookup first, then a linear scan; among entries that differ only in case,
  // the first in map order wins, and end() means none.
  auto find = [&same](const auto& map, const std::string& key) {
    auto it = map.find(key);
    if (it != map.end()) return it;
    for (it = map.begin(); it != map.end(); ++it) {
      if (same(it->first, key)) break;
    }
    return it;
  };
  // An empty subkey names the key that was read itself.
  auto k = find(keys, subkey);
  if (k == keys.end()) return std::nullopt;
  auto v = find(k->second, name);
  if (v == k->second.end()) return std::nullopt;
  return v->second;
}

// ---- Process ------------------------------------------------------------------

Process::Process(Process&& o) noexcept { *this = std::move(o); }

// The source is left with pid -1 and done set, so its destructor neither kills nor reaps the child
// now owned here.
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

Process::~Process() {
  // A child still running is stopped through its wineserver first, then its process group is
  // killed and reaped so no zombie is left; errors are swallowed because a destructor must not
  // throw.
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

// The log is stdout followed by stderr, cut to kLogLimit.
void Process::Reap(int status) {
  done_ = true;
  result_.exitCode = ExitCodeOf(status);
  std::string log = Slurp(outPath_) + Slurp(errPath_);
  if (log.size() > kLogLimit) log = log.substr(0, kLogLimit) + "\n[...]";
  result_.log = log;
}

// Does not block; a finished child is reaped here, so a later Wait returns the cached result.
bool Process::Running() {
  if (done_ || pid_ <= 0) return false;
  int status;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) Reap(status);
  return !done_;
}

// A finished process returns its cached result at once. On timeout, wineserver is stopped, the
// child gets 10 more seconds, then its group is killed, and the result is marked timed out with
// exit code -1.
RunResult Process::Wait(double timeoutSeconds) {
  if (pid_ <= 0) Fail("waiting for a process that was never started");
  if (done_) return result_;
  int status = 0;
  if (WaitChild(pid_, timeoutSeconds, &status) < 0) {
    // The program may have started children outside our process group;
    // stopping the prefix's server ends them all.
    prefix_->KillAll();
    if (WaitChild(pid_, 10, &status) < 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    Reap(status);
    result_.timedOut = true;
    result_.exitCode = -1;
    return result_;
  }
  Reap(status);
  return result_;
}

// ---- WinePrefix ---------------------------------------------------------------

WinePrefix& WinePrefix::Get() {
  // Created on first use; every later call returns the same object, so the constructor's lock and
  // setup run once per test process.
  static WinePrefix* instance = new WinePrefix();  // lives until the process ends
  return *instance;
}

// Setup order matters: paths and lock first, then a cleared log folder, required tools, the
// default locale, the prefix itself, a stale display server, helpers, and the tests folder.
WinePrefix::WinePrefix() {
  work_ = EnvOr("QORV_E2E_WORK", QORV_E2E_WORK);
  prefix_ = work_ + "/prefix";
  artifacts_ = EnvOr("QORV_E2E_ARTIFACTS", work_ + "/artifacts");
  logs_ = work_ + "/logs";
  locales_ = work_ + "/locales";
  fs::create_directories(work_);
  fs::create_directories(artifacts_);

  // One test process at a time uses the prefix and the display. The lock is
  // released when this process ends; wine's daemons must not inherit it.
  int lock = ::open((work_ + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // flock waits without a timeout until the process holding the lock exits.
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) Fail("cannot lock " + work_ + "/lock");

  // The log folder is emptied each time a process starts, so NewLogBase can number from 1 without
  // clashing with an earlier run.
  fs::remove_all(logs_);
  fs::create_directories(logs_);

  NeedTool("wine", "wine and wine32:i386");
  NeedTool("wineserver", "wine");
  NeedTool("localedef", "locales");
  EnsureLocale(RunOptions().locale);

  CreatePrefixIfNeeded();
  if (fs::exists(work_ + "/" + kDisplayMarker)) {
    // A display session did not end cleanly: its server would give later
    // headless runs a display driver.
    KillAll();
    fs::remove(work_ + "/" + kDisplayMarker);
  }
  InstallTools();
  fs::create_directories(HostPath(kTestsDir));
}

// The counter is shared with request, dump and box file names; each call gives a new base such as
// logs/7, used as logs/7.out and logs/7.err.
std::string WinePrefix::NewLogBase() {
  return logs_ + "/" + std::to_string(++logCounter_);
}

// Keeps the caller's whole environment and only points WINEPREFIX at the shared prefix;
// Environment strips more.
std::vector<std::string> WinePrefix::ToolEnvironment() const {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  SetVar(env, "WINEPREFIX=" + prefix_);
  return env;
}

// Inherited display, locale and wine-override variables are dropped so runs see only what the
// harness sets. options.env is applied last, so it can override anything, WINEPREFIX included.
std::vector<std::string> WinePrefix::Environment(const RunOptions& options) const {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WINEDLLOVERRIDES", "WINELOADER",
                           "WINESERVER", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES",
                           "LOCPATH"})
    DropVar(env, name);
  SetVar(env, "WINEPREFIX=" + prefix_);
  SetVar(env, "WINEARCH=win32");
  SetVar(env, "WINEDEBUG=-all");
  if (!display_.empty()) SetVar(env, "DISPLAY=" + display_);
  // An empty locale leaves LANG and locale paths as inherited; otherwise LOCPATH points at the
  // locales EnsureLocale built.
  if (!options.locale.empty()) {
    SetVar(env, "LOCPATH=" + locales_);
    SetVar(env, "LANG=" + options.locale);
    SetVar(env, "LC_ALL=" + options.locale);
  }
  for (auto& e : options.env) SetVar(env, e);
  return env;
}

// Three cases: a matching stamp skips setup, a stamp with other content reapplies settings only,
// and no stamp deletes and boots a new prefix.
void WinePrefix::CreatePrefixIfNeeded() {
  std::string stamp = prefix_ + "/" + kReadyStamp;
  if (fs::exists(stamp) && Slurp(stamp) == kPrefixVersion) return;
  if (fs::exists(stamp)) {
    ConfigurePrefix();
    return;
  }
  std::fprintf(stderr, "[e2e] creating the Wine prefix %s (once; 10-30 s)\n", prefix_.c_str());
  // Removes whatever an interrupted earlier creation left.
  fs::remove_all(prefix_);
  RunOptions boot;
  // No Mono or Gecko installers: nothing here needs them.
  boot.env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
  boot.timeoutSeconds = kBootTimeout;
  RunResult r = Spawn({"wineboot", "-i"}, boot).Wait(kBootTimeout);
  if (r.exitCode != 0) {
    std::ostringstream s;
    s << "wineboot -i failed: " << r;
    Fail(s.str());
  }
  // wineboot leaves the server writing the registry; let it finish.
  std::string base = NewLogBase();
  // Waits for the server to exit so the registry is fully written before drive_c is checked and
  // settings are applied.
  RunTool({"wineserver", "-w"}, ToolEnvironment(), base, nullptr, kBootTimeout);
  if (!fs::exists(prefix_ + "/drive_c")) Fail("wineboot made no drive_c in " + prefix_);
  ConfigurePrefix();
}

void WinePrefix::ConfigurePrefix() {
  // With no window manager, a managed window's close waits 2 s for a state
  // change that never comes; each answered box would cost that.
  RegSetString("HKCU\\Software\\Wine\\X11 Driver", "Managed", "N");
  // The stamp is written only after the server has flushed the setting, so a configuration that is
  // interrupted before then is redone next time.
  RunTool({"wineserver", "-w"}, ToolEnvironment(), NewLogBase(), nullptr, kBootTimeout);
  Spit(prefix_ + "/" + kReadyStamp, kPrefixVersion, std::strlen(kPrefixVersion));
}

// Throws when a helper was not built. A copy is skipped when it is at least as new as the build,
// so changed helpers replace old ones.
void WinePrefix::InstallTools() {
  std::string outDir = HostPath(kToolsDir);
  fs::create_directories(outDir);
  for (const char* name : kHelpers) {
    std::string built = std::string(QORV_E2E_TOOLS_DIR) + "/" + name;
    if (!fs::exists(built)) Fail("the helper " + built + " is not built (scripts/build.sh)");
    std::string out = outDir + "/" + name;
    if (fs::exists(out) && fs::last_write_time(out) >= fs::last_write_time(built)) continue;
    fs::copy_file(built, out, fs::copy_options::overwrite_existing);
  }
}

// Accepts only C: or c: paths and turns backslashes into slashes: "C:\qorv\t\x" becomes
// <prefix>/drive_c/qorv/t/x, and "C:" alone gives drive_c itself.
std::string WinePrefix::HostPath(const std::string& windowsPath) const {
  if (windowsPath.size() < 2 || windowsPath[1] != ':' ||
      (windowsPath[0] != 'C' && windowsPath[0] != 'c'))
    Fail("only C: paths map to the prefix: " + windowsPath);
  std::string rest = windowsPath.substr(2);
  for (char& c : rest)
    if (c == '\\') c = '/';
  return prefix_ + "/drive_c" + rest;
}

std::string WinePrefix::Tool(const std::string& name) const {
  return std::string(kToolsDir) + "\\" + name;
}

void WinePrefix::WriteFile(const std::string& windowsPath, const Bytes& bytes) {
  Spit(HostPath(windowsPath), bytes.data(), bytes.size());
}

void WinePrefix::WriteFile(const std::string& windowsPath, const std::string& text) {
  Spit(HostPath(windowsPath), text.data(), text.size());
}

bool WinePrefix::Exists(const std::string& windowsPath) const {
  return fs::exists(HostPath(windowsPath));
}

std::string WinePrefix::ReadFile(const std::string& windowsPath) const {
  std::string host = HostPath(windowsPath);
  if (!fs::exists(host)) Fail("no such file: " + windowsPath);
  return Slurp(host);
}

void WinePrefix::FreshDir(const std::string& windowsPath) {
  std::string host = HostPath(windowsPath);
  // Tests make files read-only (chmod 444); removal needs the directory's
  // write bit only, but make sure nothing below is left unwritable.
  if (fs::exists(host)) {
    // Adds owner read, write and execute to every directory below so remove_all can empty each
    // one; read-only files need no change.
    for (auto& e : fs::recursive_directory_iterator(host))
      if (e.is_directory()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(host);
  }
  fs::create_directories(host);
}

void WinePrefix::EnsureLocale(const std::string& locale) {
  // An existing locale folder is reused. The locale is built under .tmp and renamed afterwards, so
  // a half-built locale never has its final name.
  if (locale.empty() || fs::exists(locales_ + "/" + locale)) return;
  // "de_DE.UTF-8" -> localedef -i de_DE -f UTF-8
  size_t dot = locale.find('.');
  std::string source = locale.substr(0, dot);
  // A locale without a dot, such as "de_DE", is built with the UTF-8 charmap.
  std::string charmap = dot == std::string::npos ? "UTF-8" : locale.substr(dot + 1);
  std::string tmp = locales_ + "/" + locale + ".tmp";
  fs::remove_all(tmp);
  fs::create_directories(locales_);
  std::string base = NewLogBase();
  int rc = RunTool({"localedef", "-i", source, "-f", charmap, tmp}, ToolEnvironment(), base);
  // localedef warns (exit 1) about harmless things; the result is what counts.
  if (rc > 1 || !fs::exists(tmp + "/LC_CTYPE"))
    Fail("localedef could not make the locale " + locale + ":\n" + Slurp(base + ".err"));
  fs::rename(tmp, locales_ + "/" + locale);
}

Process WinePrefix::Spawn(const std::vector<std::string>& argv, const RunOptions& options) {
  // The flag is cleared before ResetTestKeys because the reset runs wine reg through Spawn itself;
  // clearing it afterwards would recurse.
  if (resetPending_) {
    resetPending_ = false;
    ResetTestKeys();
  }
  EnsureLocale(options.locale);
  std::string base = NewLogBase();
  Process p;
  p.prefix_ = this;
  p.outPath_ = base + ".out";
  p.errPath_ = base + ".err";
  p.pid_ = SpawnProcess(argv, Environment(options), p.outPath_, p.errPath_);
  return p;
}

Process WinePrefix::Start(const std::vector<std::string>& args, const RunOptions& options) {
  // Runs the arguments through the wine launcher, so args[0] is a Windows program or a wine
  // built-in such as reg.
  std::vector<std::string> argv = {"wine"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Spawn(argv, options);
}

RunResult WinePrefix::Run(const std::vector<std::string>& args, const RunOptions& options) {
  return Start(args, options).Wait(options.timeoutSeconds);
}

// launch.exe reads the request file: line one "rename" or "run", line two the application, the
// rest the command line. That is why the application may hold no newline while the command line
// may.
Process WinePrefix::StartExact(const std::string& application, const std::string& commandLine,
                               const RunOptions& options, bool renameFirst) {
  if (application.find('\n') != std::string::npos) Fail("newline in an application path");
  std::string request = std::string(renameFirst ? "rename" : "run") + "\n" + application + "\n" +
                     commandLine;
  // Numbered from the same counter as the logs so requests of one test never overwrite each other.
  std::string requestPath = std::string(kToolsDir) + "\\request-" + std::to_string(++logCounter_) +
                         ".txt";
  WriteFile(requestPath, request);
  return Start({Tool("launch.exe"), requestPath}, options);
}

RunResult WinePrefix::RunExact(const std::string& application, const std::string& commandLine,
                               const RunOptions& options, bool renameFirst) {
  return StartExact(application, commandLine, options, renameFirst).Wait(options.timeoutSeconds);
}

// Uses default RunOptions except for a tool timeout; a nonzero exit is returned, not thrown.
RunResult WinePrefix::WineTool(const std::vector<std::string>& args) {
  RunOptions o;
  o.timeoutSeconds = kToolTimeout;
  return Run(args, o);
}

namespace {
std::vector<std::string> NameArgs(const std::string& name) {
  // An empty name means the key's default value, which reg selects with /ve.
  if (name.empty()) return {"/ve"};
  return {"/v", name};
}
}  // namespace

static void RegAdd(WinePrefix& w, const std::string& key, const std::string& name,
                   const std::string& type, const std::string& data) {
  // /f overwrites an existing value without prompting; any nonzero exit throws with wine's output.
  std::vector<std::string> args = {"reg", "add", key};
  auto n = NameArgs(name);
  args.insert(args.end(), n.begin(), n.end());
  args.insert(args.end(), {"/t", type, "/d", data, "/f"});
  RunResult r = w.Run(args);
  if (r.exitCode != 0) {
    std::ostringstream s;
    s << "wine reg add " << key << " [" << name << "] failed: " << r;
    Fail(s.str());
  }
}

void WinePrefix::RegSetString(const std::string& key, const std::string& name,
                              const std::string& value) {
  RegAdd(*this, key, name, "REG_SZ", value);
}

void WinePrefix::RegSetExpandString(const std::string& key, const std::string& name,
                                    const std::string& value) {
  RegAdd(*this, key, name, "REG_EXPAND_SZ", value);
}

void WinePrefix::RegSetDword(const std::string& key, const std::string& name, uint32_t value) {
  char hex[16];
  // For example 513 becomes "0x00000201".
  std::snprintf(hex, sizeof hex, "0x%08x", value);
  RegAdd(*this, key, name, "REG_DWORD", hex);
}

void WinePrefix::RegSetBinary(const std::string& key, const std::string& name,
                              const Bytes& value) {
  std::string hex;
  char two[3];
  // Two lowercase hex digits per byte: {0x0A, 0xFF} becomes "0aff", and no bytes give an empty
  // string.
  for (uint8_t b : value) {
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  RegAdd(*this, key, name, "REG_BINARY", hex);
}

bool WinePrefix::RegDeleteKey(const std::string& key) {
  // Returns false instead of throwing, including when the key does not exist.
  return WineTool({"reg", "delete", key, "/f"}).exitCode == 0;
}

bool WinePrefix::RegDeleteValue(const std::string& key, const std::string& name) {
  std::vector<std::string> args = {"reg", "delete", key};
  auto n = NameArgs(name);
  args.insert(args.end(), n.begin(), n.end());
  args.push_back("/f");
  return WineTool(args).exitCode == 0;
}

void WinePrefix::ResetTestKeys() {
  // Results are ignored, so keys that are already missing are fine.
  RegDeleteKey(kTestKeyHkcu);
  RegDeleteKey(kTestKeyHklm);
}

// regdump exits 1 when the key does not exist, which gives nullopt; any other nonzero exit throws.
// The dump file is removed once read.
std::optional<RegTree> WinePrefix::RegRead(const std::string& key) {
  auto [root, path] = SplitKey(key);
  std::string out = std::string(kToolsDir) + "\\regdump-" + std::to_string(++logCounter_) + ".bin";
  RunResult r = WineTool({Tool("regdump.exe"), root, path, out});
  if (r.exitCode == 1) return std::nullopt;
  if (r.exitCode != 0) {
    std::ostringstream s;
    s << "regdump " << key << " failed: " << r;
    Fail(s.str());
  }
  std::string dump = ReadFile(out);
  fs::remove(HostPath(out));

  RegTree tree;
  std::map<std::string, RegValue>* current = nullptr;
  size_t pos = 0;
  // Returns the text up to the next newline and moves past it; running out of newlines throws.
  auto line = [&]() {
    size_t nl = dump.find('\n', pos);
    if (nl == std::string::npos) Fail("regdump output cut short");
    std::string l = dump.substr(pos, nl - pos);
    pos = nl + 1;
    return l;
  };
  auto take = [&](size_t n) {
    // Takes exactly n bytes, which must be followed by a newline, so names and data may contain
    // newlines of their own; take(5) at "Hello\n" gives "Hello".
    if (pos + n + 1 > dump.size() || dump[pos + n] != '\n') Fail("regdump output malformed");
    std::string s = dump.substr(pos, n);
    pos += n + 1;
    return s;
  };
  // Records are "K <len>" plus the key path, or "V <type> <nameLen> <dataLen>" plus name and data
  // back to back; a value before any key, or any other line, throws.
  while (pos < dump.size()) {
    std::istringstream head(line());
    char kind = 0;
    head >> kind;
    if (kind == 'K') {
      size_t n = 0;
      head >> n;
      // operator[] adds the key even before any value is read, so keys without values still appear
      // in the tree.
      current = &tree.keys[take(n)];
    } else if (kind == 'V' && current) {
      uint32_t type = 0;
      size_t nameLen = 0, dataLen = 0;
      head >> type >> nameLen >> dataLen;
      std::string both = take(nameLen + dataLen);
      RegValue v;
      v.type = type;
      // The data is whatever follows the name's nameLen bytes.
      v.data.assign(both.begin() + static_cast<long>(nameLen), both.end());
      (*current)[both.substr(0, nameLen)] = v;
    } else {
      Fail("regdump output malformed");
    }
  }
  return tree;
}

SavedRegValue::SavedRegValue(WinePrefix& wine, std::string key, std::string name)
    : wine_(wine), key_(std::move(key)), name_(std::move(name)) {
  // A missing key or value leaves old_ empty, so the destructor deletes the value; only types 1 to
  // 4 can be written back, and any other type throws here.
  if (auto tree = wine_.RegRead(key_)) old_ = tree->Get("", name_);
  if (old_ && old_->type != 1 && old_->type != 2 && old_->type != 3 && old_->type != 4)
    Fail("cannot save " + key_ + " [" + name_ + "] of type " + std::to_string(old_->type));
}

SavedRegValue::~SavedRegValue() {
  try {
    // Restores with the setter for the saved type, and binary for type 3; a failure is printed
    // rather than thrown.
    if (!old_) {
      wine_.RegDeleteValue(key_, name_);
    } else if (old_->type == 1) {
      wine_.RegSetString(key_, name_, old_->Text());
    } else if (old_->type == 2) {
      wine_.RegSetExpandString(key_, name_, old_->Text());
    } else if (old_->type == 4) {
      wine_.RegSetDword(key_, name_, old_->Dword());
    } else {
      wine_.RegSetBinary(key_, name_, old_->data);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[e2e] could not restore %s [%s]: %s\n", key_.c_str(), name_.c_str(),
                 e.what());
  }
}

void WinePrefix::KillAll() {
  // -k kills every process of the prefix and -w waits for the server to exit; the two logs are
  // base and base plus "w".
  std::string base = NewLogBase();
  RunTool({"wineserver", "-k"}, ToolEnvironment(), base);
  RunTool({"wineserver", "-w"}, ToolEnvironment(), base + "w");
}

void WinePrefix::SetDisplay(const std::string& display) {
  // A server that started headless would keep giving processes no display
  // driver (and the other way round): every switch starts a new server.
  KillAll();
  display_ = display;
  std::string marker = work_ + "/" + kDisplayMarker;
  // The marker records an active display so that a test process that dies before switching back
  // leaves evidence for the next constructor.
  if (display.empty())
    fs::remove(marker);
  else
    Spit(marker, display.data(), display.size());
}

// ---- DisplaySession -----------------------------------------------------------

DisplaySession::DisplaySession(WinePrefix& wine) : wine_(wine) {
  NeedTool("Xvfb", "xvfb");
  NeedTool("xdotool", "xdotool");
  NeedTool("import", "imagemagick");
  NeedTool("xwininfo", "x11-utils");

  // Xvfb picks a free display itself and writes its number, once it
  // accepts connections, to the file given as fd 3.
  std::string base = wine_.NewLogBase();
  std::string numberFile = base + ".display";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  xvfb_ = SpawnProcess({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten",
                        "tcp"},
                       env, base + ".out", base + ".err", numberFile, /*dieWithParent=*/true);
  auto start = Clock::now();
  std::string number;
  // Polls every 50 ms for up to kXvfbStartTimeout seconds; only a line ending in a newline counts
  // as complete.
  while (Since(start) < kXvfbStartTimeout) {
    std::string s = Slurp(numberFile);
    if (!s.empty() && s.back() == '\n') {
      number = s.substr(0, s.size() - 1);
      break;
    }
    int status;
    if (::waitpid(xvfb_, &status, WNOHANG) == xvfb_) {
      // Xvfb has already been reaped, so -1 keeps StopXvfb from signalling a pid that may be
      // reused.
      xvfb_ = -1;
      Fail("Xvfb ended at start:\n" + Slurp(base + ".err"));
    }
    Sleep(0.05);
  }
  if (number.empty()) {
    StopXvfb();
    Fail("Xvfb did not report its display within 20 s");
  }
  display_ = ":" + number;
  xenv_ = env;
  SetVar(xenv_, "DISPLAY=" + display_);

  std::string info;
  RunTool({"xwininfo", "-root", "-int"}, xenv_, wine_.NewLogBase(), &info);
  size_t at = info.find("Window id: ");
  if (at == std::string::npos) {
    StopXvfb();
    Fail("xwininfo gave no root window id");
  }
  // xwininfo -int prints the id in decimal; offset 11 skips "Window id: ", and stoul stops at the
  // space after the number.
  root_ = std::stoul(info.substr(at + 11));

  // A throwing constructor runs no destructor, so Xvfb is stopped here before the error goes on.
  try {
    wine_.SetDisplay(display_);
  } catch (...) {
    StopXvfb();
    throw;
  }
  std::fprintf(stderr, "[e2e] display %s; artifacts in %s\n", display_.c_str(),
               wine_.artifacts().c_str());
}

// Switching back to headless restarts wineserver before Xvfb goes away; errors in the switch are
// swallowed.
DisplaySession::~DisplaySession() {
  try {
    wine_.SetDisplay("");
  } catch (...) {
  }
  StopXvfb();
}

void DisplaySession::StopXvfb() {
  // Only the Xvfb process is signalled: SIGTERM, then SIGKILL if it has not exited within 5
  // seconds.
  if (xvfb_ <= 0) return;
  ::kill(xvfb_, SIGTERM);
  int status;
  if (WaitChild(xvfb_, 5, &status) < 0) {
    ::kill(xvfb_, SIGKILL);
    ::waitpid(xvfb_, &status, 0);
  }
  xvfb_ = -1;
}

std::vector<unsigned long> DisplaySession::VisibleWindows() {
  std::string out;
  // Exit code 1 means "none found".
  RunTool({"xdotool", "search", "--onlyvisible", "--name", ""}, xenv_, wine_.NewLogBase(), &out);
  std::vector<unsigned long> ids;
  std::istringstream s(out);
  // The root window is excluded so only program windows count.
  for (unsigned long id; s >> id;)
    if (id != root_) ids.push_back(id);
  return ids;
}

std::string DisplaySession::WindowName(unsigned long window) {
  std::string out;
  RunTool({"xdotool", "getwindowname", std::to_string(window)}, xenv_, wine_.NewLogBase(), &out);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

DisplaySession::Event DisplaySession::Watch(Process& process, double timeoutSeconds) {
  Event ev;
  auto start = Clock::now();
  for (;;) {
    // The state is taken before listing windows, so a program that showed a window and then exited
    // is reported with both. It returns on the first window, on exit, or at the deadline; Wait(0)
    // returns the result already reaped by Running.
    bool running = process.Running();
    ev.windows = VisibleWindows();
    if (!ev.windows.empty()) {
      for (auto w : ev.windows) ev.titles.push_back(WindowName(w));
      if (!running) {
        ev.exited = true;
        ev.result = process.Wait(0);
      }
      return ev;
    }
    if (!running) {
      ev.exited = true;
      ev.result = process.Wait(0);
      return ev;
    }
    if (Since(start) >= timeoutSeconds) {
      ev.timedOut = true;
      return ev;
    }
    Sleep(kPollSeconds);
  }
}

BoxContents DisplaySession::ReadBox(const std::string& title) {
  // boxtext writes records of "id|class|len", a newline, len bytes of text and another newline;
  // the first record is the box itself.
  std::string out = std::string(kToolsDir) + "\\box-" + std::to_string(++wine_.logCounter_) + ".txt";
  RunResult r = wine_.WineTool({wine_.Tool("boxtext.exe"), title, out});
  if (r.exitCode != 0) {
    std::ostringstream s;
    s << "boxtext found no window titled \"" << title << "\": " << r;
    Fail(s.str());
  }
  std::string dump = wine_.ReadFile(out);
  fs::remove(wine_.HostPath(out));
  BoxContents box;
  bool first = true;
  size_t pos = 0;
  while (pos < dump.size()) {
    size_t nl = dump.find('\n', pos);
    if (nl == std::string::npos) Fail("boxtext output malformed");
    std::string head = dump.substr(pos, nl - pos);
    size_t bar1 = head.find('|'), bar2 = head.rfind('|');
    // The class is what lies between the first and the last '|', so a header needs at least two
    // bars.
    if (bar1 == std::string::npos || bar2 == bar1) Fail("boxtext output malformed");
    int id = std::stoi(head.substr(0, bar1));
    std::string cls = head.substr(bar1 + 1, bar2 - bar1 - 1);
    size_t len = std::stoul(head.substr(bar2 + 1));
    // The length counts bytes, and one more newline must follow the text.
    if (nl + 1 + len + 1 > dump.size()) Fail("boxtext output cut short");
    std::string text = dump.substr(nl + 1, len);
    pos = nl + 1 + len + 1;
    // The box comes first; the message is the static control with id
    // 0xFFFF (the icon is another static, without text).
    if (first) box.title = text;
    first = false;
    if (id == 0xFFFF && cls == "Static") box.text = text;
    if (cls == "Button") box.buttons.push_back(text);
  }
  return box;
}

std::string DisplaySession::Screenshot(const std::string& label) {
  // The label names the PNG in the artifacts folder, so the same label overwrites an earlier shot.
  std::string path = wine_.artifacts() + "/" + label + ".png";
  if (RunTool({"import", "-window", "root", path}, xenv_, wine_.NewLogBase()) != 0)
    Fail("import could not take a screenshot");
  std::fprintf(stderr, "[e2e] screenshot: %s\n", path.c_str());
  return path;
}

void DisplaySession::Press(unsigned long window, const std::string& key) {
  std::string base = wine_.NewLogBase();
  // A failed focus is ignored; a failed key press throws. The two logs are base and base plus "k".
  RunTool({"xdotool", "windowfocus", std::to_string(window)}, xenv_, base);
  if (RunTool({"xdotool", "key", key}, xenv_, base + "k") != 0) Fail("xdotool key " + key);
}

// Closing is detected by the window leaving the visible list: true once it is gone, false at the
// deadline.
bool DisplaySession::Answer(unsigned long window, const std::string& key, double timeoutSeconds) {
  Press(window, key);
  auto start = Clock::now();
  for (;;) {
    auto open = VisibleWindows();
    if (std::find(open.begin(), open.end(), window) == open.end()) return true;
    if (Since(start) >= timeoutSeconds) return false;
    Sleep(kPollSeconds);
  }
}

// ---- WineTest -----------------------------------------------------------------

std::string StubPath() { return EnvOr("QORV_STUB", QORV_STUB_PATH); }

const Bytes& StubBytes() {
  // Read once per process and then shared by every test; a missing stub throws on first use.
  static const Bytes stub = [] {
    std::string path = StubPath();
    if (!fs::exists(path)) Fail("the stub " + path + " is not built (scripts/build.sh)");
    return build::ReadFileBytes(path);
  }();
  return stub;
}

void WineTest::SetUp() {
  wine = &WinePrefix::Get();
  // The folder is named after suite and test, with '/' of parameterized names turned into '_', and
  // is emptied before each test.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  dir = std::string(kTestsDir) + "\\" + name;
  wine->FreshDir(dir);
  // Done by the first wine call of the test, under whichever server it
  // runs (a display session starts its own).
  wine->resetPending_ = true;
}

std::string WineTest::WriteInstaller(const build::ScriptBuilder& script,
                                     const build::InstallerOptions& options,
                                     const std::string& name) {
  // The installer is built from the cached stub and written into the test's folder, whose Windows
  // path is returned.
  std::string path = InDir(name);
  wine->WriteFile(path, build::BuildInstaller(Stub(), script, options));
  return path;
}

std::string WineTest::ArtifactName(const std::string& suffix) const {
  // Spaces and slashes become '_': suite "Boxes/Param", test "Shows/1" and suffix "after close"
  // give "Boxes_Param.Shows_1-after_close".
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  if (!suffix.empty()) name += "-" + suffix;
  for (char& c : name)
    if (c == '/' || c == ' ') c = '_';
  return name;
}

}  // namespace qorv::e2e
