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

// "HKEY_LOCAL_MACHINE\X" or "HKLM\X" -> root "HKLM", rest "X".
bool SplitRegistryPath(const std::string& path, std::string* root, std::string* rest);
// Attribute names to bits; false with the bad name in `bad`.
bool AttributesFromNames(const std::vector<std::string>& names, uint32_t* bits, std::string* bad);

}  // namespace qorv::run
