#include "tools/qorv/run/wine_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tools/common/child_process.h"
#include "tools/qorv/run/machine.h"
#include "tools/qorv/run/scratch.h"
#include "tools/qorv/run/snapshot.h"
#include "tools/common/text.h"

extern char** environ;

namespace qorv::run {

extern const unsigned char kLaunchExe[];
extern const std::size_t kLaunchExeSize;
extern const unsigned char kSnapExe[];
extern const std::size_t kSnapExeSize;

namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

// Written into the template's stamp; a template with another stamp is made again.
// (5: runs of earlier versions could change the template's files, so a
// template of another version is made anew, not just set up again.)
constexpr const char* kTemplateVersion = "qorv wine template 5\n";
constexpr double kToolTimeout = 120;
constexpr double kBootTimeout = 300;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("wine run: " + what); }

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Spit(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) Fail("cannot write " + path);
}

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// QORV_WINE_VERBOSE=1: what the run is doing, with the seconds since it began.
void Step(const char* what) {
  static const bool verbose = std::getenv("QORV_WINE_VERBOSE") != nullptr;
  static const Clock::time_point start = Clock::now();
  if (verbose) std::fprintf(stderr, "[wine %7.3f] %s\n", Since(start), what);
}

using child::DropVar;
using child::FindInPath;
using child::SetVar;
using child::Spawn;

std::string NeedTool(const std::string& name, const std::string& package) {
  std::string p = FindInPath(name);
  if (p.empty()) Fail(name + " not found (install " + package + "; scripts/setup.sh does)");
  return p;
}

// The exit code, or -1 when the time ran out (the child still runs).
int WaitFor(pid_t pid, double seconds) {
  int status = 0;
  return child::Wait(pid, seconds, &status) ? child::ExitCodeOf(status) : -1;
}

// The Windows path of a Linux path (drive Z: is the Linux root).
std::string ZPath(const std::string& linux) {
  std::string w = "Z:" + linux;
  for (char& c : w)
    if (c == '/') c = '\\';
  return w;
}

