// The registry and drive C: of a machine at one moment, and the changes
// between two such moments. Both backends take snapshots (the host through
// the platform calls the runtime uses, Wine through a helper program that
// reads with the wide API) so that one diff makes both reports.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/platform.h"
#include "tools/qorv/run/report.h"

namespace qorv::run {

// The registry's predefined keys by the short names reports, state files
// and the Wine helper use.
struct RegistryRoot {
  uint32_t handle;
  const char* name;
};
inline constexpr RegistryRoot kRegistryRoots[] = {
    {plat::kHkeyClassesRoot, "HKCR"}, {plat::kHkeyCurrentUser, "HKCU"}, {plat::kHkeyLocalMachine, "HKLM"},
    {plat::kHkeyUsers, "HKU"},        {0x80000004u, "HKPD"},            {0x80000005u, "HKCC"}};
// The handle of a root named "HKCU", "HKLM" ...; 0 when there is none.
uint32_t RootHandle(const std::string& name);

struct Snapshot {
  struct Key {
    std::string path;                                          // "HKLM\Software\X", as stored
    std::map<std::string, std::pair<std::string, Value>> values;  // folded name -> (name, value)
  };
  struct Entry {
    std::string path;  // "C:\Program Files\X", as stored
    bool dir = false;
    uint32_t attributes = 0;  // FILE_ATTRIBUTE_* without the archive bit
  };
  std::map<std::string, Key> keys;      // by folded path
  std::map<std::string, Entry> entries;  // by folded path

  void AddKey(const std::string& path);
  void AddValue(const std::string& keyPath, const std::string& name, const Value& v);
  void AddEntry(const std::string& path, bool dir, uint32_t attributes);
};

// Fills the change lists of the report (sorted, so that the order does not
// depend on how either backend enumerates).
void Diff(const Snapshot& before, const Snapshot& after, Report* report);

// The host backend's registry (every root) and drive C:, read through the
// platform calls.
Snapshot CaptureHost();

// Parses what the Wine helper wrote (see tools/qorv/run/win32/qorvsnap.c).
bool ParseHelperSnapshot(const std::string& dump, Snapshot* out, std::string* error);

}  // namespace qorv::run
