// Runs the real Windows stub under Wine for the end-to-end tests: one
// 32-bit Wine prefix in the work directory, created once and reused; runs
// with exact command lines, extra environment and timeouts; registry set-up
// and exact read-back; and a display session on Xvfb in which message boxes
// are found, photographed, read and answered.
//
// Facts about Wine that shape this (seen on these machines):
// - wine's output goes to files, never pipes: a background wine process that
//   inherits a pipe keeps the reader waiting long after the run ended;
// - without DISPLAY, MessageBoxA returns at once, so headless runs never
//   block on a box;
// - the first process after a wineserver starts picks the graphics driver
//   for all later ones, so the display session restarts the server and sets
//   DISPLAY on every wine call while it lasts;
// - with no window manager, closing a managed window waits 2 s for a state
//   change that never comes, so the prefix is set to unmanaged windows;
// - a child of a Windows program is not in its Unix process group: a hung
//   run is stopped with `wineserver -k`;
// - `wine prog.exe args` rebuilds the command line, so exact command lines
//   go through the launcher helper (CreateProcessA);
// - the user's language and the ANSI code page follow LANG/LC_ALL, but a
//   locale the C library does not have also turns wine's UTF-8 handling of
//   arguments and file names into 7-bit ASCII; so the harness generates
//   every locale a run asks for into the work directory (localedef) and
//   points LOCPATH there.
//
// Failures of the harness itself (a tool missing, the prefix not created)
// throw std::runtime_error with what went wrong; GoogleTest reports them.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "payload/builder.h"

namespace qorv::e2e {

using Bytes = std::vector<uint8_t>;

// The test registry keys; ResetTestKeys() deletes both.
inline constexpr const char* kTestKeyHkcu = "HKCU\\Software\\QorvE2E";
inline constexpr const char* kTestKeyHklm = "HKLM\\Software\\QorvE2E";

struct RunOptions {
  // Extra "NAME=value" entries for the wine process; they replace
  // variables of the same name.
  std::vector<std::string> env;
  // Sets LANG and LC_ALL (generated on first use); en_US.UTF-8 gives the
  // user language 1033 and code page 1252, ja_JP.UTF-8 1041 and 932.
  std::string locale = "en_US.UTF-8";
  double timeoutSeconds = 60;
};

struct RunResult {
  int exitCode = -1;      // the program's exit code as Unix sees it (0..255)
  bool timedOut = false;  // the run was stopped with `wineserver -k`
  std::string log;        // what wine wrote to stdout and stderr
};
std::ostream& operator<<(std::ostream& os, const RunResult& r);

class WinePrefix;

// A wine process running in the background. Destroying one that still runs
// stops every process of the prefix.
class Process {
 public:
  Process() = default;
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  bool Running();
  // Waits for the end; on timeout stops the prefix's processes and says so.
  RunResult Wait(double timeoutSeconds = 60);

 private:
  friend class WinePrefix;
  void Reap(int status);
  WinePrefix* prefix_ = nullptr;
  pid_t pid_ = -1;
  bool done_ = false;
  RunResult result_;
  std::string outPath_, errPath_;
};

// One registry value exactly as stored (read with the wide API, so string
// data is UTF-16LE with whatever terminator the writer stored).
struct RegValue {
  uint32_t type = 0;
  Bytes data;
  // String data as UTF-8, up to the first NUL character.
  std::string Text() const;
  // The 32-bit value; requires exactly 4 bytes of data.
  uint32_t Dword() const;
};
bool operator==(const RegValue& a, const RegValue& b);
std::ostream& operator<<(std::ostream& os, const RegValue& v);

// A key with everything below it. Subkeys are named by their path relative
// to the dumped key ("" is the key itself, "Sub\\Deeper" two levels down).
struct RegTree {
  std::map<std::string, std::map<std::string, RegValue>> keys;
  // The value, if the key and the value exist; "" names the default value.
  std::optional<RegValue> Get(const std::string& subkey, const std::string& name) const;
};

// Puts one registry value back as it was, or deletes it if it did not
// exist, when it goes out of scope: for tests that must change values the
// whole prefix relies on (the Shell Folders, say). Handles REG_SZ,
// REG_EXPAND_SZ (strings without embedded NULs), REG_DWORD and REG_BINARY;
// any other type is refused at construction.
class SavedRegValue {
 public:
  SavedRegValue(WinePrefix& wine, std::string key, std::string name);
  ~SavedRegValue();
  SavedRegValue(const SavedRegValue&) = delete;
  SavedRegValue& operator=(const SavedRegValue&) = delete;