// The Linux path of a Windows path on drive C: of `prefix`, spelt as given.
std::string DrivePath(const std::string& prefix, const std::string& windows) {
  std::string p = prefix + "/drive_c" + windows.substr(2);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

struct Locale {
  uint16_t id;
  const char* name;
};
// The user's language under Wine follows the locale.
constexpr Locale kLocales[] = {
    {1033, "en_US"}, {2057, "en_GB"}, {3081, "en_AU"}, {4105, "en_CA"}, {1031, "de_DE"}, {3079, "de_AT"},
    {2055, "de_CH"}, {1036, "fr_FR"}, {3084, "fr_CA"}, {2060, "fr_BE"}, {1040, "it_IT"}, {3082, "es_ES"},
    {2058, "es_MX"}, {1043, "nl_NL"}, {1053, "sv_SE"}, {1030, "da_DK"}, {1044, "nb_NO"}, {1035, "fi_FI"},
    {1046, "pt_BR"}, {2070, "pt_PT"}, {1045, "pl_PL"}, {1029, "cs_CZ"}, {1038, "hu_HU"}, {1049, "ru_RU"},
    {1055, "tr_TR"}, {1032, "el_GR"}, {1041, "ja_JP"}, {1042, "ko_KR"}, {2052, "zh_CN"}, {1028, "zh_TW"}};

class Wine {
 public:
  Wine() : home_(WineHome()) {
    NeedTool("wine", "wine and wine32:i386");
    NeedTool("wineserver", "wine");
    fs::create_directories(home_);
    fs::create_directories(home_ + "/home");
    if (kLaunchExeSize == 0 || kSnapExeSize == 0)
      Fail("this qorv was built without its Windows helpers (install gcc-mingw-w64-i686 and build again)");
  }

  const std::string& home() const { return home_; }

  std::vector<std::string> Env(const std::string& prefix, const std::string& locale, const std::string& display,
                               const std::string& debug = "-all") const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WINEDLLOVERRIDES", "WINELOADER", "WINESERVER",
                             "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LOCPATH"})
      DropVar(env, name);
    SetVar(env, "WINEPREFIX=" + prefix);
    SetVar(env, "WINEARCH=win32");
    SetVar(env, "WINEDEBUG=" + debug);
    // The profile is C:\users\user whoever runs qorv, and its folders are
    // real directories of the prefix, not links into this user's home.
    SetVar(env, std::string("USER=") + kUserName);
    SetVar(env, std::string("LOGNAME=") + kUserName);
    SetVar(env, "HOME=" + home_ + "/home");
    if (!display.empty()) SetVar(env, "DISPLAY=" + display);
    if (!locale.empty()) {
      SetVar(env, "LOCPATH=" + home_ + "/locales");
      SetVar(env, "LANG=" + locale);
      SetVar(env, "LC_ALL=" + locale);
    }
    return env;
  }

  // Runs a command to its end; its exit code.
  int Run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& logBase,
          double timeout = kToolTimeout) {
    pid_t pid = Spawn(argv, env, logBase + ".out", logBase + ".err");
    int rc = WaitFor(pid, timeout);
    if (rc == -1) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      Fail(argv[0] + " did not finish within " + std::to_string(static_cast<int>(timeout)) + " s");
    }
    return rc;
  }

  void EnsureLocale(const std::string& locale) {
    std::string dir = home_ + "/locales/" + locale;
    if (fs::exists(dir)) return;
    NeedTool("localedef", "locales");
    size_t dot = locale.find('.');
    std::string tmp = dir + ".tmp";
    fs::remove_all(tmp);
    fs::create_directories(home_ + "/locales");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    int rc = Run({"localedef", "-i", locale.substr(0, dot), "-f", locale.substr(dot + 1), tmp}, env,
                 home_ + "/localedef");
    // localedef warns (exit 1) about harmless things; the result is what counts.
    if (rc > 1 || !fs::exists(tmp + "/LC_CTYPE")) Fail("localedef could not make the locale " + locale);
    fs::rename(tmp, dir);
  }

  // The prefix every run copies, made once (10-30 s) under a lock.
  std::string EnsureTemplate() {
    std::string prefix = home_ + "/template";
    int lock = ::open((home_ + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) Fail("cannot lock " + home_ + "/lock");
    struct Unlock {
      int fd;
      ~Unlock() { ::close(fd); }
    } unlock{lock};
    std::string stamp = prefix + "/.qorv-ready";
    std::string want = kTemplateVersion + std::to_string(kSnapExeSize) + " " + std::to_string(kLaunchExeSize) + "\n";
    const std::string had = fs::exists(stamp) ? Slurp(stamp) : "";
    if (had == want) return prefix;
    std::fprintf(stderr, "qorv: making the Wine prefix %s (once; 10-30 s)\n", prefix.c_str());
    if (!fs::exists(prefix + "/drive_c") || had.compare(0, std::strlen(kTemplateVersion), kTemplateVersion) != 0) {
      fs::remove_all(prefix);
      std::vector<std::string> env = Env(prefix, "", "");
      SetVar(env, "WINEDLLOVERRIDES=mscoree,mshtml=");  // no Mono or Gecko installers
      int rc = Run({"wineboot", "-i"}, env, home_ + "/wineboot", kBootTimeout);
      Run({"wineserver", "-w"}, env, home_ + "/wineboot-wait", kBootTimeout);
      if (rc != 0 || !fs::exists(prefix + "/drive_c")) Fail("wineboot could not make " + prefix);
    }
    // Wine links the profile's folders to $HOME; a run must never reach out.
    std::string profile = prefix + "/drive_c/users/" + kUserName;
    for (auto& e : fs::directory_iterator(profile)) {
      if (e.is_symlink()) {
        fs::path p = e.path();
        fs::remove(p);
        fs::create_directory(p);
      }
    }
    fs::create_directories(prefix + "/drive_c/qorv");
    Spit(prefix + "/drive_c/qorv/launch.exe", std::string(reinterpret_cast<const char*>(kLaunchExe), kLaunchExeSize));
    Spit(prefix + "/drive_c/qorv/qorvsnap.exe", std::string(reinterpret_cast<const char*>(kSnapExe), kSnapExeSize));
    // Settings: unmanaged windows (no 2 s wait after each box without a
    // window manager), MessageBoxA in the relay trace, and the machine's
    // values as the host run has them.
    std::string apply;
    auto value = [&apply](const std::string& root, const std::string& key, const std::string& name,
                          const std::string& text) {
      std::string data = Utf8ToUtf16(text) + std::string(2, '\0');
      apply += "V " + root + " 1 " + std::to_string(key.size()) + " " + std::to_string(name.size()) + " " +
               std::to_string(data.size()) + "\n" + key + name + data + "\n";
    };
    value("HKCU", "Software\\Wine\\X11 Driver", "Managed", "N");
    value("HKCU", "Software\\Wine\\Debug", "RelayInclude", "user32.MessageBoxA");
    for (const MachineValue& v : MachineValues()) value(v.root, v.key, v.name, v.text);
    for (const MachineKey& k : MachineKeys())
      apply += "K " + std::string(k.root) + " " + std::to_string(std::strlen(k.key)) + "\n" + k.key + "\n";
    std::string applyPath = home_ + "/template-apply.txt";
    Spit(applyPath, apply);
    std::vector<std::string> env = Env(prefix, "", "");
    int rc = Run({"wine", "C:\\qorv\\qorvsnap.exe", "snap", ZPath(applyPath), ZPath(home_ + "/template-snap.bin")},
                 env, home_ + "/template-config");
    Run({"wineserver", "-w"}, env, home_ + "/template-wait");
    if (rc != 0) Fail("configuring the prefix failed (helper exit code " + std::to_string(rc) + ")");
    for (const std::string& d : MachineDirectories()) fs::create_directories(DrivePath(prefix, d));
    Spit(stamp, want);
    return prefix;
  }

 private:
  std::string home_;
};

