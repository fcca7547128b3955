// The file-system instructions as one table-driven installer: a fixture of
// files and directories made before the run, the cases that work on it, and
// what must exist afterwards, with which attributes. Both the host and Wine
// lay the fixture out on Linux (the host's drive root, or the prefix's
// drive_c) and check the result their own way.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/cases/recorder.h"

namespace qorv::cases {

constexpr char kFilesKey[] = "Software\\QorvE2E\\Files";

constexpr uint32_t kAttrReadOnly = 0x1;
constexpr uint32_t kAttrHidden = 0x2;
constexpr uint32_t kAttrSystem = 0x4;
constexpr uint32_t kAttrNormal = 0x80;

// Names in the root of drive C: that a pattern without a directory part
// also matches in the current directory; the runtime must never touch them.
constexpr char kRootDecoy[] = "C:\\qorv-e5-decoy.rel";
constexpr char kRootDecoy2[] = "C:\\qorv-e5-decoy.rel2";

struct FileEntry {
  std::string path;  // Windows path; a trailing backslash makes a directory
  bool readOnly = false;
  // Immutable on Linux: neither its mode nor its name can change, so
  // neither SetFileAttributesA nor DeleteFileA can succeed on it.
  bool immutable = false;
};

struct PathCheck {
  std::string path;
  bool exists;
};

// The bits of `mask` that the file's attributes must show as `bits`.
struct AttrCheck {
  std::string path;
  uint32_t mask;
  uint32_t bits;
};

struct FilesPlan {
  std::vector<FileEntry> fixture;
  std::vector<PathCheck> paths;
  std::vector<AttrCheck> attributes;
  std::string currentDir;  // the run's current directory
};

struct FilesOptions {
  // Files that cannot be deleted (needs the immutable flag, see
  // CanMakeImmutable).
  bool undeletable = true;
  // The installer's own file, which the running program holds open
  // without delete sharing (only Windows models sharing).
  bool ownFileLocked = false;
};

// ---- Laying the fixture out on Linux ---------------------------------------------

inline bool SetImmutable(const std::string& hostPath, bool on) {
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// Whether this file system and process can make a file immutable.
inline bool CanMakeImmutable(const std::string& hostDir) {
  std::filesystem::create_directories(hostDir);
  std::string probe = hostDir + "/immutable-probe";
  std::ofstream(probe) << "x";
  bool ok = SetImmutable(probe, true);
  if (ok) SetImmutable(probe, false);
  std::filesystem::remove(probe);
  return ok;
}

// Clears the immutable flag of everything below a directory, so that it
// can be removed; what a failed run left behind included.
inline void ClearImmutable(const std::string& hostDir) {
  std::error_code ec;
  if (!std::filesystem::exists(hostDir, ec)) return;
  for (auto& e : std::filesystem::recursive_directory_iterator(hostDir, ec)) {
    if (e.is_regular_file(ec)) SetImmutable(e.path().string(), false);
  }
}

using HostPathOf = std::function<std::string(const std::string& windowsPath)>;

inline void LayOut(const FilesPlan& plan, const HostPathOf& hostPath) {
  for (const FileEntry& f : plan.fixture) {
    if (f.path.back() == '\\') {
      std::filesystem::create_directories(hostPath(f.path.substr(0, f.path.size() - 1)));
      continue;
    }
    std::string p = hostPath(f.path);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << "content of " << f.path;
    if (f.readOnly) ::chmod(p.c_str(), 0444);
    if (f.immutable && !SetImmutable(p, true)) {
      throw std::runtime_error("cannot make " + p + " immutable");
    }
  }
}

// ---- The cases ---------------------------------------------------------------------

// Variable 9 gets "yes" when the pattern matches, "no" when it does not.
inline void IfExists(ScriptBuilder& s, const std::string& pattern) {
  int matched = s.NewLabel();
  Set(s, 9, "yes");
  s.Emit(OP_IF_FILE_EXISTS, s.Str(Literal(pattern)), Arg::To(matched), 0);
  Set(s, 9, "no");
  s.Bind(matched);
}

// `base` is an absolute Windows directory (no trailing backslash) that the
// caller has emptied; everything but the root decoys lives below it.
inline FilesPlan AddFileCases(ScriptBuilder& s, Recorder& r, const std::string& base,
                              const FilesOptions& options = {}) {
  FilesPlan plan;
  auto at = [&](const std::string& relative) { return base + "\\" + relative; };
  auto file = [&](const std::string& relative, bool readOnly = false, bool immutable = false) {
    plan.fixture.push_back({at(relative), readOnly, immutable});
  };
  auto exists = [&](const std::string& relative, bool yes) {
    plan.paths.push_back({at(relative), yes});
  };

  // OP_SET_ATTRIBUTES: the mask goes on unchanged; every failure counts.
  file("attr\\plain.txt");
  file("attr\\ro.txt", true);
  file("attr\\hidden.txt");
  file("attr\\both.txt");
  r.Case("attr read-only", 0, [&] { s.Emit(OP_SET_ATTRIBUTES, s.Str(at("attr\\plain.txt")), 0x1); },
         {});
  r.Case("attr normal", 0, [&] { s.Emit(OP_SET_ATTRIBUTES, s.Str(at("attr\\ro.txt")), 0x80); }, {});
  r.Case("attr hidden", 0, [&] { s.Emit(OP_SET_ATTRIBUTES, s.Str(at("attr\\hidden.txt")), 0x2); },
         {});
  r.Case("attr hidden read-only", 0,
         [&] { s.Emit(OP_SET_ATTRIBUTES, s.Str(at("attr\\both.txt")), 0x3); }, {});
  r.Case("attr failures", 3,
         [&] {
           s.Emit(OP_SET_ATTRIBUTES, s.Str(at("attr\\missing.txt")), 0x1);
           s.Emit(OP_SET_ATTRIBUTES, s.Str(at("nodir\\x.txt")), 0x1);
           s.Emit(OP_SET_ATTRIBUTES, s.Str(at("attr\\*.txt")), 0x1);
         },
         {});
  const uint32_t rhs = kAttrReadOnly | kAttrHidden | kAttrSystem;
  plan.attributes.push_back({at("attr\\plain.txt"), rhs, kAttrReadOnly});
  plan.attributes.push_back({at("attr\\ro.txt"), rhs, 0});
  plan.attributes.push_back({at("attr\\hidden.txt"), rhs, kAttrHidden});
  plan.attributes.push_back({at("attr\\both.txt"), rhs, kAttrReadOnly | kAttrHidden});

  // OP_CREATE_DIR: every missing directory, VarOutputDir first and whatever
  // happens; failures go unreported.
  Set(s, 22, "unchanged");
  r.Case("mkdir output", 0, [&] { s.Emit(OP_CREATE_DIR, s.Str(at("mk\\a\\b\\c")), 1); },
         {{22, at("mk\\a\\b\\c")}});
  for (const char* d : {"mk", "mk\\a", "mk\\a\\b", "mk\\a\\b\\c"}) exists(d, true);
  Set(s, 22, "kept");
  r.Case("mkdir only", 0, [&] { s.Emit(OP_CREATE_DIR, s.Str(at("mk2\\x\\y")), 0); },
         {{22, "kept"}});
  exists("mk2\\x\\y", true);
  r.Case("mkdir trailing backslash", 0, [&] { s.Emit(OP_CREATE_DIR, s.Str(at("mk3\\p\\")), -5); },
         {{22, at("mk3\\p")}});  // read back through its code, which drops the backslash
  exists("mk3\\p", true);
  r.Case("mkdir relative", 0, [&] { s.Emit(OP_CREATE_DIR, s.Str("rel\\dir"), 1); },
         {{22, "rel\\dir"}});
  exists("cwd\\rel", false);
  r.Case("mkdir below a file", 0,
         [&] { s.Emit(OP_CREATE_DIR, s.Str(at("attr\\plain.txt\\sub")), 0); }, {});
  r.Case("mkdir existing", 0, [&] { s.Emit(OP_CREATE_DIR, s.Str(at("mk")), 0); }, {});
  r.Case("mkdir invalid name", 0,
         [&] { s.Emit(OP_CREATE_DIR, s.Str(at("mk4\\bad|name\\sub")), 0); }, {});
  exists("mk4", true);
  exists("mk4\\bad|name", false);

  // OP_IF_FILE_EXISTS: a search, so wildcards work and a directory counts.
  file("ex\\a.txt");
  file("ex\\noext");
  file("ex\\sub\\");
  file("ex\\empty\\");
  const std::pair<std::string, const char*> patterns[] = {
      {at("ex\\*.txt"), "yes"},
      {at("ex\\*.doc"), "no"},
      {at("ex\\?.txt"), "yes"},
      {at("ex\\??.txt"), "no"},
      {at("ex\\A.TXT"), "yes"},
      {at("ex\\sub"), "yes"},
      {at("ex\\su*"), "yes"},
      {at("ex\\sub\\"), "no"},
      {at("ex\\empty\\*"), "yes"},
      {at("ex\\empty\\*.txt"), "no"},
      {at("ex\\empty\\?"), "yes"},
      {at("ex\\noext.*"), "yes"},
      {at("ex\\*.*"), "yes"},
      {at("ex\\missing\\*.txt"), "no"},
      {at("ex"), "yes"},
      {at("nodir\\x"), "no"},
      {"", "no"},
      {"a.txt", "yes"},  // relative: the current directory
      {at("ex\\a.txt."), "yes"},
      {at("ex\\a.txt "), "yes"},  // trailing dot and space dropped
      {at("ex\\sub\\..\\a.txt"), "yes"},
      {at("ex/a.txt"), "yes"},
  };
  for (size_t i = 0; i < std::size(patterns); ++i) {
    const std::string& pattern = patterns[i].first;
    std::string shown =
        pattern.compare(0, base.size(), base) == 0 ? pattern.substr(base.size()) : pattern;
    r.Case(Numbered("exists", i) + " [" + shown + "]", 0, [&] { IfExists(s, patterns[i].first); },
           {{9, patterns[i].second}});
  }

  // OP_DELETE_FILES.
  file("del1\\a.tmp");
  file("del1\\b.tmp", true);
  file("del1\\c.TMP");
  file("del1\\x.tmp\\inner.tmp");
  file("del1\\keep.txt");
  r.Case("delete pattern", 0, [&] { s.Emit(OP_DELETE_FILES, s.Str(at("del1\\*.tmp"))); }, {});
  exists("del1\\a.tmp", false);
  exists("del1\\b.tmp", false);
  exists("del1\\c.TMP", false);
  exists("del1\\x.tmp\\inner.tmp", true);
  exists("del1\\keep.txt", true);

  file("del2\\one.txt");
  file("del2\\two.txt");
  r.Case("delete one path", 0, [&] { s.Emit(OP_DELETE_FILES, s.Str(at("del2\\one.txt"))); }, {});
  exists("del2\\one.txt", false);
  exists("del2\\two.txt", true);

  // "?" stands for exactly one character.
  file("del5\\a.txt");
  file("del5\\ab.txt");
  r.Case("delete question mark", 0, [&] { s.Emit(OP_DELETE_FILES, s.Str(at("del5\\?.txt"))); }, {});
  exists("del5\\a.txt", false);
  exists("del5\\ab.txt", true);

  file("del3\\z.txt");
  r.Case("delete nothing", 0,
         [&] {
           s.Emit(OP_DELETE_FILES, s.Str(at("del3\\*.none")));
           s.Emit(OP_DELETE_FILES, s.Str(at("nodir\\*.tmp")));
           s.Emit(OP_DELETE_FILES, s.Str(at("del3\\")));
         },
         {});
  exists("del3\\z.txt", true);

  if (options.undeletable) {
    file("del4\\p.dat");
    file("del4\\q.dat", true, true);
    file("del4\\r.dat", true, true);
    r.Case("delete two of three fail", 2,
           [&] { s.Emit(OP_DELETE_FILES, s.Str(at("del4\\*.dat"))); }, {});
    exists("del4\\p.dat", false);
    exists("del4\\q.dat", true);
    exists("del4\\r.dat", true);
    // The read-only bit could not be cleared either.
    plan.attributes.push_back({at("del4\\q.dat"), kAttrReadOnly, kAttrReadOnly});
  }

  // Patterns without a directory part: the current directory, never the
  // root of the drive.
  plan.currentDir = at("cwd");
  file("cwd\\a.txt");
  file("cwd\\d1.rel");
  file("cwd\\qorv-e5-decoy.rel");
  file("cwd\\qorv-e5-decoy.rel2");
  file("cwd\\e1.rel2");
  plan.fixture.push_back({kRootDecoy});
  plan.fixture.push_back({kRootDecoy2});
  r.Case("delete relative", 0,
         [&] {
           s.Emit(OP_DELETE_FILES, s.Str("*.rel"));
           s.Emit(OP_DELETE_FILES, s.Str("C:*.rel2"));
         },
         {});
  exists("cwd\\d1.rel", false);
  exists("cwd\\qorv-e5-decoy.rel", false);
  exists("cwd\\e1.rel2", false);
  exists("cwd\\qorv-e5-decoy.rel2", false);
  exists("cwd\\a.txt", true);
  plan.paths.push_back({kRootDecoy, true});
  plan.paths.push_back({kRootDecoy2, true});

  if (options.ownFileLocked) {
    r.Case("delete own file", 1,
           [&] { s.Emit(OP_DELETE_FILES, s.Str(VarCode(kVarExeDir) + "\\*.exe")); }, {});
  }
  return plan;
}

}  // namespace qorv::cases
