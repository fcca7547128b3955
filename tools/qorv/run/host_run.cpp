// The host run: the runtime over the host backend, on a simulated machine
// built fresh for the run, with every instruction watched through the run
// loop's step hook and the run stopped by the backend's instruction budget.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "interp/run.h"
#include "launcher/runtime.h"
#include "launcher/startup.h"
#include "payload/loader.h"
#include "platform/host/host_control.h"
#include "platform/platform.h"
#include "tools/qorv/run/machine.h"
#include "tools/qorv/run/runner.h"
#include "tools/qorv/run/scratch.h"
#include "tools/qorv/run/snapshot.h"
#include "tools/common/text.h"

namespace qorv::run {
namespace fs = std::filesystem;
namespace {

constexpr size_t kHistory = 1 << 16;  // indices kept to find the loop at the step limit

struct Watch {
  const RunOptions* options = nullptr;
  Report* report = nullptr;
  uint64_t steps = 0;
  bool refused = false;  // a limit of none: not even the first instruction
  std::deque<int32_t> history;
};
Watch g_watch;

std::string DescribeAt(int32_t index, const Instruction* ins) {
  int32_t raw[7] = {ins->opcode, ins->p[0], ins->p[1], ins->p[2], ins->p[3], ins->p[4], ins->p[5]};
  std::string text;
  if (g_watch.options->describe) {
    text = g_watch.options->describe(raw);
  } else {
    text = "op " + std::to_string(raw[0]);
    for (int i = 1; i < 7; ++i) text += " " + std::to_string(raw[i]);
  }
  return std::to_string(index) + ": " + text;
}

// The backend's budget stops the run; a budget of none is no budget to
// the backend, so a limit of none is kept here.
bool OnStep(int32_t index, const Instruction* ins) {
  Watch& w = g_watch;
  if (w.options->maxSteps == 0) return w.refused = true;
  ++w.steps;
  if (w.options->trace) w.report->trace.push_back(DescribeAt(index, ins));
  w.history.push_back(index);
  if (w.history.size() > kHistory) w.history.pop_front();
  return false;
}

// The loop the run was going round when it stopped: the stretch between
// the last two visits of the last instruction executed.
void FindLoop(Report* r) {
  const std::deque<int32_t>& h = g_watch.history;
  if (h.empty()) return;
  int32_t last = h.back();
  size_t start = h.size() - 1;
  for (size_t i = h.size() - 1; i-- > 0;) {
    if (h[i] == last) {
      start = i;
      break;
    }
  }
  int32_t lo = last, hi = last;
  for (size_t i = start; i < h.size(); ++i) {
    lo = std::min(lo, h[i]);
    hi = std::max(hi, h[i]);
  }
  r->loopFirst = lo;
  r->loopLast = hi;
  for (int32_t i = lo; i <= hi && i - lo < 64; ++i)
    r->loopLines.push_back(DescribeAt(i, &g_script.instructions[i]));
}

// Creates a directory and its parents through the backend (names match
// without regard to case, as on Windows).
void MakeDirs(const std::string& ansiPath) {
  for (size_t i = 3; i <= ansiPath.size(); ++i) {
    if (i == ansiPath.size() || ansiPath[i] == '\\') plat::CreateDirectory(ansiPath.substr(0, i).c_str());
  }
}

std::string Ansi(const std::string& utf8, const std::string& what) {
  std::string a;
  if (!Utf8ToAnsi(utf8, &a)) throw std::runtime_error(what + " has characters outside code page 1252: " + utf8);
  return a;
}

// The on-disk path of an existing Windows directory. Each name is spelt as
// the backend's own search finds it, so that names match as they do for
// the runtime: the exact spelling if there is one, else the first (smallest)
// that equals it without regard to case.
std::string ExistingHostDir(const std::string& ansiDir) {
  std::string host = host::Root() + "/c";
  size_t pos = 3;
  while (pos < ansiDir.size()) {
    size_t next = ansiDir.find('\\', pos);
    if (next == std::string::npos) next = ansiDir.size();
    std::string name = ansiDir.substr(pos, next - pos);
    std::string found = name;
    // Wildcards, "." and ".." are not names a search could spell.
    plat::FindData data;
    plat::FindHandle find = name.find_first_of("*?") != std::string::npos || name == "." || name == ".."
                                ? plat::kInvalidFind
                                : plat::FindFirst(ansiDir.substr(0, next).c_str(), &data);
    if (find != plat::kInvalidFind) {
      found = data.name;
      while (found != name && plat::FindNext(find, &data))
        if (name == data.name) found = name;
      plat::FindClose(find);
    }
    host += "/" + found;
    pos = next + 1;
  }
  return host;
}

void ApplyState(const State& state) {
  for (const StateValue& v : state.registry) {
    plat::RegKey key = 0;
    if (plat::RegCreateKey(RootHandle(v.root), Ansi(v.key, "a key").c_str(), &key) != plat::kErrorSuccess)
      throw std::runtime_error("cannot create the key " + v.root + "\\" + v.key);
    if (!v.keyOnly) {
      std::string data = v.value.IsText() ? Ansi(v.value.data, "a value") : v.value.data;
      plat::RegSetValue(key, Ansi(v.name, "a value name").c_str(), v.value.type, data.data(),
                        static_cast<uint32_t>(data.size()));
    }
    plat::RegCloseKey(key);
  }
  for (const StateEntry& e : state.entries) {
    std::string path = Ansi(e.path, "a path");
    while (path.size() > 3 && path.back() == '\\') path.pop_back();
    if (e.dir) {
      MakeDirs(path);
    } else {
      size_t slash = path.rfind('\\');
      std::string dir = path.substr(0, slash);
      MakeDirs(dir);
      std::string hostFile = ExistingHostDir(dir) + "/" + path.substr(slash + 1);
      std::ofstream out(hostFile, std::ios::binary | std::ios::trunc);
      out << e.content;
      if (!out) throw std::runtime_error("cannot write " + hostFile);
    }
    if (e.attributes) plat::SetAttributes(path.c_str(), e.attributes);
  }
}

void BuildMachine(bool fresh) {
  std::error_code ec;
  if (fresh) {
    // The backend's own default folders would stand beside the machine's.
    fs::remove(host::Root() + "/c/Windows/System32", ec);
    fs::remove(host::Root() + "/c/Windows", ec);
    fs::remove(host::Root() + "/c/Temp", ec);
  }
  host::SetFolders(kTempFolder, kWindowsFolder, kSystemFolder);
  for (const std::string& d : MachineDirectories()) MakeDirs(d);
  for (const MachineKey& k : MachineKeys()) {
    plat::RegKey key = 0;
    plat::RegCreateKey(RootHandle(k.root), k.key, &key);
    plat::RegCloseKey(key);
  }
  for (const MachineValue& v : MachineValues()) {
    plat::RegKey key = 0;
    plat::RegCreateKey(RootHandle(v.root), v.key, &key);
    plat::RegSetValue(key, v.name, 1, v.text, static_cast<uint32_t>(std::strlen(v.text) + 1));
    plat::RegCloseKey(key);
  }
}

}  // namespace

std::string CommandLineFor(const std::string& windowsPath, const std::vector<std::string>& args) {
  // As typed at a prompt: the arguments joined by single spaces, unquoted,
  // so that "/D=C:\Program Files\Tool" reaches the installer as an option.
  std::string line = "\"" + windowsPath + "\"";
  for (const std::string& a : args) line += " " + a;
  return line;
}

Report RunOnHost(const RunOptions& options, Snapshot* afterOut) {
  Report report;
  report.backend = "host";
  std::error_code ec;
  if (!fs::is_regular_file(options.installer, ec))
    throw std::runtime_error("no such installer file: " + options.installer);

  bool fresh = options.root.empty();
  std::string root = options.root;
  if (fresh) {
    root = MakeTempDir("qorv-run");
    if (root.empty()) throw std::runtime_error("cannot make a temporary directory");
  }
  root = fs::absolute(root).string();
  fs::create_directories(root, ec);

  ResetRuntime();
  host::Reset();
  host::SetRoot(root);
  BuildMachine(fresh);
  ApplyState(options.state);

  std::string name = fs::path(options.installer).filename().string();
  std::string windowsPath = std::string(kDownloadFolder) + "\\" + name;
  std::string placed = ExistingHostDir(kDownloadFolder) + "/" + name;
  fs::remove(placed, ec);
  if (!fs::copy_file(options.installer, placed, ec))
    throw std::runtime_error("cannot place the installer in the simulated machine: " + ec.message());

  Snapshot before = CaptureHost();

  host::SetCommandLine(CommandLineFor(windowsPath, options.args));
  host::SetModulePath(windowsPath);
  host::SetUserLangId(options.lang);
  std::deque<int32_t> answers(options.answers.begin(), options.answers.end());
  host::SetMessageBoxHook([&](const host::MessageBoxCall& call) {
    int32_t answer = 0;
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    } else if (options.answerDefault) {
      answer = DefaultButton(call.style);
    }
    report.boxes.push_back({AnsiToUtf8(call.caption), AnsiToUtf8(call.text), call.style, answer});
    return answer;
  });
  g_watch = Watch{};
  g_watch.options = &options;
  g_watch.report = &report;
  host::SetInstructionBudget(options.maxSteps);
  g_stepHook = OnStep;
  uint32_t code = Startup();
  g_stepHook = nullptr;
  bool stopped = g_watch.refused || host::InstructionBudgetSpent();
  host::SetInstructionBudget(0);
  host::SetMessageBoxHook(nullptr);

  report.steps = g_watch.steps;
  if (stopped) {
    report.end = "max-steps";
    FindLoop(&report);
  } else {
    report.exitCode = static_cast<int>(code);
  }
  Snapshot after = CaptureHost();
  // The installer itself was put there by the runner, not the run.
  Diff(before, after, &report);
  if (afterOut) *afterOut = std::move(after);
  if (fresh) RemoveTree(root);
  return report;
}

}  // namespace qorv::run