// Copies the template for one run: registry files copied, drive C: linked
// file by file (hard links: a deleted file disappears from the copy only).
// A linked file shares its contents and attributes with the template: the
// files the starting state writes are made private first (OwnCopies), and
// whatever else the run changes on the shared files is put back
// (TemplateGuard).
void CopyPrefix(const std::string& from, const std::string& to) {
  fs::create_directories(to);
  for (auto& e : fs::directory_iterator(from)) {
    std::string name = e.path().filename().string();
    if (name == "drive_c") {
      fs::copy(e.path(), to + "/drive_c",
               fs::copy_options::recursive | fs::copy_options::create_hard_links | fs::copy_options::copy_symlinks);
    } else if (e.is_symlink() || e.is_directory()) {
      fs::copy(e.path(), to + "/" + name, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    } else if (name != ".qorv-ready") {
      fs::copy_file(e.path(), to + "/" + name);
    }
  }
}

// The Linux path of an existing file or directory named by a Windows path
// on drive C: of `prefix`, its names matched as Wine matches them (without
// regard to case); empty when some part of it does not exist.
std::string ExistingDrivePath(const std::string& prefix, const std::string& windows) {
  std::string host = prefix + "/drive_c";
  size_t pos = 3;
  while (pos < windows.size()) {
    size_t next = windows.find('\\', pos);
    if (next == std::string::npos) next = windows.size();
    std::string name = windows.substr(pos, next - pos);
    pos = next + 1;
    if (name.empty()) continue;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(host + "/" + name, ec))) {
      host += "/" + name;
      continue;
    }
    std::string found;
    for (auto it = fs::directory_iterator(host, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::string n = it->path().filename().string();
      if (FoldName(n) == FoldName(name)) {
        found = n;
        break;
      }
    }
    if (found.empty()) return "";
    host += "/" + found;
  }
  return host;
}

