/*
 * Records the registry and drive C: as Snapshot maps keyed by FoldName, and turns two snapshots
 * into a Report's change lists. CaptureHost walks every root and drive C: through the platform
 * calls, while ParseHelperSnapshot fills the same structure from the Wine helper's dump. AddKey,
 * AddValue and AddEntry put names that fold alike into one slot, so both backends' spellings meet
 * in Diff. Diff then compares the after snapshot with the before one and sorts each list so that
 * the report does not depend on enumeration order.
 */
#include "tools/qorv/run/snapshot.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "platform/platform.h"
#include "tools/common/text.h"

namespace qorv::run {
namespace {

constexpr uint32_t kArchive = 0x20;


std::string Join(const std::string& a, const std::string& b) { return a + "\\" + b; }

// Adds the key itself even when it has no values, then each value, then recurses into each subkey.
void CaptureKey(plat::RegKey key, const std::string& path, Snapshot* s) {
  s->AddKey(path);
  std::vector<char> name(16384);
  for (uint32_t i = 0;; ++i) {
    uint32_t count = static_cast<uint32_t>(name.size());
    // Enumeration ends at the first index that fails, whatever the reason.
    if (plat::RegEnumValue(key, i, name.data(), &count) != plat::kErrorSuccess) break;
    std::string n(name.data(), count);
    uint32_t type = 0, size = 0;
    // The first query passes no buffer and only learns the type and size; a value that cannot be
    // queried is skipped without ending the loop.
    if (plat::RegQueryValue(key, n.c_str(), &type, nullptr, &size) != plat::kErrorSuccess) continue;
    std::string data(size, '\0');
    // A zero-size value passes a null buffer rather than a pointer into an empty string.
    if (plat::RegQueryValue(key, n.c_str(), &type, data.empty() ? nullptr : &data[0], &size) !=
        plat::kErrorSuccess)
      continue;
    // The second query may report a different size than the first, so the string is cut to it.
    data.resize(size);
    Value v{type, data};
    // The runtime stores ANSI text; Windows keeps the characters.
    if (v.IsText()) v.data = AnsiToUtf8(data);
    s->AddValue(path, AnsiToUtf8(n), v);
  }
  // Subkey names are all gathered before any is opened.
  std::vector<std::string> subkeys;
  for (uint32_t i = 0;; ++i) {
    if (plat::RegEnumKey(key, i, name.data(), static_cast<uint32_t>(name.size())) != plat::kErrorSuccess) break;
    subkeys.push_back(name.data());
  }
  for (const std::string& sub : subkeys) {
    plat::RegKey h = 0;
    if (plat::RegOpenKey(key, sub.c_str(), plat::kKeyRead, &h) != plat::kErrorSuccess) continue;
    CaptureKey(h, Join(path, AnsiToUtf8(sub)), s);
    plat::RegCloseKey(h);
  }
}

// Adds each entry below ansiDir with its attributes. Subdirectories are visited only after
// FindClose, so only one find handle is open at a time however deep the tree.
void CaptureDir(const std::string& ansiDir, Snapshot* s) {
  plat::FindData fd;
  std::string pattern = ansiDir + "\\*";
  plat::FindHandle h = plat::FindFirst(pattern.c_str(), &fd);
  if (h == plat::kInvalidFind) return;
  std::vector<std::string> dirs;
  do {
    std::string name = fd.name;
    // In a do-while, continue jumps to the FindNext condition, so skipping "." and ".." still
    // advances.
    if (name == "." || name == "..") continue;
    std::string full = ansiDir + "\\" + name;
    bool dir = fd.attributes & plat::kAttrDirectory;
    s->AddEntry(AnsiToUtf8(full), dir, fd.attributes);
    if (dir) dirs.push_back(full);
  } while (plat::FindNext(h, &fd));
  plat::FindClose(h);
  for (const std::string& d : dirs) CaptureDir(d, s);
}

// Orders by folded name, and falls back to the raw string when two names fold alike, so the order
// is fixed even then.
template <typename T>
std::vector<T> Sorted(std::vector<T> v) {
  std::sort(v.begin(), v.end(), [](const T& a, const T& b) {
    std::string fa = FoldName(a), fb = FoldName(b);
    return fa != fb ? fa < fb : a < b;
  });
  return v;
}

}  // namespace

void Snapshot::AddKey(const std::string& path) {
  // operator[] creates the Key on first use; when paths fold alike, the first spelling added is
  // the one kept.
  Key& k = keys[FoldName(path)];
  if (k.path.empty()) k.path = path;
}

void Snapshot::AddValue(const std::string& keyPath, const std::string& name, const Value& v) {
  AddKey(keyPath);
  // A later value whose name folds like an earlier one replaces both its spelling and its data.
  keys[FoldName(keyPath)].values[FoldName(name)] = {name, v};
}

void Snapshot::AddEntry(const std::string& path, bool dir, uint32_t attributes) {
  // Wine reports the archive bit on every file whatever a program sets, so
  // no run could say when it changed: reports leave it out on both sides.
  entries[FoldName(path)] = Entry{path, dir, attributes & ~kArchive};
}

void Diff(const Snapshot& before, const Snapshot& after, Report* r) {
  // A key missing from before counts as created, and each of its values counts as written.
  for (auto& [folded, key] : after.keys) {
    auto old = before.keys.find(folded);
    if (old == before.keys.end()) r->keysCreated.push_back(key.path);
    for (auto& [fname, nv] : key.values) {
      const Value* was = nullptr;
      if (old != before.keys.end()) {
        auto it = old->second.values.find(fname);
        if (it != old->second.values.end()) was = &it->second.second;
      }
      // A value is reported only when it is new or its type or data differ, so rewriting the same
      // value leaves no trace.
      if (!was || *was != nv.second) r->valuesWritten.push_back({key.path, nv.first, nv.second});
    }
    if (old != before.keys.end()) {
      for (auto& [fname, nv] : old->second.values)
        if (!key.values.count(fname)) r->valuesDeleted.push_back({key.path, nv.first});
    }
  }
  for (auto& [folded, key] : before.keys)
    if (!after.keys.count(folded)) r->keysDeleted.push_back(key.path);

  for (auto& [folded, e] : after.entries) {
    auto old = before.entries.find(folded);
    // When a path changes kind, for example a file replaced by a directory, it is reported as
    // deleted and created, never as an attribute change.
    if (old == before.entries.end() || old->second.dir != e.dir) {
      (e.dir ? r->dirsCreated : r->filesCreated).push_back(e.path);
      if (old != before.entries.end()) (old->second.dir ? r->dirsDeleted : r->filesDeleted).push_back(old->second.path);
    } else if (old->second.attributes != e.attributes) {
      r->attributesChanged.push_back({e.path, old->second.attributes, e.attributes});
    }
  }
  for (auto& [folded, e] : before.entries)
    if (!after.entries.count(folded)) (e.dir ? r->dirsDeleted : r->filesDeleted).push_back(e.path);

  r->keysCreated = Sorted(r->keysCreated);
  r->keysDeleted = Sorted(r->keysDeleted);
  r->dirsCreated = Sorted(r->dirsCreated);
  r->dirsDeleted = Sorted(r->dirsDeleted);
  r->filesCreated = Sorted(r->filesCreated);
  r->filesDeleted = Sorted(r->filesDeleted);
  // Sorts by folded key, then folded name, joined by '\n' so the key part is compared first.
  auto byKeyName = [](const auto& a, const auto& b) {
    std::string ka = FoldName(a.key) + '\n' + FoldName(a.name), kb = FoldName(b.key) + '\n' + FoldName(b.name);
    return ka < kb;
  };
  std::sort(r->valuesWritten.begin(), r->valuesWritten.end(), byKeyName);
  std::sort(r->valuesDeleted.begin(), r->valuesDeleted.end(), byKeyName);
  std::sort(r->attributesChanged.begin(), r->attributesChanged.end(),
            [](const AttributeChange& a, const AttributeChange& b) { return FoldName(a.path) < FoldName(b.path); });
}

// Compares names exactly as written, so "hklm" gives 0.
uint32_t RootHandle(const std::string& name) {
  for (const RegistryRoot& root : kRegistryRoots)
    if (name == root.name) return root.handle;
  return 0;
}

Snapshot CaptureHost() {
  Snapshot s;
  for (const RegistryRoot& root : kRegistryRoots) {
    // Roots are reported only through what lies below them.
    Snapshot sub;
    CaptureKey(root.handle, root.name, &sub);
    // A folded path already in s is overwritten by the later root's key.
    for (auto& [folded, key] : sub.keys) s.keys[folded] = key;
  }
  CaptureDir("C:", &s);
  return s;
}

// Reads the dump as header lines. R sets the root for later K lines, K sets the key for later V
// lines, and K, V and F each give lengths of raw bytes that follow, ended by a newline, so names
// may contain newlines. Only an E line returns true.
bool ParseHelperSnapshot(const std::string& dump, Snapshot* out, std::string* error) {
  size_t pos = 0;
  std::string root, keyPath;
  auto line = [&](std::string* l) {
    size_t nl = dump.find('\n', pos);
    if (nl == std::string::npos) return false;
    *l = dump.substr(pos, nl - pos);
    pos = nl + 1;
    return true;
  };
  auto take = [&](size_t n, std::string* s) {
    // Needs n bytes and then a newline: with pos 10 and n 3, dump[13] must be '\n', and pos moves
    // to 14.
    if (pos + n + 1 > dump.size() || dump[pos + n] != '\n') return false;
    *s = dump.substr(pos, n);
    pos += n + 1;
    return true;
  };
  while (pos < dump.size()) {
    std::string head;
    // A last header with no newline ends the loop and counts as a cut-short dump.
    if (!line(&head)) break;
    std::istringstream in(head);
    char kind = 0;
    in >> kind;
    if (kind == 'R') {
      in >> root;
    } else if (kind == 'K') {
      size_t n = 0;
      std::string rel;
      if (!(in >> n) || !take(n, &rel)) break;
      // An empty relative path names the root itself.
      keyPath = rel.empty() ? root : root + "\\" + rel;
      out->AddKey(keyPath);
    } else if (kind == 'V') {
      uint32_t type = 0;
      size_t nameLen = 0, dataLen = 0;
      std::string both;
      // The name and the data come as one block split at nameLen: nameLen 4 and dataLen 8 take 12
      // bytes and a newline.
      if (!(in >> type >> nameLen >> dataLen) || !take(nameLen + dataLen, &both)) break;
      Value v{type, both.substr(nameLen)};
      // Only text data is converted from UTF-16; the name is kept as given.
      if (v.IsText()) v.data = Utf16ToUtf8(v.data);
      out->AddValue(keyPath, both.substr(0, nameLen), v);
    } else if (kind == 'F') {
      uint32_t attributes = 0;
      size_t n = 0;
      std::string path;
      // The attributes are read in hex and the length in decimal.
      if (!(in >> std::hex >> attributes >> std::dec >> n) || !take(n, &path)) break;
      // The 0x10 bit of the attributes decides whether the entry is a directory.
      out->AddEntry(path, attributes & 0x10, attributes);
    } else if (kind == 'E') {
      return true;  // the helper finished
    } else {
      break;
    }
  }
  *error = "the snapshot helper's output is malformed or cut short near byte " + std::to_string(pos);
  return false;
}

}  // namespace qorv::run
