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

// Lower case in code page 1252, as Windows compares file and registry
// names: ASCII, the accented capitals 0xC0-0xDE (but the multiplication
// sign 0xD7), and the four capitals among 0x80-0x9F.
inline char FoldCase(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) return static_cast<char>(u + 0x20);
  if (u == 0x8A || u == 0x8C || u == 0x8E) return static_cast<char>(u + 0x10);
  if (u == 0x9F) return static_cast<char>(0xFF);
  return c;
}
std::string Fold(const std::string& s);

// A code page 1252 byte as the UTF-16 unit Windows turns it into; the five
// bytes the code page leaves undefined stand for themselves.
uint16_t AnsiToWide(char c);

}  // namespace host::internal