// The user extended attributes of a file (where Wine keeps the attributes
// other than read-only), by name.
std::map<std::string, std::string> Xattrs(const std::string& path) {
  std::map<std::string, std::string> out;
  ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
  if (size <= 0) return out;
  std::string names(static_cast<size_t>(size), '\0');
  size = ::llistxattr(path.c_str(), &names[0], names.size());
  if (size <= 0) return out;
  names.resize(static_cast<size_t>(size));
  for (size_t at = 0; at < names.size();) {
    std::string name = names.c_str() + at;
    at += name.size() + 1;
    if (name.rfind("user.", 0) != 0) continue;
    ssize_t n = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (n < 0) continue;
    std::string value(static_cast<size_t>(n), '\0');
    n = ::lgetxattr(path.c_str(), name.c_str(), value.empty() ? nullptr : &value[0], value.size());
    if (n >= 0) out[name] = value.substr(0, static_cast<size_t>(n));
  }
  return out;
}

// Replaces each file of the starting state that the prefix shares with the
// template by a private copy, so that writing its contents or attributes
// changes this run's prefix only.
void OwnCopies(const std::string& prefix, const State& state) {
  for (const StateEntry& e : state.entries) {
    std::string path = ExistingDrivePath(prefix, e.path);
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink < 2) continue;
    std::string own = path + ".qorv-own";
    fs::copy_file(path, own, fs::copy_options::overwrite_existing);
    // Extended attributes are written while the owner may write the file.
    ::chmod(own.c_str(), (st.st_mode & 07777) | S_IWUSR);
    for (const auto& [name, value] : Xattrs(path)) ::lsetxattr(own.c_str(), name.c_str(), value.data(), value.size(), 0);
    ::chmod(own.c_str(), st.st_mode & 07777);
    fs::rename(own, path);
  }
}

// The attributes of the template's files as they were before the run (Wine
// keeps read-only in the mode and the rest in extended attributes); put
// back, when the run is over however it ended, on every file the run
// changed through its hard link.
class TemplateGuard {
 public:
  explicit TemplateGuard(const std::string& templ) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(templ + "/drive_c", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      struct stat st;
      if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
        files_[it->path().string()] = {st.st_mode & 07777, Xattrs(it->path().string())};
    }
  }
  ~TemplateGuard() {
    for (const auto& [path, was] : files_) {
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      std::map<std::string, std::string> now = Xattrs(path);
      if ((st.st_mode & 07777) == was.mode && now == was.xattrs) continue;
      if (now != was.xattrs) {
        // Extended attributes are written while the owner may write the file.
        ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
        for (const auto& [name, value] : now)
          if (!was.xattrs.count(name)) ::lremovexattr(path.c_str(), name.c_str());
        for (const auto& [name, value] : was.xattrs)
          ::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0);
      }
      ::chmod(path.c_str(), was.mode);
    }
  }
  TemplateGuard(const TemplateGuard&) = delete;
  TemplateGuard& operator=(const TemplateGuard&) = delete;

 private:
  struct Was {
    mode_t mode;
    std::map<std::string, std::string> xattrs;
  };
  std::map<std::string, Was> files_;
};

