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
#include <map>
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

struct FileState {
  std::string root;
  WinPath current = DriveRoot('c');
  std::map<uintptr_t, int> files;
  std::map<uintptr_t, FindState> finds;
  // Attribute bits by (device, inode), so a rename keeps them.
  std::map<std::pair<dev_t, ino_t>, uint32_t> attributes;
  uintptr_t nextHandle = 0x100;
};

FileState& S() {
  static FileState state;
  return state;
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
  struct stat st;
  if (lstat((dir + "/" + name).c_str(), &st) == 0) {
    *actual = name;
    return true;
  }
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  std::string folded = internal::Fold(name);
  bool found = false;
  while (dirent* e = readdir(d)) {
    std::string candidate = e->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (internal::Fold(candidate) != folded) continue;
    if (!found || candidate < *actual) *actual = candidate;
    found = true;
  }
  closedir(d);
  return found;
}

bool IsDirectory(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

uint32_t AttributesOf(const struct stat& st) {
  bool dir = S_ISDIR(st.st_mode);
  auto it = S().attributes.find({st.st_dev, st.st_ino});
  uint32_t stored = it != S().attributes.end() ? it->second : (dir ? 0 : kAttrArchive);
  uint32_t a = stored;
  if (dir) a |= plat::kAttrDirectory;
  if (!dir && !(st.st_mode & S_IWUSR)) a |= plat::kAttrReadOnly;
  return a ? a : plat::kAttrNormal;
}

void ToFileTime(const struct timespec& t, uint32_t* out) {
  uint64_t ft = (static_cast<uint64_t>(t.tv_sec) + kFileTimeEpochOffset) * 10000000ull +
                static_cast<uint64_t>(t.tv_nsec) / 100;
  out[0] = static_cast<uint32_t>(ft);
  out[1] = static_cast<uint32_t>(ft >> 32);
}

bool MakeFindData(const std::string& hostPath, const std::string& name, plat::FindData* data) {
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0) return false;  // a dangling link
  std::memset(data, 0, sizeof *data);
  data->attributes = AttributesOf(st);
  ToFileTime(st.st_mtim, &data->times[0]);
  ToFileTime(st.st_atim, &data->times[2]);
  ToFileTime(st.st_mtim, &data->times[4]);
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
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

int FileOf(plat::FileHandle h) {
  auto it = S().files.find(reinterpret_cast<uintptr_t>(h));
  return it == S().files.end() ? -1 : it->second;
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

void ResetFiles() {
  FileState& s = S();
  for (auto& f : s.files) close(f.second);
  s.files.clear();
  s.finds.clear();
  s.current = DriveRoot('c');
}

}  // namespace internal

void SetRoot(const std::string& root) {
  FileState& s = S();
  s.root = root;
  while (s.root.size() > 1 && s.root.back() == '/') s.root.pop_back();
  s.attributes.clear();
  std::error_code ec;
  std::filesystem::create_directories(s.root + "/c/Windows/System32", ec);
  std::filesystem::create_directories(s.root + "/c/Temp", ec);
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
  int fd = open(l.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kInvalidFile;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return kInvalidFile;
  }
  uintptr_t h = host::NewHandle();
  S().files[h] = fd;
  return reinterpret_cast<FileHandle>(h);
}

uint32_t FileSize(FileHandle file) {
  int fd = host::FileOf(file);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return kInvalidFileSize;
  return static_cast<uint32_t>(st.st_size);  // the low part, as without a high-part pointer
}

bool ReadFile(FileHandle file, void* buf, uint32_t count, uint32_t* got) {
  if (got) *got = 0;
  if (host::internal::CountCall(host::Fault::kRead)) return 0;
  int fd = host::FileOf(file);
  if (fd < 0 || !got) return 0;
  uint8_t* out = static_cast<uint8_t*>(buf);
  uint32_t total = 0;
  while (total < count) {
    ssize_t n = read(fd, out + total, count - total);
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
  int fd = host::FileOf(file);
  if (fd < 0) return kInvalidSetFilePos;
  int64_t base;
  struct stat st;
  switch (origin) {
    case kSeekBegin:
      base = 0;
      break;
    case kSeekCurrent:
      base = lseek(fd, 0, SEEK_CUR);
      break;
    case kSeekEnd:
      if (fstat(fd, &st) != 0) return kInvalidSetFilePos;
      base = st.st_size;
      break;
    default:
      return kInvalidSetFilePos;
  }
  int64_t target = base + distance;
  // A position before the start is refused and the old one kept.
  if (base < 0 || target < 0) return kInvalidSetFilePos;
  if (lseek(fd, target, SEEK_SET) < 0) return kInvalidSetFilePos;
  return static_cast<uint32_t>(target);
}

void CloseFile(FileHandle file) {
  auto it = S().files.find(reinterpret_cast<uintptr_t>(file));
  if (it == S().files.end()) return;
  close(it->second);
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
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.hostPath.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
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
  struct stat st;
  if (!l.exists || stat(l.hostPath.c_str(), &st) != 0) return kInvalidAttributes;
  return host::AttributesOf(st);
}

bool SetAttributes(const char* path, uint32_t attributes) {
  host::Lookup l = host::Resolve(path);
  struct stat st;
  if (!l.exists || stat(l.hostPath.c_str(), &st) != 0) return 0;
  uint32_t stored = attributes & host::kStoredBits;
  if (S_ISDIR(st.st_mode)) {
    stored |= attributes & kAttrReadOnly;
  } else {
    // Read-only is the owner write bit, as Wine keeps it.
    mode_t mode = (attributes & kAttrReadOnly) ? (st.st_mode & ~0222) : (st.st_mode | S_IWUSR);
    if ((mode & 07777) != (st.st_mode & 07777) && chmod(l.hostPath.c_str(), mode & 07777) != 0) {
      return 0;
    }
  }
  S().attributes[{st.st_dev, st.st_ino}] = stored;
  return 1;
}

bool DeleteFile(const char* path) {
  host::Lookup l = host::Resolve(path);
  struct stat st;
  if (!l.exists || stat(l.hostPath.c_str(), &st) != 0) return 0;
  if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)) return 0;
  if (unlink(l.hostPath.c_str()) != 0) return 0;
  S().attributes.erase({st.st_dev, st.st_ino});
  return 1;
}

bool CreateDirectory(const char* path) {
  host::Lookup l = host::Resolve(path);
  if (!l.valid || l.exists || !l.parentExists || l.isVolumeRoot) return 0;
  if (!host::IsValidName(l.lastName)) return 0;
  return mkdir(l.hostPath.c_str(), 0777) == 0 ? 1 : 0;
}

}  // namespace plat
