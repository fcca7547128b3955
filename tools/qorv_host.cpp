// qorv-host: runs an installer with the host build of the runtime. The
// installer is placed in a simulated drive C: (a link to the real file),
// message boxes are answered from --answer values or asked on the terminal,
// and the exit code is the installer's.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>
#include <string>

#include "launcher/runtime.h"
#include "launcher/startup.h"
#include "platform/host/host_control.h"

namespace {

constexpr char kInstallerDir[] = "C:\\dl";

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: qorv-host [--root DIR] [--lang ID] [--answer N ...] installer.exe [arguments...]\n"
               "  --root DIR    directory that holds the simulated drives (default: a new temporary one)\n"
               "  --lang ID     the user's language id (default 1033)\n"
               "  --answer N    button id for the next message box; repeat for later boxes.\n"
               "                Boxes without an answer are asked on the terminal.\n");
}

// Base 0 accepts decimal, 0x hex and leading-0 octal, so "0x409" gives 1033. Empty text, trailing
// characters such as "12a", and out-of-range values (errno set) are rejected.
bool ParseInt(const char* text, long* out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 0);
  if (errno || end == text || *end) return false;
  *out = v;
  return true;
}

// The low four bits of the style pick the button set, and each id listed is what the box returns
// for that button. For example, style 0x24 gives 4, so "Yes=6 No=7".
const char* ButtonsOf(uint32_t style) {
  switch (style & 0xF) {
    case 0: return "OK=1";
    case 1: return "OK=1 Cancel=2";
    case 2: return "Abort=3 Retry=4 Ignore=5";
    case 3: return "Yes=6 No=7 Cancel=2";
    case 4: return "Yes=6 No=7";
    case 5: return "Retry=4 Cancel=2";
    default: return "?";
  }
}

// --answer values are used in order, one per box. Once they run out, the user is asked; end of
// input returns 0, and a line that does not parse asks again.
int32_t AskOnTerminal(const host::MessageBoxCall& call, std::deque<int32_t>* answers) {
  std::printf("--- message box ---\ncaption: %s\ntext: %s\nstyle: 0x%X (buttons %s)\n", call.caption.c_str(),
              call.text.c_str(), call.style, ButtonsOf(call.style));
  if (!answers->empty()) {
    int32_t answer = answers->front();
    answers->pop_front();
    std::printf("answer: %d\n", answer);
    return answer;
  }
  for (;;) {
    std::printf("button id? ");
    std::fflush(stdout);
    std::string line;
    if (!std::getline(std::cin, line)) {
      std::printf("\n(no answer: the box counts as not shown, 0)\n");
      return 0;
    }
    long v;
    if (ParseInt(line.c_str(), &v)) return static_cast<int32_t>(v);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  std::deque<int32_t> answers;
  long lang = -1;
  int i = 1;
  // Parsing stops at the first argument not starting with "--", which is taken as the installer.
  // An explicit "--" ends options, so an installer whose name begins with "--" can still be named.
  for (; i < argc; ++i) {
    std::string a = argv[i];
    long v;
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else if (a == "--root" && i + 1 < argc) {
      root = argv[++i];
    } else if (a == "--lang" && i + 1 < argc && ParseInt(argv[i + 1], &v) && v >= 0 && v <= 0xFFFF) {
      lang = v;
      ++i;
    } else if (a == "--answer" && i + 1 < argc && ParseInt(argv[i + 1], &v)) {
      answers.push_back(static_cast<int32_t>(v));
      ++i;
    } else if (a == "--") {
      ++i;
      break;
    } else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "qorv-host: bad option or value: %s\n", a.c_str());
      Usage(stderr);
      return 2;
    } else {
      break;
    }
  }
  if (i >= argc) {
    Usage(stderr);
    return 2;
  }
  std::error_code ec;
  std::filesystem::path installer = std::filesystem::absolute(argv[i++], ec);
  if (ec || !std::filesystem::is_regular_file(installer, ec)) {
    std::fprintf(stderr, "qorv-host: no such installer file: %s\n", installer.c_str());
    return 2;
  }
  // A root made here is not removed afterwards; its path is printed below so the drive can be
  // inspected after the run.
  if (root.empty()) {
    char tmpl[] = "/tmp/qorv-host-XXXXXX";
    if (!mkdtemp(tmpl)) {
      std::perror("qorv-host: mkdtemp");
      return 2;
    }
    root = tmpl;
  }
  root = std::filesystem::absolute(root, ec).string();
  std::fprintf(stderr, "qorv-host: drive C: is %s/c\n", root.c_str());

  // Both resets come before SetRoot, so HostPath below maps into this root and no earlier state
  // remains.
  host::Reset();
  qorv::ResetRuntime();
  host::SetRoot(root);
  std::string windowsPath = std::string(kInstallerDir) + "\\" + installer.filename().string();
  std::filesystem::path link = host::HostPath(windowsPath.c_str());
  std::filesystem::create_directories(link.parent_path(), ec);
  // Clears a link left by an earlier run with the same --root, since create_symlink fails if the
  // name exists.
  std::filesystem::remove(link, ec);
  std::filesystem::create_symlink(installer, link, ec);
  if (ec) {
    std::fprintf(stderr, "qorv-host: cannot place the installer at %s: %s\n", link.c_str(), ec.message().c_str());
    return 2;
  }

  // Only the installer path is quoted. Later arguments are joined with single spaces as given, so
  // an argument containing spaces reaches the installer as several.
  std::string commandLine = "\"" + windowsPath + "\"";
  for (; i < argc; ++i) commandLine += std::string(" ") + argv[i];
  host::SetCommandLine(commandLine);
  host::SetModulePath(windowsPath);
  if (lang >= 0) host::SetUserLangId(static_cast<uint16_t>(lang));
  // The hook holds `answers` by reference; this is valid because `answers` lives in main until
  // Startup returns.
  host::SetMessageBoxHook([&answers](const host::MessageBoxCall& call) { return AskOnTerminal(call, &answers); });

  // The installer's exit code becomes the process status; as with any POSIX exit, the parent sees
  // only its low 8 bits.
  uint32_t code = qorv::Startup();
  std::fprintf(stderr, "qorv-host: exit code %u\n", code);
  return static_cast<int>(code);
}