std::string ApplyRecords(const State& state) {
  std::string out;
  for (const StateValue& v : state.registry) {
    if (v.keyOnly) {
      out += "K " + v.root + " " + std::to_string(v.key.size()) + "\n" + v.key + "\n";
      continue;
    }
    std::string data = v.value.IsText() ? Utf8ToUtf16(v.value.data) : v.value.data;
    out += "V " + v.root + " " + std::to_string(v.value.type) + " " + std::to_string(v.key.size()) + " " +
           std::to_string(v.name.size()) + " " + std::to_string(data.size()) + "\n" + v.key + v.name + data + "\n";
  }
  for (const StateEntry& e : state.entries) {
    std::string path = e.path;
    while (path.size() > 3 && path.back() == '\\') path.pop_back();
    if (e.dir) {
      out += "D " + std::to_string(path.size()) + "\n" + path + "\n";
    } else {
      std::string dir = path.substr(0, path.rfind('\\'));
      out += "D " + std::to_string(dir.size()) + "\n" + dir + "\n";
      out += "F " + std::to_string(path.size()) + " " + std::to_string(e.content.size()) + "\n" + path + e.content +
             "\n";
    }
    if (e.attributes) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%x", e.attributes);
      out += std::string("A ") + hex + " " + std::to_string(path.size()) + "\n" + path + "\n";
    }
  }
  return out;
}

// Undoes debugstr_a: \xNN, \n, \r, \t, \\, \" inside the quotes.
bool ReadQuoted(const std::string& line, size_t* pos, std::string* out, bool* cut) {
  out->clear();
  if (*pos >= line.size() || line[*pos] != '"') return false;
  size_t i = *pos + 1;
  while (i < line.size() && line[i] != '"') {
    char c = line[i++];
    if (c != '\\' || i >= line.size()) {
      *out += c;
      continue;
    }
    char e = line[i++];
    if (e == 'n') *out += '\n';
    else if (e == 'r') *out += '\r';
    else if (e == 't') *out += '\t';
    else if (e == 'x' && i + 2 <= line.size()) {
      *out += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
      i += 2;
    } else *out += e;
  }
  if (i >= line.size()) return false;
  ++i;
  *cut = line.compare(i, 3, "...") == 0;
  if (*cut) i += 3;
  *pos = i;
  return true;
}

// Message boxes from the relay trace of MessageBoxA.
std::vector<Box> BoxesFromRelay(const std::string& log, std::vector<bool>* cut) {
  std::vector<Box> boxes;
  std::istringstream in(log);
  std::string line;
  const std::string call = "Call user32.MessageBoxA(";
  const std::string ret = "Ret  user32.MessageBoxA() retval=";
  while (std::getline(in, line)) {
    size_t at = line.find(call);
    if (at != std::string::npos) {
      size_t pos = at + call.size();
      Box b;
      bool cutText = false, cutCaption = false;
      // hwnd, then the text pointer and the text, the caption pointer and the caption, the style.
      pos = line.find(',', pos) + 1;
      size_t space = line.find(' ', pos);
      std::string text, caption;
      if (space != std::string::npos && line[space + 1] == '"') {
        pos = space + 1;
        ReadQuoted(line, &pos, &text, &cutText);
      } else {
        pos = line.find(',', pos);
      }
      pos = line.find(',', pos) + 1;
      space = line.find(' ', pos);
      size_t comma = line.find(',', pos);
      if (space != std::string::npos && space < comma && line[space + 1] == '"') {
        pos = space + 1;
        ReadQuoted(line, &pos, &caption, &cutCaption);
      } else {
        pos = comma;
      }
      pos = line.find(',', pos) + 1;
      b.style = static_cast<uint32_t>(std::stoul(line.substr(pos, 8), nullptr, 16));
      b.text = AnsiToUtf8(text);
      b.caption = AnsiToUtf8(caption);
      boxes.push_back(b);
      cut->push_back(cutText || cutCaption);
      continue;
    }
    at = line.find(ret);
    if (at != std::string::npos && !boxes.empty()) {
      int32_t r = static_cast<int32_t>(std::stoul(line.substr(at + ret.size(), 8), nullptr, 16));
      // The stub counts a negative answer (no display) as no box shown.
      boxes.back().answer = r < 0 ? 0 : r;
    }
  }
  return boxes;
}

