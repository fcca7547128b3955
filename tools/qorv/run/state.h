// The starting state of a run (--state FILE, and the state of a test
// case): registry values and keys, files and directories that exist before
// the installer starts. Written in TOML:
//
//   [[registry]]
//   key = 'HKLM\Software\Example'   # root first: HKCU, HKLM, HKCR, HKU
//   name = 'InstallDir'             # leave out to create only the key
//   string = 'C:\Apps\Example'      # or expand = '...', dword = 42,
//                                   # binary = "01 02 ff", multi = ["a", "b"]
//   [[dir]]
//   path = 'C:\Apps\Example'
//   [[file]]
//   path = 'C:\Apps\Example\old.dll'
//   text = "contents"               # optional
//   attributes = ["readonly"]       # optional: readonly hidden system archive ...
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "tools/qorv/run/report.h"

namespace qorv::run {

struct StateValue {
  std::string root;  // "HKCU", "HKLM", "HKCR", "HKU"
  std::string key;   // below the root
  bool keyOnly = false;
  std::string name;
  Value value;  // text types as UTF-8 with the terminator NUL
};

struct StateEntry {
  std::string path;  // Windows path, UTF-8
  bool dir = false;
  std::string content;
  uint32_t attributes = 0;  // 0: leave as created
};

struct State {
  std::vector<StateValue> registry;
  std::vector<StateEntry> entries;  // in file order; parents are created as needed
};

// Reads the state file; on failure `error` is "file:line: error: message".
bool ParseStateFile(const std::string& path, State* out, std::string* error);
// Reads the `registry`, `dir` and `file` arrays of a table (a state file,
// or one case of a case file); `file` names the source for messages.
bool ParseState(const toml::table& table, const std::string& file, State* out, std::string* error);

// What the readers of state and case files share. Each sets `error` to
// "file:line: error: message" when it returns false.

// Parses a TOML file.
bool ParseTomlFile(const std::string& path, toml::table* out, std::string* error);
// `message` at the line of `at`; returns false.
bool FailAt(std::string* error, const std::string& file, const toml::node& at, const std::string& message);
// Known keys only: a misspelt key would otherwise be ignored silently.
bool OnlyKeys(const toml::table& t, std::initializer_list<const char*> allowed, const std::string& file,
              const std::string& what, std::string* error);
// One registry entry: `key` (root first), and a value (string, expand,
// dword, binary, multi; none: the key alone). With `withName` its `name`
// too, which then needs a value.
bool ParseRegistryEntry(const toml::table& t, const std::string& file, bool withName, StateValue* out,
                        std::string* error);
// An `attributes` array of names (readonly, hidden ...) as attribute bits.
bool ParseAttributes(const toml::node& names, const std::string& file, uint32_t* bits, std::string* error);

}  // namespace qorv::run
