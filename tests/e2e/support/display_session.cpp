// A display for message boxes: Xvfb, its own wine server, finding, reading,
// answering and photographing boxes.
#include "tests/e2e/support/wine_harness.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>

// Declared here so the constructor can copy the whole current environment, first for the Xvfb
// child and then as the base of xenv_.
extern char** environ;

#include "tests/e2e/support/harness_internal.h"

namespace qorv::e2e {
namespace fs = std::filesystem;
using namespace detail;

// ---- DisplaySession -----------------------------------------------------------

DisplaySession::DisplaySession(WinePrefix& wine) : wine_(wine) {
  // Each X tool is checked before Xvfb starts, so a missing one fails at once with the package to
  // install.
  NeedTool("Xvfb", "xvfb");
  NeedTool("xdotool", "xdotool");
  NeedTool("import", "imagemagick");
  NeedTool("xwininfo", "x11-utils");

  // Xvfb picks a free display itself and writes its number, once it
  // accepts connections, to the file given as fd 3.
  std::string base = wine_.NewLogBase();
  // Xvfb's fd 3 is redirected into this file, so the -displayfd 3 output lands here for the loop
  // below to poll.
  std::string numberFile = base + ".display";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  // -nolisten tcp keeps the server on local sockets only; the screen is a fixed 1024x768 at 24-bit
  // depth.
  xvfb_ = SpawnProcess({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten",
                        "tcp"},
                       env, base + ".out", base + ".err", numberFile, /*dieWithParent=*/true);
  auto start = Clock::now();
  std::string number;
  // Polls every 0.05 s for up to kXvfbStartTimeout (20 s). A number counts only once its newline
  // is there, so a half-written "9" of "99\n" is not taken early; "99\n" gives number "99" and
  // DISPLAY ":99".
  while (Since(start) < kXvfbStartTimeout) {
    std::string s = Slurp(numberFile);
    if (!s.empty() && s.back() == '\n') {
      number = s.substr(0, s.size() - 1);
      break;
    }
    int status;
    // A non-blocking waitpid reaps an Xvfb that died while starting; xvfb_ is cleared first so
    // StopXvfb will not signal a pid already reaped, and the failure carries Xvfb's stderr.
    if (::waitpid(xvfb_, &status, WNOHANG) == xvfb_) {
      xvfb_ = -1;
      Fail("Xvfb ended at start:\n" + Slurp(base + ".err"));
    }
    Sleep(0.05);
  }
  // An empty number means the wait ran out; Xvfb is stopped by hand because a throwing constructor
  // never reaches the destructor.
  if (number.empty()) {
    StopXvfb();
    Fail("Xvfb did not report its display within 20 s");
  }
  display_ = ":" + number;
  // xenv_, the parent environment plus DISPLAY, is what every X tool in this session runs with.
  xenv_ = env;
  SetVar(xenv_, "DISPLAY=" + display_);

  std::string info;
  RunTool({"xwininfo", "-root", "-int"}, xenv_, wine_.NewLogBase(), &info);
  size_t at = info.find("Window id: ");
  if (at == std::string::npos) {
    StopXvfb();
    Fail("xwininfo gave no root window id");
  }
  // "Window id: " is 11 characters, and -int makes xwininfo print the id in decimal, so stoul
  // reads it directly; VisibleWindows uses it to leave the root out.
  root_ = std::stoul(info.substr(at + 11));

  // If the prefix cannot take the display, Xvfb is stopped before the exception goes on, since no
  // destructor will run.
  try {
    wine_.SetDisplay(display_);
  } catch (...) {
    StopXvfb();
    throw;
  }
  std::fprintf(stderr, "[e2e] display %s; artifacts in %s\n", display_.c_str(),
               wine_.artifacts().c_str());
}

// The prefix is detached from the display before Xvfb goes away; errors are swallowed because a
// destructor must not throw.
DisplaySession::~DisplaySession() {
  try {
    wine_.SetDisplay("");
  } catch (...) {
  }
  StopXvfb();
}

void DisplaySession::StopXvfb() {
  // xvfb_ is -1 after a stop or an early death, so a second call returns at once.
  if (xvfb_ <= 0) return;
  ::kill(xvfb_, SIGTERM);
  int status;
  // SIGTERM gets 5 s; after that SIGKILL and a blocking waitpid reap the server.
  if (!child::Wait(xvfb_, 5, &status)) {
    ::kill(xvfb_, SIGKILL);
    ::waitpid(xvfb_, &status, 0);
  }
  xvfb_ = -1;
}

// The empty --name pattern matches every visible window. The exit code is ignored, so finding none
// just leaves the output empty.
std::vector<unsigned long> DisplaySession::VisibleWindows() {
  std::string out;
  // Exit code 1 means "none found".
  RunTool({"xdotool", "search", "--onlyvisible", "--name", ""}, xenv_, wine_.NewLogBase(), &out);
  std::vector<unsigned long> ids;
  std::istringstream s(out);
  // Ids arrive as whitespace-separated decimal numbers; the root window is skipped.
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

// The process state is sampled before the windows are listed, so a box seen together with an
// exited program reports both. Checks run in order: windows, then exit, then timeout, polling
// every kPollSeconds.
DisplaySession::Event DisplaySession::Watch(Process& process, double timeoutSeconds) {
  Event ev;
  auto start = Clock::now();
  for (;;) {
    bool running = process.Running();
    ev.windows = VisibleWindows();
    if (!ev.windows.empty()) {
      // Wait(0) returns at once here because Running has already reaped the process.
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

// The dump name uses a fresh logCounter_ value so boxes never share a file. Each record is
// "id|class|len\n", then len bytes of text and one separator byte; "65535|Static|5\nHello\n" gives
// id 0xFFFF, class "Static", text "Hello", and pos moves 14+1+5+1 = 21.
BoxContents DisplaySession::ReadBox(const std::string& title) {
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
    // The first and last '|' are used, so a class name containing '|' stays whole; fewer than two
    // bars is malformed.
    size_t bar1 = head.find('|'), bar2 = head.rfind('|');
    if (bar1 == std::string::npos || bar2 == bar1) Fail("boxtext output malformed");
    int id = std::stoi(head.substr(0, bar1));
    std::string cls = head.substr(bar1 + 1, bar2 - bar1 - 1);
    size_t len = std::stoul(head.substr(bar2 + 1));
    // A record needs its len text bytes plus the trailing separator; a shorter dump fails instead
    // of reading past the end.
    if (nl + 1 + len + 1 > dump.size()) Fail("boxtext output cut short");
    std::string text = dump.substr(nl + 1, len);
    pos = nl + 1 + len + 1;
    // The box comes first; the message is the static control with id
    // 0xFFFF (the icon is another static, without text).
    if (first) box.title = text;
    first = false;
    if (id == 0xFFFF && cls == "Static") box.text = text;
    // Buttons keep the order in which they appear in the dump.
    if (cls == "Button") box.buttons.push_back(text);
  }
  return box;
}

// The whole root window is captured, into the artifacts directory as label.png.
std::string DisplaySession::Screenshot(const std::string& label) {
  std::string path = wine_.artifacts() + "/" + label + ".png";
  if (RunTool({"import", "-window", "root", path}, xenv_, wine_.NewLogBase()) != 0)
    Fail("import could not take a screenshot");
  std::fprintf(stderr, "[e2e] screenshot: %s\n", path.c_str());
  return path;
}

// A failed focus is ignored; only the key press must succeed. The key run logs under base + "k" so
// it does not overwrite the focus logs.
void DisplaySession::Press(unsigned long window, const std::string& key) {
  std::string base = wine_.NewLogBase();
  RunTool({"xdotool", "windowfocus", std::to_string(window)}, xenv_, base);
  if (RunTool({"xdotool", "key", key}, xenv_, base + "k") != 0) Fail("xdotool key " + key);
}

// Returns true once the window is gone from the visible list, false if it is still there after
// timeoutSeconds.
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

}  // namespace qorv::e2e
