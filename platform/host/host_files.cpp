// Files on Linux as the Windows calls present them: drive paths under a
// root directory, names looked up without regard to case, wildcard search,
// and the attribute bits Windows keeps.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>

#include "platform/host/host_internal.h"
#include "platform/platform.h"

namespace host {
namespace {

using internal::FoldCase;
using internal::WinPath;

constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrTemporary = 0x100;
constexpr uint32_t kAttrOffline = 0x1000;
constexpr uint32_t kAttrNotIndexed = 0x2000;
// Bits SetAttributes keeps beside the Unix mode. Read-only lives in the
// owner write bit for files; a directory keeps it here.
constexpr uint32_t kStoredBits =
    kAttrHidden | kAttrSystem | kAttrArchive | kAttrTemporary | kAttrOffline | kAttrNotIndexed;

// Seconds from 1601-01-01 (FILETIME's epoch) to 1970-01-01.
constexpr uint64_t kFileTimeEpochOffset = 11644473600ull;

WinPath DriveRoot(char letter) {
  WinPath p;
  p.valid = true;
  p.volume = {std::string(1, FoldCase(letter))};
  return p;
}

struct FindState {
  std::vector<plat::FindData> entries;
  size_t next = 0;
};

// A node of the in-memory store. Files share their bytes with open
// handles, so deleting an open file leaves the reader its bytes, as an
// unlinked file on disk does.
struct MemNode {
  bool dir = false;
  bool writable = true;
  ino_t ino = 0;
  std::shared_ptr<std::string> data;
};

// A file opened for reading: a descriptor on disk, or bytes in memory.
struct OpenFile {
  int fd = -1;
  std::shared_ptr<const std::string> bytes;
  uint64_t pos = 0;
};

struct FileState {
  std::string root;
  WinPath current = DriveRoot('c');
  std::map<uintptr_t, OpenFile> files;
  std::map<uintptr_t, FindState> finds;
  // Attribute bits by (device, inode), so a rename keeps them.
  std::map<std::pair<dev_t, ino_t>, uint32_t> attributes;
  uintptr_t nextHandle = 0x100;
  // The in-memory store, by host path, when it replaces the disk: a run
  // then costs no directory tree (fuzzing and failure sweeps make millions).
  bool inMemory = false;
  std::map<std::string, MemNode> mem;
  ino_t nextIno = 1;
};

FileState& S() {
  static FileState state;
  return state;
}

// ---- The store: the same few operations on disk or in memory -----------------

// What the Windows calls need to know of a node.
struct NodeInfo {
  bool dir = false;
  bool writable = true;
  uint64_t size = 0;
  std::pair<dev_t, ino_t> id{};
  struct timespec mtime {};
  struct timespec atime {};
};

// "dir/.." as the memory store spells its parent.
std::string MemKey(const std::string& path) {
  if (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0) {
    std::string parent = path.substr(0, path.size() - 3);
    size_t slash = parent.rfind('/');
    return slash == std::string::npos ? parent : parent.substr(0, slash);
  }
  return path;
}

MemNode* MemFind(const std::string& path) {
  auto it = S().mem.find(MemKey(path));
  return it == S().mem.end() ? nullptr : &it->second;
}

bool StatNode(const std::string& path, NodeInfo* out) {
  if (S().inMemory) {
    const MemNode* n = MemFind(path);
    if (!n) return false;
    out->dir = n->dir;
    out->writable = n->writable;
    out->size = n->dir ? 0 : n->data->size();
    out->id = {0, n->ino};
    return true;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  out->dir = S_ISDIR(st.st_mode);
  out->writable = (st.st_mode & S_IWUSR) != 0;
  out->size = static_cast<uint64_t>(st.st_size);
  out->id = {st.st_dev, st.st_ino};
  out->mtime = st.st_mtim;
  out->atime = st.st_atim;
  return true;
}

// The names in a directory, without "." and "..".
std::vector<std::string> ListNames(const std::string& dir) {
  std::vector<std::string> names;
  if (S().inMemory) {
    std::string prefix = MemKey(dir) + "/";
    for (auto it = S().mem.lower_bound(prefix);
         it != S().mem.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
      if (it->first.find('/', prefix.size()) == std::string::npos) {
        names.push_back(it->first.substr(prefix.size()));
      }
    }
    return names;
  }
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

// Whether the exact name exists (a link counts, even a dangling one).
bool EntryExists(const std::string& path) {
  if (S().inMemory) return MemFind(path) != nullptr;
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool SetWritable(const std::string& path, bool writable) {
  if (S().inMemory) {
    MemNode* n = MemFind(path);
    if (!n) return false;
    n->writable = writable;
    return true;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  mode_t mode = writable ? (st.st_mode | S_IWUSR) : (st.st_mode & ~0222);
  if ((mode & 07777) == (st.st_mode & 07777)) return true;
  return chmod(path.c_str(), mode & 07777) == 0;
}

bool RemoveFile(const std::string& path) {
  if (S().inMemory) return S().mem.erase(MemKey(path)) != 0;
  return unlink(path.c_str()) == 0;
}

bool MakeDirectory(const std::string& path) {
  if (S().inMemory) {
    MemNode node;
    node.dir = true;
    node.ino = S().nextIno++;
    return S().mem.emplace(MemKey(path), std::move(node)).second;
  }
  return mkdir(path.c_str(), 0777) == 0;
}

bool OpenNode(const std::string& path, OpenFile* out) {
  if (S().inMemory) {
    const MemNode* n = MemFind(path);
    if (!n || n->dir) return false;
    out->bytes = n->data;
    return true;
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return false;
  }
  out->fd = fd;
  return true;
}

void CloseNode(OpenFile& f) {
  if (f.fd >= 0) close(f.fd);
  f.fd = -1;
  f.bytes.reset();
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Characters Windows refuses in a name.
bool IsValidName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c < 32 || std::strchr("<>:\"|?*", c)) return false;
  }
  return true;
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::string token;
  for (char c : s) {
    if (IsSeparator(c)) {
      if (!token.empty()) out.push_back(token);
      token.clear();
    } else {
      token += c;
    }
  }
  if (!token.empty()) out.push_back(token);
  return out;
}

// The host path of w with the names as given.
std::string Join(const WinPath& w) {
  std::string out = S().root;
  for (const auto& v : w.volume) out += "/" + v;
  for (const auto& p : w.parts) out += "/" + p;
  return out;
}

// The on-disk name in dir that equals name without regard to case; the
// exact name wins, then the smallest, so the answer does not depend on the
// order of the directory.
bool FindEntry(const std::string& dir, const std::string& name, std::string* actual) {
  if (EntryExists(dir + "/" + name)) {
    *actual = name;
    return true;
  }
  std::string folded = internal::Fold(name);
  bool found = false;
  for (const std::string& candidate : ListNames(dir)) {
    if (internal::Fold(candidate) != folded) continue;
    if (!found || candidate < *actual) *actual = candidate;
    found = true;
  }
  return found;
}

bool IsDirectory(const std::string& hostPath) {
  NodeInfo info;
  return StatNode(hostPath, &info) && info.dir;
}

// A path looked up on disk component by component.
struct Lookup {
  bool valid = false;
  std::string hostPath;       // on-disk names where they exist, given names after
  bool exists = false;        // every component exists
  bool parentExists = false;  // every component but the last exists and is a directory
  bool isVolumeRoot = false;
  std::string lastName;       // the last component as given
};

Lookup Resolve(const WinPath& w) {
  Lookup out;
  if (!w.valid || S().root.empty()) return out;
  out.valid = true;
  std::vector<std::string> all = w.volume;
  all.insert(all.end(), w.parts.begin(), w.parts.end());
  out.isVolumeRoot = w.parts.empty();
  out.lastName = all.back();
  std::string cur = S().root;
  bool ok = true;
  for (size_t i = 0; i < all.size(); ++i) {
    bool last = i + 1 == all.size();
    if (last) out.parentExists = ok && IsDirectory(cur);
    std::string actual;
    if (ok && FindEntry(cur, all[i], &actual)) {
      cur += "/" + actual;
    } else {
      ok = false;
      cur += "/" + all[i];
    }
  }
  out.hostPath = cur;
  out.exists = ok;
  // "name\" names a directory only.
  if (ok && w.trailingSeparator && !IsDirectory(cur)) out.exists = false;
  return out;
}

Lookup Resolve(const char* windowsPath) { return Resolve(internal::ParseWindowsPath(windowsPath)); }

uint32_t AttributesOf(const NodeInfo& st) {
  bool dir = st.dir;
  auto it = S().attributes.find(st.id);
  uint32_t stored = it != S().attributes.end() ? it->second : (dir ? 0 : kAttrArchive);
  uint32_t a = stored;
  if (dir) a |= plat::kAttrDirectory;
  if (!dir && !st.writable) a |= plat::kAttrReadOnly;
  return a ? a : plat::kAttrNormal;
}

void ToFileTime(const struct timespec& t, uint32_t* out) {
  uint64_t ft = (static_cast<uint64_t>(t.tv_sec) + kFileTimeEpochOffset) * 10000000ull +
                static_cast<uint64_t>(t.tv_nsec) / 100;
  out[0] = static_cast<uint32_t>(ft);
  out[1] = static_cast<uint32_t>(ft >> 32);
}

bool MakeFindData(const std::string& hostPath, const std::string& name, plat::FindData* data) {
  NodeInfo st;
  if (!StatNode(hostPath, &st)) return false;  // a dangling link
  std::memset(data, 0, sizeof *data);
  data->attributes = AttributesOf(st);
  ToFileTime(st.mtime, &data->times[0]);
  ToFileTime(st.atime, &data->times[2]);
  ToFileTime(st.mtime, &data->times[4]);
  uint64_t size = st.dir ? 0 : st.size;
  data->sizeHigh = static_cast<uint32_t>(size >> 32);
  data->sizeLow = static_cast<uint32_t>(size);
  std::strncpy(data->name, name.c_str(), sizeof data->name - 1);
  return true;
}

// `*` any run, `?` one character, without regard to case. When the name
// runs out, what is left of the mask may still hold `*` and `.`: so `*.*`
// and `name.*` also match names without a dot, as the Windows file search does.
bool MatchMask(const char* mask, const char* name) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*mask == '?' || (*mask && *mask != '*' && FoldCase(*mask) == FoldCase(*name))) {
      ++mask;
      ++name;
    } else if (*mask == '*') {
      star = mask++;
      resume = name;
    } else if (star) {
      mask = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*mask == '*' || *mask == '.') ++mask;
  return *mask == 0;
}

uintptr_t NewHandle() {
  uintptr_t h = S().nextHandle;
  S().nextHandle += 4;
  return h;
}

OpenFile* FileOf(plat::FileHandle h) {
  auto it = S().files.find(reinterpret_cast<uintptr_t>(h));
  return it == S().files.end() ? nullptr : &it->second;
}

}  // namespace

namespace internal {

std::string Fold(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = FoldCase(c);
  return out;
}

WinPath ParseWindowsPath(const char* path) {
  WinPath out;
  if (!path || !*path) return out;
  std::string p = path;
  const WinPath& cur = S().current;
  std::vector<std::string> parts;
  std::vector<std::string> tokens = Split(p);
  if (IsSeparator(p[0]) && p.size() > 1 && IsSeparator(p[1])) {
    // \\server\share\...: the server and the share make the volume.
    if (tokens.empty()) return out;
    size_t n = std::min<size_t>(tokens.size(), 2);
    out.volume = {"unc"};
    out.volume.insert(out.volume.end(), tokens.begin(), tokens.begin() + n);
    tokens.erase(tokens.begin(), tokens.begin() + n);
  } else if (p.size() >= 2 && IsLetter(p[0]) && p[1] == ':') {
    out.volume = DriveRoot(p[0]).volume;
    tokens = Split(p.substr(2));
    // "C:name" goes on from the current directory when that is on C:.
    if ((p.size() == 2 || !IsSeparator(p[2])) && cur.volume == out.volume) parts = cur.parts;
  } else {
    out.volume = cur.volume;
    if (!IsSeparator(p[0])) parts = cur.parts;
  }
  out.trailingSeparator = !tokens.empty() && IsSeparator(p.back());
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    bool last = i + 1 == tokens.size();
    if (t == ".") continue;
    if (t == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    // Windows drops the trailing dots and spaces of the last name only:
    // "x..\y" looks for a directory "x..", which Windows never makes.
    std::string name = t;
    if (last) {
      while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
      if (name.empty()) continue;
    }
    parts.push_back(name);
  }
  out.parts = parts;
  out.valid = true;
  return out;
}

size_t OpenFileHandles() { return S().files.size() + S().finds.size(); }

// Every open file and search handle closed and forgotten.
void CloseAllHandles() {
  FileState& s = S();
  for (auto& f : s.files) CloseNode(f.second);
  s.files.clear();
  s.finds.clear();
}

void ResetFiles() {
  CloseAllHandles();
  S().current = DriveRoot('c');
}

}  // namespace internal

namespace {
constexpr const char* kStandardFolders[] = {"/c", "/c/Windows", "/c/Windows/System32", "/c/Temp"};
constexpr char kMemoryRoot[] = "/qorv-memory";

// In memory: the first `count` names below the root as folders, made where
// missing; *path ends as the last of them. False when one is a file.
bool MakeMemoryFolders(const std::vector<std::string>& names, size_t count, std::string* path) {
  *path = S().root;
  for (size_t i = 0; i < count; ++i) {
    *path += "/" + names[i];
    MemNode* n = MemFind(*path);
    if (!n) {
      MakeDirectory(*path);
    } else if (!n->dir) {
      return false;
    }
  }
  return true;
}
}  // namespace

void SetRoot(const std::string& root) {
  FileState& s = S();
  s.inMemory = false;
  s.mem.clear();
  s.root = root;
  while (s.root.size() > 1 && s.root.back() == '/') s.root.pop_back();
  s.attributes.clear();
  std::error_code ec;
  for (const char* folder : kStandardFolders) std::filesystem::create_directories(s.root + folder, ec);
}

void UseMemoryFiles() {
  internal::CloseAllHandles();
  FileState& s = S();
  s.inMemory = true;
  s.mem.clear();
  s.attributes.clear();
  s.nextIno = 1;
  s.root = kMemoryRoot;
  MakeDirectory(s.root);
  for (const char* folder : kStandardFolders) MakeDirectory(s.root + folder);
}

bool InMemory() { return S().inMemory; }

void ReleaseMemoryFiles() {
  FileState& s = S();
  if (!s.inMemory) return;
  internal::CloseAllHandles();
  s.mem.clear();
  s.attributes.clear();
}

bool PutFile(const std::string& windowsPath, const std::string& bytes) {
  WinPath w = internal::ParseWindowsPath(windowsPath.c_str());
  if (!w.valid || w.parts.empty() || S().root.empty()) return false;
  FileState& s = S();
  if (!s.inMemory) {
    std::filesystem::path p = Join(w);
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
  }
  // Every folder on the way, then the file itself, named as given.
  std::vector<std::string> all = w.volume;
  all.insert(all.end(), w.parts.begin(), w.parts.end());
  std::string path;
  if (!MakeMemoryFolders(all, all.size() - 1, &path)) return false;
  path += "/" + all.back();
  MemNode& node = s.mem[path];
  if (node.dir) return false;
  if (!node.ino) node.ino = s.nextIno++;
  node.data = std::make_shared<std::string>(bytes);
  return true;
}

bool PutDirectory(const std::string& windowsPath) {
  WinPath w = internal::ParseWindowsPath(windowsPath.c_str());
  if (!w.valid || S().root.empty()) return false;
  if (!S().inMemory) {
    std::error_code ec;
    std::filesystem::create_directories(Join(w), ec);
    return !ec;
  }
  std::vector<std::string> all = w.volume;
  all.insert(all.end(), w.parts.begin(), w.parts.end());
  std::string path;
  return MakeMemoryFolders(all, all.size(), &path);
}

bool GetFile(const std::string& windowsPath, std::string* bytes) {
  Lookup l = Resolve(windowsPath.c_str());
  if (!l.exists) return false;
  OpenFile f;
  if (!OpenNode(l.hostPath, &f)) return false;
  bool ok = true;
  if (f.bytes) {
    *bytes = *f.bytes;
  } else {
    bytes->clear();
    char chunk[4096];
    ssize_t n;
    while ((n = read(f.fd, chunk, sizeof chunk)) > 0) bytes->append(chunk, static_cast<size_t>(n));
    ok = n == 0;
  }
  CloseNode(f);
  return ok;
}


const std::string& Root() { return S().root; }

std::string HostPath(const char* windowsPath) {
  WinPath w = internal::ParseWindowsPath(windowsPath);
  if (!w.valid) return std::string();
  return Join(w);
}

void SetCurrentDirectory(const std::string& windowsPath) {
  WinPath w = internal::ParseWindowsPath(windowsPath.c_str());
  if (w.valid) S().current = w;
}

}  // namespace host