// Boxes the answering helper saw: their full title and text.
std::vector<std::pair<std::string, std::string>> BoxesFromHelper(const std::string& dump) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t pos = 0;
  while (pos < dump.size()) {
    size_t nl = dump.find('\n', pos);
    if (nl == std::string::npos) break;
    std::istringstream head(dump.substr(pos, nl - pos));
    char kind;
    int id;
    size_t a, b;
    if (!(head >> kind >> id >> a >> b) || nl + 1 + a + b + 1 > dump.size()) break;
    out.push_back({dump.substr(nl + 1, a), dump.substr(nl + 1 + a, b)});
    pos = nl + 1 + a + b + 1;
  }
  return out;
}

class Xvfb {
 public:
  explicit Xvfb(const std::string& dir) {
    NeedTool("Xvfb", "xvfb");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    std::string number = dir + "/display";
    pid_ = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, env,
                 dir + "/xvfb.out", dir + "/xvfb.err", number);
    auto start = Clock::now();
    while (Since(start) < 20) {
      std::string s = Slurp(number);
      if (!s.empty() && s.back() == '\n') {
        display_ = ":" + s.substr(0, s.size() - 1);
        return;
      }
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        Fail("Xvfb ended at start: " + Slurp(dir + "/xvfb.err"));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Stop();
    Fail("Xvfb did not report its display within 20 s");
  }
  ~Xvfb() { Stop(); }
  const std::string& display() const { return display_; }

 private:
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (WaitFor(pid_, 5) == -1) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  pid_t pid_ = -1;
  std::string display_;
};

// Keys Wine itself writes while a program runs (its graphics driver's
// state, a failed display, the volatile hardware tree): not the
// installer's changes, so not reported.
void DropWineRecords(Snapshot* s) {
  static const char* kOwn[] = {"hkcu\\software\\wine\\", "hklm\\system\\currentcontrolset\\control\\video\\",
                               "hklm\\hardware\\"};
  for (auto it = s->keys.begin(); it != s->keys.end();) {
    bool own = false;
    for (const char* p : kOwn) own = own || it->first.rfind(p, 0) == 0;
    it = own ? s->keys.erase(it) : std::next(it);
  }
}

}  // namespace

std::string WineHome() {
  if (const char* h = std::getenv("QORV_WINE_HOME"); h && *h) return h;
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x) return std::string(x) + "/qorv/wine";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.cache/qorv/wine";
}

