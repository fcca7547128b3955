/*
 * Reads a TOML state file describing what exists before a run (registry keys and values, and
 * directories and files on drive C:) into a State. Every check fails through FailAt, which writes
 * "file:line: error: message" from a node's source position and returns false, so each parser
 * stops at the first error. ParseStateFile parses the file and rejects unknown top-level keys,
 * then ParseState checks each [[registry]], [[dir]] and [[file]] table with OnlyKeys before
 * reading its fields. Registry data is laid out as Value expects: text with its NULs, and DWORDs
 * as four little-endian bytes.
 */
#include "tools/qorv/run/state.h"

#include <sstream>

namespace qorv::run {
namespace {

// A missing optional key succeeds and leaves *out unchanged; a missing required key is reported at
// the table's own line.
bool GetString(const toml::table& t, const char* key, const std::string& file, std::string* out,
               std::string* error, bool required = true) {
  const toml::node* n = t.get(key);
  if (!n) {
    if (required) return FailAt(error, file, t, std::string("missing key '") + key + "'");
    return true;
  }
  if (!n->is_string()) return FailAt(error, file, *n, std::string("'") + key + "' must be a string");
  *out = n->as_string()->get();
  return true;
}

bool ParseValue(const toml::table& t, const std::string& file, bool withName, StateValue* v, std::string* error) {
  static const char* kKinds[] = {"string", "expand", "dword", "binary", "multi"};
  const toml::node* found = nullptr;
  std::string kind;
  // Exactly one kind is allowed, and a second kind is reported at its own node.
  for (const char* k : kKinds) {
    if (const toml::node* n = t.get(k)) {
      if (found) return FailAt(error, file, *n, "a registry entry holds one of string, expand, dword, binary, multi");
      found = n;
      kind = k;
    }
  }
  // With no kind the entry only makes a key, unless it also has a name, which means a value with
  // no data.
  if (!found) {
    if (withName && t.get("name"))
      return FailAt(error, file, t, "a registry value needs string, expand, dword, binary or multi");
    v->keyOnly = true;
    return true;
  }
  if (kind == "string" || kind == "expand") {
    if (!found->is_string()) return FailAt(error, file, *found, "'" + kind + "' must be a string");
    v->value.type = kind == "string" ? 1 : 2;
    // The text gets its final NUL stored, so "C:\Apps" becomes 8 characters.
    v->value.data = found->as_string()->get() + std::string(1, '\0');
  } else if (kind == "dword") {
    if (!found->is_integer()) return FailAt(error, file, *found, "'dword' must be an integer");
    int64_t d = found->as_integer()->get();
    // Both signed and unsigned spellings are accepted, so -1 and 4294967295 both give the bytes ff
    // ff ff ff.
    if (d < INT32_MIN || d > UINT32_MAX) return FailAt(error, file, *found, "'dword' must fit in 32 bits");
    v->value.type = 4;
    // Little-endian: 42 gives 2a 00 00 00.
    for (int i = 0; i < 4; ++i) v->value.data += static_cast<char>((static_cast<uint64_t>(d) >> (8 * i)) & 0xFF);
  } else if (kind == "binary") {
    if (!found->is_string()) return FailAt(error, file, *found, "'binary' must be a string of hex bytes");
    v->value.type = 3;
    std::istringstream in(found->as_string()->get());
    std::string two;
    // Tokens are split on whitespace, each must be exactly two hex digits, and an empty string
    // gives empty data.
    while (in >> two) {
      char* end = nullptr;
      long b = std::strtol(two.c_str(), &end, 16);
      if (two.size() != 2 || *end) return FailAt(error, file, *found, "'binary' must be hex bytes like \"01 ff\"");
      v->value.data += static_cast<char>(b);
    }
  } else {
    if (!found->is_array()) return FailAt(error, file, *found, "'multi' must be an array of strings");
    v->value.type = 7;
    for (auto& e : *found->as_array()) {
      if (!e.is_string()) return FailAt(error, file, e, "'multi' must be an array of strings");
      // Each string ends in a NUL and one more NUL closes the list: ["a", "b"] gives "a\0b\0\0",
      // and an empty array gives "\0".
      v->value.data += e.as_string()->get() + std::string(1, '\0');
    }
    v->value.data += '\0';
  }
  // The name is optional; without one, v->name is left as it was.
  return !withName || GetString(t, "name", file, &v->name, error, false);
}

// "HKEY_LOCAL_MACHINE\X" or "HKLM\X" -> root "HKLM", rest "X".
bool SplitRegistryPath(const std::string& path, std::string* root, std::string* rest) {
  size_t slash = path.find('\\');
  std::string r = path.substr(0, slash);
  *rest = slash == std::string::npos ? "" : path.substr(slash + 1);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const std::pair<const char*, const char*> kNames[] = {
      {"HKEY_CURRENT_USER", "HKCU"}, {"HKEY_LOCAL_MACHINE", "HKLM"}, {"HKEY_CLASSES_ROOT", "HKCR"},
      {"HKEY_USERS", "HKU"},         {"HKCU", "HKCU"},               {"HKLM", "HKLM"},
      {"HKCR", "HKCR"},              {"HKU", "HKU"}};
  for (auto& [name, shortName] : kNames) {
    if (r == name) {
      *root = shortName;
      return true;
    }
  }
  return false;
}

// Attribute names to bits; false with the bad name in `bad`.
bool AttributesFromNames(const std::vector<std::string>& names, uint32_t* bits, std::string* bad) {
  static const std::pair<const char*, uint32_t> kNames[] = {
      {"readonly", 0x1}, {"hidden", 0x2},     {"system", 0x4},     {"archive", 0x20},
      {"normal", 0x80},  {"temporary", 0x100}, {"offline", 0x1000}, {"not_content_indexed", 0x2000}};
  *bits = 0;
  for (const std::string& n : names) {
    bool ok = false;
    for (auto& [name, bit] : kNames) {
      if (n == name) {
        *bits |= bit;
        ok = true;
      }
    }
    if (!ok) {
      *bad = n;
      return false;
    }
  }
  return true;
}

}  // namespace

// Always returns false, so callers can write return FailAt(...).
bool FailAt(std::string* error, const std::string& file, const toml::node& at, const std::string& message) {
  *error = file + ":" + std::to_string(at.source().begin.line) + ": error: " + message;
  return false;
}

bool OnlyKeys(const toml::table& t, std::initializer_list<const char*> allowed, const std::string& file,
              const std::string& what, std::string* error) {
  // Reports the first key not in allowed, at that key's own line.
  for (auto& [k, v] : t) {
    bool ok = false;
    for (const char* a : allowed) ok = ok || k.str() == a;
    if (!ok) return FailAt(error, file, v, "unknown key '" + std::string(k.str()) + "' in " + what);
  }
  return true;
}

bool ParseTomlFile(const std::string& path, toml::table* out, std::string* error) {
  try {
    *out = toml::parse_file(path);
  } catch (const toml::parse_error& e) {
    // Line 0: the file itself (it cannot be read), not a place in it.
    size_t line = e.source().begin.line;
    *error = path + (line == 0 ? "" : ":" + std::to_string(line)) + ": error: " + std::string(e.description());
    return false;
  }
  return true;
}

bool ParseRegistryEntry(const toml::table& t, const std::string& file, bool withName, StateValue* out,
                        std::string* error) {
  std::string key;
  if (!GetString(t, "key", file, &key, error)) return false;
  // An empty rest rejects a bare root such as "HKLM" or "HKLM\".
  if (!SplitRegistryPath(key, &out->root, &out->key) || out->key.empty())
    return FailAt(error, file, *t.get("key"), "'key' must start with HKCU, HKLM, HKCR or HKU and name a key below it");
  return ParseValue(t, file, withName, out, error);
}

bool ParseAttributes(const toml::node& names, const std::string& file, uint32_t* bits, std::string* error) {
  std::vector<std::string> list;
  if (!names.is_array()) return FailAt(error, file, names, "'attributes' must be an array of names");
  for (auto& x : *names.as_array()) {
    if (!x.is_string()) return FailAt(error, file, x, "'attributes' must be an array of names");
    list.push_back(x.as_string()->get());
  }
  std::string bad;
  if (!AttributesFromNames(list, bits, &bad))
    return FailAt(error, file, names,
                  "unknown attribute '" + bad +
                      "' (readonly, hidden, system, archive, normal, temporary, offline, not_content_indexed)");
  return true;
}

bool ParseState(const toml::table& table, const std::string& file, State* out, std::string* error) {
  if (const toml::node* reg = table.get("registry")) {
    // Only an array of tables gets past this point, so as_table below always has a table to
    // return.
    if (!reg->is_array_of_tables()) return FailAt(error, file, *reg, "'registry' must be an array of tables ([[registry]])");
    for (auto& node : *reg->as_array()) {
      const toml::table& t = *node.as_table();
      if (!OnlyKeys(t, {"key", "name", "string", "expand", "dword", "binary", "multi"}, file, "[[registry]]", error))
        return false;
      StateValue v;
      if (!ParseRegistryEntry(t, file, true, &v, error)) return false;
      out->registry.push_back(v);
    }
  }
  // Dirs are read before files, and within each kind entries keep their file order.
  for (const char* kind : {"dir", "file"}) {
    const toml::node* arr = table.get(kind);
    if (!arr) continue;
    if (!arr->is_array_of_tables())
      return FailAt(error, file, *arr, std::string("'") + kind + "' must be an array of tables ([[" + kind + "]])");
    for (auto& node : *arr->as_array()) {
      const toml::table& t = *node.as_table();
      bool isDir = std::string(kind) == "dir";
      if (isDir ? !OnlyKeys(t, {"path", "attributes"}, file, "[[dir]]", error)
                : !OnlyKeys(t, {"path", "text", "attributes"}, file, "[[file]]", error))
        return false;
      StateEntry e;
      e.dir = isDir;
      if (!GetString(t, "path", file, &e.path, error)) return false;
      // Needs at least "C:\" plus one character, with C in either case; "C:\" alone is rejected.
      if (e.path.size() < 4 || e.path[1] != ':' || e.path[2] != '\\' ||
          (e.path[0] != 'C' && e.path[0] != 'c'))
        return FailAt(error, file, *t.get("path"), "'path' must be a full path on drive C: (C:\\...)");
      // OnlyKeys has already rejected text in a [[dir]], so a directory always keeps an empty
      // content.
      if (!GetString(t, "text", file, &e.content, error, false)) return false;
      if (const toml::node* a = t.get("attributes"))
        if (!ParseAttributes(*a, file, &e.attributes, error)) return false;
      out->entries.push_back(e);
    }
  }
  return true;
}

bool ParseStateFile(const std::string& path, State* out, std::string* error) {
  toml::table table;
  if (!ParseTomlFile(path, &table, error)) return false;
  // Unknown top-level keys are rejected before any entry is read.
  if (!OnlyKeys(table, {"registry", "dir", "file"}, path, "the state file", error)) return false;
  return ParseState(table, path, out, error);
}

}  // namespace qorv::run