namespace plat {

using host::S;

FileHandle OpenFileForRead(const char* path) {
  host::Lookup l = host::Resolve(path);
  if (!l.exists) return kInvalidFile;
  host::OpenFile f;
  if (!host::OpenNode(l.hostPath, &f)) return kInvalidFile;
  uintptr_t h = host::NewHandle();
  S().files[h] = std::move(f);
  return reinterpret_cast<FileHandle>(h);
}

uint32_t FileSize(FileHandle file) {
  host::OpenFile* f = host::FileOf(file);
  if (!f) return kInvalidFileSize;
  if (f->bytes) return static_cast<uint32_t>(f->bytes->size());
  struct stat st;
  if (fstat(f->fd, &st) != 0) return kInvalidFileSize;
  return static_cast<uint32_t>(st.st_size);  // the low part, as without a high-part pointer
}

bool ReadFile(FileHandle file, void* buf, uint32_t count, uint32_t* got) {
  if (got) *got = 0;
  if (host::internal::CountCall(host::Fault::kRead)) return 0;
  host::OpenFile* f = host::FileOf(file);
  if (!f || !got) return 0;
  uint8_t* out = static_cast<uint8_t*>(buf);
  if (f->bytes) {
    uint64_t size = f->bytes->size();
    uint64_t n = f->pos < size ? std::min<uint64_t>(count, size - f->pos) : 0;
    if (n) std::memcpy(out, f->bytes->data() + f->pos, n);
    f->pos += n;
    *got = static_cast<uint32_t>(n);
    return 1;
  }
  uint32_t total = 0;
  while (total < count) {
    ssize_t n = read(f->fd, out + total, count - total);
    if (n < 0) {
      *got = total;
      return 0;
    }
    if (n == 0) break;
    total += static_cast<uint32_t>(n);
  }
  *got = total;
  return 1;
}

uint32_t SetFilePos(FileHandle file, int32_t distance, SeekOrigin origin) {
  host::OpenFile* f = host::FileOf(file);
  if (!f) return kInvalidSetFilePos;
  int64_t base;
  switch (origin) {
    case kSeekBegin:
      base = 0;
      break;
    case kSeekCurrent:
      base = f->bytes ? static_cast<int64_t>(f->pos) : lseek(f->fd, 0, SEEK_CUR);
      break;
    case kSeekEnd:
      if (f->bytes) {
        base = static_cast<int64_t>(f->bytes->size());
      } else {
        struct stat st;
        if (fstat(f->fd, &st) != 0) return kInvalidSetFilePos;
        base = st.st_size;
      }
      break;
    default:
      return kInvalidSetFilePos;
  }
  int64_t target = base + distance;
  // A position before the start is refused and the old one kept.
  if (base < 0 || target < 0) return kInvalidSetFilePos;
  if (f->bytes) {
    f->pos = static_cast<uint64_t>(target);
  } else if (lseek(f->fd, target, SEEK_SET) < 0) {
    return kInvalidSetFilePos;
  }
  return static_cast<uint32_t>(target);
}

void CloseFile(FileHandle file) {
  auto it = S().files.find(reinterpret_cast<uintptr_t>(file));
  if (it == S().files.end()) return;
  host::CloseNode(it->second);
  S().files.erase(it);
}

FindHandle FindFirst(const char* pattern, FindData* data) {
  host::internal::WinPath w = host::internal::ParseWindowsPath(pattern);
  // "dir\" and a bare volume root name no entry to search for.
  if (!w.valid || w.trailingSeparator || w.parts.empty() || !data) return kInvalidFind;
  std::string mask = w.parts.back();
  w.parts.pop_back();
  for (const auto& part : w.parts) {
    if (host::HasWildcard(part)) return kInvalidFind;
  }
  host::Lookup dir = host::Resolve(w);
  if (!dir.exists || !host::IsDirectory(dir.hostPath)) return kInvalidFind;

  host::FindState state;
  FindData entry;
  auto add = [&](const std::string& hostPath, const std::string& name) {
    if (host::MatchMask(mask.c_str(), name.c_str()) && host::MakeFindData(hostPath, name, &entry)) {
      state.entries.push_back(entry);
    }
  };
  // Volume roots have no "." and ".." entries.
  if (!dir.isVolumeRoot) {
    add(dir.hostPath, ".");
    add(dir.hostPath + "/..", "..");
  }
  std::vector<std::string> names = host::ListNames(dir.hostPath);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    std::string fa = host::internal::Fold(a), fb = host::internal::Fold(b);
    return fa != fb ? fa < fb : a < b;
  });
  for (const auto& name : names) add(dir.hostPath + "/" + name, name);
  if (state.entries.empty()) return kInvalidFind;

  *data = state.entries[0];
  state.next = 1;
  uintptr_t h = host::NewHandle();
  S().finds[h] = std::move(state);
  return reinterpret_cast<FindHandle>(h);
}