 private:
  WinePrefix& wine_;
  std::string key_, name_;
  std::optional<RegValue> old_;
};

// What a message box shows, as UTF-8.
struct BoxContents {
  std::string title;
  std::string text;                  // the message
  std::vector<std::string> buttons;  // in creation order, with & markers
};

// The shared Wine prefix. Get() sets it up on first use: takes the work
// directory's lock for the life of the process (test processes that share
// the prefix run one after another), creates the prefix if needed, stops a
// server a crashed display session left behind, and copies in the Windows
// helper programs that the Windows build made.
class WinePrefix {
 public:
  static WinePrefix& Get();

  const std::string& work() const { return work_; }
  const std::string& prefix() const { return prefix_; }
  // Where screenshots and other artifacts are kept.
  const std::string& artifacts() const { return artifacts_; }

  // The Linux path of a C:\ path (only drive C: is mapped). Paths here are
  // UTF-8, as wine names files on Linux; a program sees them in its ANSI
  // code page.
  std::string HostPath(const std::string& windowsPath) const;
  // Windows path of a compiled helper (e.g. "launch.exe").
  std::string Tool(const std::string& name) const;

  // Files under drive_c, by Windows path.
  void WriteFile(const std::string& windowsPath, const Bytes& bytes);
  void WriteFile(const std::string& windowsPath, const std::string& text);
  bool Exists(const std::string& windowsPath) const;
  std::string ReadFile(const std::string& windowsPath) const;
  // An empty directory (removed first with everything in it, then created).
  void FreshDir(const std::string& windowsPath);

  // Runs `wine <args...>`, e.g. {"C:\\x\\setup.exe", "/NCRC"}. Wine quotes
  // the program path and every argument that holds a space; arguments are
  // UTF-8.
  RunResult Run(const std::vector<std::string>& args, const RunOptions& options = {});
  Process Start(const std::vector<std::string>& args, const RunOptions& options = {});

  // Starts `application` with exactly `commandLine` (through the launcher
  // and CreateProcessA; both are bytes in the ANSI code page of the run's
  // locale). With `renameFirst`, the launcher creates the
  // process suspended and renames the program file to <name>.gone before
  // letting it run, so the program cannot open its own file.
  RunResult RunExact(const std::string& application, const std::string& commandLine,
                     const RunOptions& options = {}, bool renameFirst = false);
  Process StartExact(const std::string& application, const std::string& commandLine,
                     const RunOptions& options = {}, bool renameFirst = false);

  // Registry through `wine reg`. Keys as reg.exe takes them
  // ("HKCU\\Software\\X"); an empty name is the key's default value.
  void RegSetString(const std::string& key, const std::string& name, const std::string& value);
  void RegSetExpandString(const std::string& key, const std::string& name,
                          const std::string& value);
  void RegSetDword(const std::string& key, const std::string& name, uint32_t value);
  void RegSetBinary(const std::string& key, const std::string& name, const Bytes& value);
  // Delete a whole key or one value; true when something was deleted.
  bool RegDeleteKey(const std::string& key);
  bool RegDeleteValue(const std::string& key, const std::string& name);
  // Exact read-back of a key and everything below it; nullopt when the key
  // does not exist. (`wine reg export` is not exact: it cuts strings at an
  // embedded NUL and pads short DWORD data, so a helper dumps the raw data.)
  std::optional<RegTree> RegRead(const std::string& key);
  // Deletes kTestKeyHkcu and kTestKeyHklm.
  void ResetTestKeys();

  // Stops every process of the prefix (`wineserver -k`) and waits for the
  // server to end.
  void KillAll();

  // The display wine calls run on, empty when headless. Changed only by
  // DisplaySession.
  const std::string& display() const { return display_; }

