// The shared Wine prefix: its creation and settings, its files, its locales,
// the helper programs, and running programs in it.
#include "tests/e2e/support/wine_harness.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

extern char** environ;

#include "tests/e2e/support/harness_internal.h"

namespace qorv::e2e {
namespace fs = std::filesystem;
using namespace detail;

namespace {

// The Windows helper programs (tests/e2e/win32), which the Windows build
// makes beside the stub; copied to C:\qorv\tools.
constexpr const char* kHelpers[] = {
    "launch.exe",  "boxtext.exe",     "msgbox.exe",        "cmdline.exe",
    "langid.exe",  "regdump.exe",     "plant_probe.exe",   "fake_comctl32.dll",
    "manifest.exe",
};

}  // namespace

// ---- WinePrefix ---------------------------------------------------------------

WinePrefix& WinePrefix::Get() {
  static WinePrefix* instance = new WinePrefix();  // lives until the process ends
  return *instance;
}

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
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) Fail("cannot lock " + work_ + "/lock");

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

std::string WinePrefix::NewLogBase() {
  return logs_ + "/" + std::to_string(++logCounter_);
}

std::vector<std::string> WinePrefix::ToolEnvironment() const {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  SetVar(env, "WINEPREFIX=" + prefix_);
  return env;
}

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
  if (!options.locale.empty()) {
    SetVar(env, "LOCPATH=" + locales_);
    SetVar(env, "LANG=" + options.locale);
    SetVar(env, "LC_ALL=" + options.locale);
  }
  for (auto& e : options.env) SetVar(env, e);
  return env;
}

void WinePrefix::CreatePrefixIfNeeded() {
  std::string stamp = prefix_ + "/" + kReadyStamp;
  if (fs::exists(stamp) && Slurp(stamp) == kPrefixVersion) return;
  if (fs::exists(stamp)) {
    ConfigurePrefix();
    return;
  }
  std::fprintf(stderr, "[e2e] creating the Wine prefix %s (once; 10-30 s)\n", prefix_.c_str());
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
  RunTool({"wineserver", "-w"}, ToolEnvironment(), base, nullptr, kBootTimeout);
  if (!fs::exists(prefix_ + "/drive_c")) Fail("wineboot made no drive_c in " + prefix_);
  ConfigurePrefix();
}

void WinePrefix::ConfigurePrefix() {
  // With no window manager, a managed window's close waits 2 s for a state
  // change that never comes; each answered box would cost that.
  RegSetString("HKCU\\Software\\Wine\\X11 Driver", "Managed", "N");
  RunTool({"wineserver", "-w"}, ToolEnvironment(), NewLogBase(), nullptr, kBootTimeout);
  Spit(prefix_ + "/" + kReadyStamp, kPrefixVersion, std::strlen(kPrefixVersion));
}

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
    for (auto& e : fs::recursive_directory_iterator(host))
      if (e.is_directory()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(host);
  }
  fs::create_directories(host);
}

void WinePrefix::EnsureLocale(const std::string& locale) {
  if (locale.empty() || fs::exists(locales_ + "/" + locale)) return;
  // "de_DE.UTF-8" -> localedef -i de_DE -f UTF-8
  size_t dot = locale.find('.');
  std::string source = locale.substr(0, dot);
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
  std::vector<std::string> argv = {"wine"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Spawn(argv, options);
}

RunResult WinePrefix::Run(const std::vector<std::string>& args, const RunOptions& options) {
  return Start(args, options).Wait(options.timeoutSeconds);
}

Process WinePrefix::StartExact(const std::string& application, const std::string& commandLine,
                               const RunOptions& options, bool renameFirst) {
  if (application.find('\n') != std::string::npos) Fail("newline in an application path");
  std::string request = std::string(renameFirst ? "rename" : "run") + "\n" + application + "\n" +
                     commandLine;
  std::string requestPath = std::string(kToolsDir) + "\\request-" + std::to_string(++logCounter_) +
                         ".txt";
  WriteFile(requestPath, request);
  return Start({Tool("launch.exe"), requestPath}, options);
}

RunResult WinePrefix::RunExact(const std::string& application, const std::string& commandLine,
                               const RunOptions& options, bool renameFirst) {
  return StartExact(application, commandLine, options, renameFirst).Wait(options.timeoutSeconds);
}

RunResult WinePrefix::WineTool(const std::vector<std::string>& args) {
  RunOptions o;
  o.timeoutSeconds = kToolTimeout;
  return Run(args, o);
}

void WinePrefix::KillAll() {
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
  if (display.empty())
    fs::remove(marker);
  else
    Spit(marker, display.data(), display.size());
}

}  // namespace qorv::e2e
