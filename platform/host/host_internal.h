// Pieces the host backend's files share with each other; not for callers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/host_control.h"

namespace host::internal {

// A Windows path made absolute and normalised: the volume it lives on and
// its components, with "." and ".." already applied.
struct WinPath {
  bool valid = false;
  // Directory names from the root to the volume: {"c"} for drive C:,
  // {"unc", server, share} for a network share.
  std::vector<std::string> volume;
  std::vector<std::string> parts;
  bool trailingSeparator = false;
};

// Relative forms are taken against the current directory.
WinPath ParseWindowsPath(const char* path);

// Counts a call of the kind; true when this call is the one to fail.
bool CountCall(Fault kind);

// Open handles of each kind, for OpenHandles.
size_t OpenFileHandles();
size_t OpenRegistryKeys();

// Parts of Reset that live with the files and the registry.
void ResetFiles();
void ResetRegistry();

// The code page 1252 fold and conversion of host_control.h, under the names
// the backend's files use.
using host::FoldCase;
using host::AnsiToWide;
std::string Fold(const std::string& s);

}  // namespace host::internal