 private:
  friend class DisplaySession;
  friend class Process;
  friend class WineTest;
  WinePrefix();
  void CreatePrefixIfNeeded();
  void ConfigurePrefix();
  void EnsureLocale(const std::string& locale);
  void InstallTools();
  void SetDisplay(const std::string& display);
  // For wine processes: only what the options say reaches them.
  std::vector<std::string> Environment(const RunOptions& options) const;
  // For other tools (and wineserver): the caller's environment and the prefix.
  std::vector<std::string> ToolEnvironment() const;
  Process Spawn(const std::vector<std::string>& argv, const RunOptions& options);
  RunResult WineTool(const std::vector<std::string>& args);  // short wine runs (reg)
  std::string NewLogBase();

  std::string work_, prefix_, artifacts_, logs_, locales_;
  std::string display_;
  int logCounter_ = 0;
  bool resetPending_ = false;  // ResetTestKeys() before the next wine call
};

// A virtual X display for message boxes. While it lives every wine call of
// the prefix runs on it, under a wineserver started for it; at the end the
// prefix's processes are stopped and the display (only the Xvfb this
// session started) is shut down.
class DisplaySession {
 public:
  explicit DisplaySession(WinePrefix& wine);
  ~DisplaySession();
  DisplaySession(const DisplaySession&) = delete;
  DisplaySession& operator=(const DisplaySession&) = delete;

  const std::string& display() const { return display_; }

  // What Watch() saw: the process ended, or windows are on screen.
  struct Event {
    bool exited = false;
    RunResult result;                   // when exited
    std::vector<unsigned long> windows; // visible top-level windows
    std::vector<std::string> titles;    // their names, same order
    bool timedOut = false;              // neither within the time
  };
  // Polls until the process has ended or at least one window is visible.
  // A window that is up when the process ends is still reported.
  Event Watch(Process& process, double timeoutSeconds = 30);

  // Visible top-level windows (the root excluded) and their names.
  std::vector<unsigned long> VisibleWindows();
  std::string WindowName(unsigned long window);
  // The message and buttons of the box with this title (via a helper that
  // runs on this display).
  BoxContents ReadBox(const std::string& title);
  // Saves the whole screen as <artifacts>/<label>.png and prints the path.
  std::string Screenshot(const std::string& label);
  // Gives the window the keyboard focus and types a key ("y", "n",
  // "Return"); there is no window manager to do it.
  void Press(unsigned long window, const std::string& key);
  // Press(), then wait until the window has gone; false if it stays.
  bool Answer(unsigned long window, const std::string& key, double timeoutSeconds = 10);

 private:
  void StopXvfb();
  WinePrefix& wine_;
  pid_t xvfb_ = -1;
  std::string display_;
  unsigned long root_ = 0;
  std::vector<std::string> xenv_;
};

// The stub under test: $QORV_STUB if set, else the one the build names;
// its bytes, read once.
std::string StubPath();
const Bytes& StubBytes();

// The title of the stub's error boxes.
inline constexpr const char* kErrorTitle = "QORV ERROR";

// DLL planting: the tests' fake comctl32.dll writes kPlantMarker into its
// own folder when it is loaded; kPlantOverride makes Wine take a native
// copy first, as a download folder with a planted DLL would be.
inline constexpr const char* kPlantOverride = "WINEDLLOVERRIDES=comctl32=n,b";
inline constexpr const char* kPlantMarker = "planted_dll_loaded.txt";
// Puts the fake comctl32.dll into the Windows folder `dir`.
void PlantComctl32(WinePrefix& wine, const std::string& dir);

// Base fixture: the shared prefix and an empty folder of the test's own,
// C:\qorv\t\<Suite>.<Test>; the test registry keys are deleted before the
// test's first wine call.
class WineTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // The stub from the build.
  static const Bytes& Stub() { return StubBytes(); }
  // Windows path of a file in the test's folder.
  std::string InDir(const std::string& name) const { return dir + "\\" + name; }
  // Writes stub + script as an installer into the test's folder.
  std::string WriteInstaller(const build::ScriptBuilder& script,
                             const build::InstallerOptions& options = {},
                             const std::string& name = "setup.exe");
  // A name for artifacts of this test: <Suite>.<Test>[-suffix].
  std::string ArtifactName(const std::string& suffix = "") const;

  WinePrefix* wine = nullptr;
  std::string dir;
};

}  // namespace qorv::e2e