Report RunUnderWine(const RunOptions& options, Snapshot* afterOut) {
  Report report;
  report.backend = "wine";
  if (!fs::is_regular_file(options.installer)) Fail("no such installer file: " + options.installer);
  std::string locale;
  for (const Locale& l : kLocales)
    if (l.id == options.lang) locale = std::string(l.name) + ".UTF-8";
  if (locale.empty()) Fail("no locale is known for the language id " + std::to_string(options.lang));

  Step("start");
  Wine wine;
  wine.EnsureLocale(locale);
  std::string templ = wine.EnsureTemplate();

  std::string dir = MakeTempDir("qorv-wine");
  if (dir.empty()) Fail("cannot make a temporary directory");
  // Declared before the copy's cleanup, so that it puts the template back
  // after the copy is gone.
  TemplateGuard guard(templ);
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      Step("removing the run's prefix");
      if (!std::getenv("QORV_WINE_KEEP")) RemoveTree(dir);
    }
  } cleanup{dir};
  std::string prefix = dir + "/prefix";
  Step("copying the prefix");
  CopyPrefix(templ, prefix);
  Step("copied");

  std::string name = fs::path(options.installer).filename().string();
  std::string windowsPath = std::string(kDownloadFolder) + "\\" + name;
  std::string placed = DrivePath(prefix, windowsPath);
  // Removed first: a file of that name would be the template's too.
  fs::remove(placed);
  fs::copy_file(options.installer, placed);

  bool boxesShown = !options.answers.empty() || options.answerDefault;
  std::unique_ptr<Xvfb> xvfb;
  if (boxesShown) xvfb = std::make_unique<Xvfb>(dir);
  std::string display = xvfb ? xvfb->display() : "";
  std::vector<std::string> env = wine.Env(prefix, locale, display);

  // One server for the whole run, so that nothing Wine keeps for a
  // session changes between the two snapshots.
  wine.Run({"wineserver", "-p"}, env, dir + "/server");
  Step("server started");
  struct StopServer {
    Wine& wine;
    std::vector<std::string> env;
    std::string dir;
    ~StopServer() {
      try {
        Step("stopping the server");
        wine.Run({"wineserver", "-k"}, env, dir + "/kill");
        wine.Run({"wineserver", "-w"}, env, dir + "/killwait");
      } catch (...) {
      }
    }
  } stop{wine, env, dir};

  OwnCopies(prefix, options.state);
  Spit(dir + "/apply.txt", ApplyRecords(options.state));
  int rc = wine.Run({"wine", "C:\\qorv\\qorvsnap.exe", "snap", ZPath(dir + "/apply.txt"), ZPath(dir + "/before.bin")},
                    env, dir + "/before");
  if (rc != 0) Fail("the start state could not be applied or read (helper exit code " + std::to_string(rc) + ")");
  Step("before: state applied and read");
  Snapshot before, after;
  std::string error;
  if (!ParseHelperSnapshot(Slurp(dir + "/before.bin"), &before, &error)) Fail(error);

  pid_t answerer = -1;
  if (boxesShown) {
    std::string answers;
    for (int32_t a : options.answers) answers += std::to_string(a) + " ";
    if (options.answerDefault) answers += "default";
    Spit(dir + "/answers.txt", answers);
    answerer = Spawn({"wine", "C:\\qorv\\qorvsnap.exe", "answer", ZPath(dir + "/answers.txt"), ZPath(dir + "/boxes.txt")},
                     env, dir + "/answer.out", dir + "/answer.err");
  }

  Spit(dir + "/request.txt", "run\n" + windowsPath + "\n" + CommandLineFor(windowsPath, options.args));
  std::vector<std::string> runEnv = wine.Env(prefix, locale, display, "-all,+relay");
  pid_t pid = Spawn({"wine", "C:\\qorv\\launch.exe", ZPath(dir + "/request.txt")}, runEnv, dir + "/run.out",
                    dir + "/run.err");
  int code = WaitFor(pid, options.timeoutSeconds);
  Step("installer ended");
  if (code == -1) {
    report.end = "timeout";
    wine.Run({"wineserver", "-k"}, env, dir + "/timeout-kill");
    WaitFor(pid, 10);
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    wine.Run({"wineserver", "-p"}, env, dir + "/server2");
  } else if (code >= 250) {
    Fail("the installer could not be started (launcher exit code " + std::to_string(code) + "): " +
         Slurp(dir + "/run.err").substr(0, 2000));
  } else {
    report.exitCode = code;
  }
  if (answerer > 0) {
    ::kill(-answerer, SIGKILL);
    ::waitpid(answerer, nullptr, 0);
  }

  rc = wine.Run({"wine", "C:\\qorv\\qorvsnap.exe", "snap", "-", ZPath(dir + "/after.bin")}, env, dir + "/after");
  if (rc != 0 || !ParseHelperSnapshot(Slurp(dir + "/after.bin"), &after, &error))
    Fail("the registry and drive could not be read after the run");
  Step("after: read");
  DropWineRecords(&before);
  DropWineRecords(&after);
  Diff(before, after, &report);
  if (afterOut) *afterOut = after;

  std::vector<bool> cut;
  report.boxes = BoxesFromRelay(Slurp(dir + "/run.err"), &cut);
  if (boxesShown) {
    auto seen = BoxesFromHelper(Slurp(dir + "/boxes.txt"));
    for (size_t i = 0; i < report.boxes.size() && i < seen.size(); ++i) {
      report.boxes[i].caption = seen[i].first;
      report.boxes[i].text = seen[i].second;
    }
  }
  return report;
}

}  // namespace qorv::run