bool FindNext(FindHandle find, FindData* data) {
  auto it = S().finds.find(reinterpret_cast<uintptr_t>(find));
  if (it == S().finds.end() || !data) return 0;
  host::FindState& state = it->second;
  if (state.next >= state.entries.size()) return 0;
  *data = state.entries[state.next++];
  return 1;
}

void FindClose(FindHandle find) { S().finds.erase(reinterpret_cast<uintptr_t>(find)); }

uint32_t GetAttributes(const char* path) {
  host::Lookup l = host::Resolve(path);
  host::NodeInfo st;
  if (!l.exists || !host::StatNode(l.hostPath, &st)) return kInvalidAttributes;
  return host::AttributesOf(st);
}

bool SetAttributes(const char* path, uint32_t attributes) {
  host::Lookup l = host::Resolve(path);
  host::NodeInfo st;
  if (!l.exists || !host::StatNode(l.hostPath, &st)) return 0;
  uint32_t stored = attributes & host::kStoredBits;
  if (st.dir) {
    stored |= attributes & kAttrReadOnly;
  } else if (!host::SetWritable(l.hostPath, !(attributes & kAttrReadOnly))) {
    // Read-only is the owner write bit, as Wine keeps it.
    return 0;
  }
  S().attributes[st.id] = stored;
  return 1;
}

bool DeleteFile(const char* path) {
  host::Lookup l = host::Resolve(path);
  host::NodeInfo st;
  if (!l.exists || !host::StatNode(l.hostPath, &st)) return 0;
  if (st.dir || !st.writable) return 0;
  if (!host::RemoveFile(l.hostPath)) return 0;
  S().attributes.erase(st.id);
  return 1;
}

bool CreateDirectory(const char* path) {
  host::Lookup l = host::Resolve(path);
  if (!l.valid || l.exists || !l.parentExists || l.isVolumeRoot) return 0;
  if (!host::IsValidName(l.lastName)) return 0;
  return host::MakeDirectory(l.hostPath) ? 1 : 0;
}

}  // namespace plat
