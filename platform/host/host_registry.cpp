// An in-memory registry with the answers Windows gives: predefined roots,
// case-insensitive names kept as first written, typed values as exact
// bytes, enumeration in case-insensitive alphabetical order, and handles
// that are checked on every call.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/host/host_internal.h"
#include "platform/platform.h"

namespace host {
namespace {

// Predefined roots are the handle values from kFirstRoot up to kFirstRoot + kRootCount - 1, and
// KeyOf indexes roots[] by handle - kFirstRoot, so 0x80000002 maps to roots[2].
constexpr plat::RegKey kFirstRoot = 0x80000000u;
constexpr int kRootCount = 6;  // 0x80000000 to 0x80000005
// RegSetValue returns kErrorNoAccess for null data with a nonzero size, SplitKeyPath returns
// kErrorBadPathname for a leading backslash, and KeyOf returns kErrorKeyDeleted for a handle whose
// key has been deleted.
constexpr int32_t kErrorNoAccess = 998;
constexpr int32_t kErrorBadPathname = 161;
constexpr int32_t kErrorKeyDeleted = 1018;

// Names compare as Windows keeps them: in UTF-16, folded to lower case.
// Folding the ANSI bytes first gives the same, since the code page maps
// each case pair of bytes to a case pair of characters.
using NameKey = std::u16string;

// Each byte is case-folded and then widened through the code page, so "RUN" and "run" give one
// key; this key orders the subkeys and values and decides whether two names are equal.
NameKey SortKey(const std::string& name) {
  NameKey key;
  for (char c : name) key += static_cast<char16_t>(internal::AnsiToWide(internal::FoldCase(c)));
  return key;
}

// name keeps the spelling of the first write, because an overwrite replaces only type and data;
// folded is SortKey(name) and sets the value's place in the sorted vector.
struct Value {
  std::string name;
  NameKey folded;
  uint32_t type;
  std::vector<uint8_t> data;
};

// Subkeys are owned downward while parent is weak, so a child never keeps its parent alive. Roots
// have an empty name and no parent. deleted is set by RegDeleteKey, and any handle still holding
// the key then fails.
struct Key {
  std::string name;
  NameKey folded;
  std::weak_ptr<Key> parent;
  bool isRoot = false;
  bool deleted = false;
  std::vector<std::shared_ptr<Key>> subkeys;  // sorted by folded name
  std::vector<Value> values;                  // sorted by folded name
};

// Roots are created empty by KeyOf the first time they are used; handles maps each opened handle
// value to its key.
struct Registry {
  std::shared_ptr<Key> roots[kRootCount];
  // Open handles keep their key alive after it is deleted, so that they
  // fail cleanly instead of pointing nowhere.
  std::map<plat::RegKey, std::shared_ptr<Key>> handles;
  // Handles are handed out as 0x1000, 0x1004, 0x1008 and so on, and are never reused;
  // ResetRegistry leaves this counter as it is.
  plat::RegKey nextHandle = 0x1000;
};

Registry& R() {
  static Registry registry;
  return registry;
}

bool IsRoot(plat::RegKey key) { return key >= kFirstRoot && key < kFirstRoot + kRootCount; }

// On failure *out is left untouched. A root always succeeds. Any other handle must still be in the
// map (so closed or unknown handles give kErrorInvalidHandle), and its key must not have been
// deleted.
int32_t KeyOf(plat::RegKey handle, std::shared_ptr<Key>* out) {
  Registry& r = R();
  if (IsRoot(handle)) {
    std::shared_ptr<Key>& root = r.roots[handle - kFirstRoot];
    if (!root) {
      root = std::make_shared<Key>();
      root->isRoot = true;
    }
    *out = root;
    return plat::kErrorSuccess;
  }
  auto it = r.handles.find(handle);
  if (it == r.handles.end()) return plat::kErrorInvalidHandle;
  if (it->second->deleted) return kErrorKeyDeleted;
  *out = it->second;
  return plat::kErrorSuccess;
}

// Every open makes a new map entry, even for a key that is already open, so two opens of one key
// need two RegCloseKey calls.
plat::RegKey NewHandle(const std::shared_ptr<Key>& key) {
  plat::RegKey h = R().nextHandle;
  R().nextHandle += 4;
  R().handles[h] = key;
  return h;
}

// Key paths: a leading backslash is a bad path; empty names between
// backslashes (doubled or trailing) are skipped.
int32_t SplitKeyPath(const char* path, std::vector<std::string>* names) {
  names->clear();
  // A null or empty path gives no names, so Walk returns the base key itself. For example,
  // "Software\\\\Foo\\" splits into {"Software", "Foo"}.
  if (!path) return plat::kErrorSuccess;
  if (*path == '\\') return kErrorBadPathname;
  std::string name;
  for (const char* p = path;; ++p) {
    if (*p == '\\' || *p == 0) {
      if (!name.empty()) names->push_back(name);
      name.clear();
      if (*p == 0) break;
    } else {
      name += *p;
    }
  }
  return plat::kErrorSuccess;
}

// This binary search works for values, which carry folded directly; subkeys are held through
// shared_ptr, so FindSubkey and AddSubkey use their own comparator.
template <typename T>
typename std::vector<T>::iterator LowerBound(std::vector<T>& items, const NameKey& folded) {
  return std::lower_bound(items.begin(), items.end(), folded, [](const T& item, const NameKey& f) {
    return item.folded < f;
  });
}

std::shared_ptr<Key> FindSubkey(const std::shared_ptr<Key>& key, const std::string& name) {
  NameKey folded = SortKey(name);
  auto it = std::lower_bound(key->subkeys.begin(), key->subkeys.end(), folded,
                             [](const std::shared_ptr<Key>& k, const NameKey& f) { return k->folded < f; });
  if (it != key->subkeys.end() && (*it)->folded == folded) return *it;
  return nullptr;
}

// Inserting at the lower bound keeps subkeys sorted. The caller must first make sure that no
// subkey with an equal folded name exists, as Walk does.
std::shared_ptr<Key> AddSubkey(const std::shared_ptr<Key>& key, const std::string& name) {
  auto sub = std::make_shared<Key>();
  sub->name = name;
  sub->folded = SortKey(name);
  sub->parent = key;
  auto it = std::lower_bound(key->subkeys.begin(), key->subkeys.end(), sub->folded,
                             [](const std::shared_ptr<Key>& k, const NameKey& f) { return k->folded < f; });
  key->subkeys.insert(it, sub);
  return sub;
}

Value* FindValue(const std::shared_ptr<Key>& key, const char* name) {
  // A null name is treated as "", so null and "" both address the key's default value.
  NameKey folded = SortKey(name ? name : "");
  auto it = LowerBound(key->values, folded);
  if (it != key->values.end() && it->folded == folded) return &*it;
  return nullptr;
}

// Walks path below base; creates what is missing when create is set.
int32_t Walk(const std::shared_ptr<Key>& base, const char* path, bool create, std::shared_ptr<Key>* out) {
  std::vector<std::string> names;
  int32_t r = SplitKeyPath(path, &names);
  if (r != plat::kErrorSuccess) return r;
  std::shared_ptr<Key> key = base;
  for (const auto& name : names) {
    std::shared_ptr<Key> sub = FindSubkey(key, name);
    if (!sub) {
      if (!create) return plat::kErrorFileNotFound;
      sub = AddSubkey(key, name);
    }
    key = sub;
  }
  *out = key;
  return plat::kErrorSuccess;
}

bool CopyName(const std::string& name, char* buf, uint32_t size) {
  // Needs room for the terminator: "Run" needs a size of 4. When the name does not fit, nothing is
  // written.
  if (name.size() + 1 > size) return false;
  std::memcpy(buf, name.c_str(), name.size() + 1);
  return true;
}

}  // namespace

namespace internal {
size_t OpenRegistryKeys() { return R().handles.size(); }

// Dropping the roots and handles frees every key that only they held.
void ResetRegistry() {
  for (auto& root : R().roots) root.reset();
  R().handles.clear();
}
}  // namespace internal

}  // namespace host

