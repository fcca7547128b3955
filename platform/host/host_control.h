// Settings of the host backend that have no counterpart on Windows: where the
// simulated drives live, what the process sees as its command line and
// program path, how message boxes are answered, and fault injection.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/platform.h"

namespace host {

// Drive paths X:\a\b map to <root>/x/a/b (the drive letter in lower case).
// Setting the root also creates <root>/c with the folders the backend
// reports: C:\Windows, C:\Windows\System32 and the temporary folder
// C:\Temp\ (GetTempPath's answer keeps its trailing backslash).
void SetRoot(const std::string& root);
const std::string& Root();
// The Linux path a Windows path maps to (no case folding applied).
std::string HostPath(const char* windowsPath);

// The current directory used for relative paths ("C:\" at start).
void SetCurrentDirectory(const std::string& windowsPath);

void SetCommandLine(const std::string& commandLine);
// The Windows path GetModuleFileName reports, e.g. C:\dl\setup.exe.
void SetModulePath(const std::string& windowsPath);
void SetUserLangId(uint16_t langId);
// What GetTempPath (with its trailing backslash), GetWindowsDirectory and
// GetSystemDirectory answer; Reset goes back to C:\Temp\, C:\Windows and
// C:\Windows\System32. The folders themselves are not created.
void SetFolders(const std::string& temp, const std::string& windows, const std::string& system);

// Every message box is handed to the hook, which returns the button id
// (0: the box could not be shown). Without a hook every box answers 0.
struct MessageBoxCall {
  std::string text;
  std::string caption;
  uint32_t style;
};
using MessageBoxHook = std::function<int32_t(const MessageBoxCall&)>;
void SetMessageBoxHook(MessageBoxHook hook);

// Milliseconds passed to Sleep, summed; Sleep itself returns at once.
uint64_t SleptMilliseconds();

// Fault injection: the Nth call of a kind from now on (1 = the next one)
// fails as the system would report it; 0 switches it off.
enum class Fault { kRead, kAlloc, kRegistry };
void FailNth(Fault kind, uint32_t n);
// How many calls of the kind have been made since the last Reset.
uint32_t CallCount(Fault kind);

// Clears the registry store, hooks, counters, faults and settings (root
// stays); open handles become invalid.
void Reset();

}  // namespace host