namespace plat {

using host::internal::CountCall;

// *key is zeroed first, so every failure leaves 0 in it. The injected fault is counted before the
// handle is checked.
int32_t RegOpenKey(RegKey root, const char* path, uint32_t /*access: the host grants all*/, RegKey* key) {
  if (!key) return kErrorInvalidParameter;
  *key = 0;
  if (CountCall(host::Fault::kRegistry)) return kErrorAccessDenied;
  std::shared_ptr<host::Key> base, found;
  int32_t r = host::KeyOf(root, &base);
  if (r != kErrorSuccess) return r;
  // An empty path on a predefined root hands the root back.
  if ((!path || !*path) && host::IsRoot(root)) {
    *key = root;
    return kErrorSuccess;
  }
  // A non-root handle with an empty path reaches this point and gets a second handle to the same
  // key.
  r = host::Walk(base, path, false, &found);
  if (r != kErrorSuccess) return r;
  *key = host::NewHandle(found);
  return kErrorSuccess;
}

// There is no way to tell an existing key from a newly created one. An empty path on a root yields
// a fresh handle to the root, not the root value itself.
int32_t RegCreateKey(RegKey root, const char* path, RegKey* key) {
  if (!key) return kErrorInvalidParameter;
  *key = 0;
  if (CountCall(host::Fault::kRegistry)) return kErrorAccessDenied;
  std::shared_ptr<host::Key> base, found;
  int32_t r = host::KeyOf(root, &base);
  if (r != kErrorSuccess) return r;
  r = host::Walk(base, path, true, &found);
  if (r != kErrorSuccess) return r;
  *key = host::NewHandle(found);
  return kErrorSuccess;
}

// Passing null data with a non-null size asks for the size only. For a 4-byte value and *size 2,
// the call writes the type, sets *size to 4 and returns kErrorMoreData.
int32_t RegQueryValue(RegKey key, const char* name, uint32_t* type, void* data, uint32_t* size) {
  if (CountCall(host::Fault::kRegistry)) return kErrorAccessDenied;
  std::shared_ptr<host::Key> k;
  int32_t r = host::KeyOf(key, &k);
  if (r != kErrorSuccess) return r;
  if (data && !size) return kErrorInvalidParameter;
  const host::Value* v = host::FindValue(k, name);
  if (!v) return kErrorFileNotFound;
  uint32_t needed = static_cast<uint32_t>(v->data.size());
  if (type) *type = v->type;
  if (data) {
    if (*size < needed) {
      *size = needed;
      return kErrorMoreData;
    }
    if (needed) std::memcpy(data, v->data.data(), needed);
  }
  if (size) *size = needed;
  return kErrorSuccess;
}

int32_t RegSetValue(RegKey key, const char* name, uint32_t type, const void* data, uint32_t size) {
  if (CountCall(host::Fault::kRegistry)) return kErrorAccessDenied;
  std::shared_ptr<host::Key> k;
  int32_t r = host::KeyOf(key, &k);
  if (r != kErrorSuccess) return r;
  // This check happens before any change is made. Null data with a size of 0 stores an empty
  // value.
  if (!data && size) return host::kErrorNoAccess;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  std::vector<uint8_t> copy(bytes, bytes + (data ? size : 0));
  if (host::Value* v = host::FindValue(k, name)) {
    v->type = type;
    v->data = std::move(copy);
    return kErrorSuccess;
  }
  host::Value v;
  v.name = name ? name : "";
  v.folded = host::SortKey(v.name);
  v.type = type;
  v.data = std::move(copy);
  // Inserting at the lower bound keeps values in folded order, which RegEnumValue's indices
  // follow.
  k->values.insert(host::LowerBound(k->values, v.folded), std::move(v));
  return kErrorSuccess;
}

int32_t RegDeleteValue(RegKey key, const char* name) {
  if (CountCall(host::Fault::kRegistry)) return kErrorAccessDenied;
  std::shared_ptr<host::Key> k;
  int32_t r = host::KeyOf(key, &k);
  if (r != kErrorSuccess) return r;
  const host::Value* v = host::FindValue(k, name);
  if (!v) return kErrorFileNotFound;
  // v points into values, so subtracting the start of the vector turns it back into an iterator.
  k->values.erase(k->values.begin() + (v - k->values.data()));
  return kErrorSuccess;
}

int32_t RegDeleteKey(RegKey key, const char* path) {
  if (CountCall(host::Fault::kRegistry)) return kErrorAccessDenied;
  std::shared_ptr<host::Key> base, target;
  int32_t r = host::KeyOf(key, &base);
  if (r != kErrorSuccess) return r;
  // A null path is rejected, but an empty path walks to the key behind the handle itself, so that
  // key is the one deleted.
  if (!path) return kErrorInvalidParameter;
  r = host::Walk(base, path, false, &target);
  if (r != kErrorSuccess) return r;
  // Roots cannot be deleted, nor (as on Windows NT) a key with subkeys.
  if (target->isRoot || !target->subkeys.empty()) return kErrorAccessDenied;
  std::shared_ptr<host::Key> parent = target->parent.lock();
  if (parent) {
    auto& siblings = parent->subkeys;
    // The comparison is by shared_ptr, so it removes this exact node even if a sibling had the
    // same name.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), target), siblings.end());
  }
  target->deleted = true;
  return kErrorSuccess;
}

// Indices follow the current folded order, so adding or deleting subkeys between calls shifts
// them. An index past the end is reported before a null name buffer is.
int32_t RegEnumKey(RegKey key, uint32_t index, char* name, uint32_t size) {
  if (CountCall(host::Fault::kRegistry)) return kErrorAccessDenied;
  std::shared_ptr<host::Key> k;
  int32_t r = host::KeyOf(key, &k);
  if (r != kErrorSuccess) return r;
  if (index >= k->subkeys.size()) return kErrorNoMoreItems;
  if (!name) return kErrorInvalidParameter;
  return host::CopyName(k->subkeys[index]->name, name, size) ? kErrorSuccess : kErrorMoreData;
}

// On success *count changes from the buffer size including the terminator to the name length
// without it. On kErrorMoreData it is left unchanged.
int32_t RegEnumValue(RegKey key, uint32_t index, char* name, uint32_t* count) {
  if (CountCall(host::Fault::kRegistry)) return kErrorAccessDenied;
  std::shared_ptr<host::Key> k;
  int32_t r = host::KeyOf(key, &k);
  if (r != kErrorSuccess) return r;
  if (index >= k->values.size()) return kErrorNoMoreItems;
  if (!name || !count) return kErrorInvalidParameter;
  const std::string& n = k->values[index].name;
  if (!host::CopyName(n, name, *count)) return kErrorMoreData;
  *count = static_cast<uint32_t>(n.size());
  return kErrorSuccess;
}

// Closing is not counted for fault injection. A handle to a deleted key still closes, and closing
// the same handle twice gives kErrorInvalidHandle.
int32_t RegCloseKey(RegKey key) {
  if (host::IsRoot(key)) return kErrorSuccess;
  return host::R().handles.erase(key) ? kErrorSuccess : kErrorInvalidHandle;
}

}  // namespace plat
