// Settings of the host backend that have no counterpart on Windows: where the
// simulated drives live, what the process sees as its command line and
// program path, how message boxes are answered, and fault injection.
#pragma once

#include <cstddef>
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

// Keeps the simulated drives in memory instead of under a root on disk: an
// empty store with the folders SetRoot makes. Calling it again empties the
// store; SetRoot goes back to the disk. Files are then placed with PutFile.
void UseMemoryFiles();
bool InMemory();
// Empties the in-memory store completely, folders included, giving back
// its memory (a fuzz run ends with every block it took given back).
void ReleaseMemoryFiles();
// Writes a file at a Windows path, making the folders on the way, on disk
// or in memory, whichever holds the drives. False when a name on the way is
// a file or the path names no file.
bool PutFile(const std::string& windowsPath, const std::string& bytes);
// Makes a folder and the folders on the way; false when a name on the way
// is a file.
bool PutDirectory(const std::string& windowsPath);
// The bytes of the file at a Windows path (names looked up without regard to
// case); false when there is none.
bool GetFile(const std::string& windowsPath, std::string* bytes);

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

// Open file, search and registry-key handles (predefined roots are not
// opened); a run that closes everything it opened leaves this where it was.
size_t OpenHandles();

// An instruction budget for runs that must end: after `count` more
// instructions the interpreter stops the script as an abort does, without a
// box (0: no budget, the default; plat::InstructionAllowed asks it before
// each instruction). Hosts that run made-up scripts use it
// so that a script's own endless loop ends its run.
void SetInstructionBudget(uint64_t count);
// Whether a run stopped because its budget was spent.
bool InstructionBudgetSpent();
// Instructions begun since the last Reset, and the calls of a kind made
// before the first of them (all calls so far while none has begun).
uint64_t InstructionsRun();
uint32_t CallCountBeforeScript(Fault kind);

// Zero-filled blocks handed out and not yet freed.
size_t LiveBlocks();

// Code page 1252 as the backend reads it (the ANSI code page of an English
// Windows): a byte as the UTF-16 unit Windows turns it into, the five bytes
// the code page leaves undefined standing for themselves; and lower case as
// Windows compares file and registry names: ASCII, the accented capitals
// 0xC0-0xDE (but the multiplication sign 0xD7), and the four capitals among
// 0x80-0x9F. Tools that compare names the way the runtime sees them use these.
uint16_t AnsiToWide(char c);
inline char FoldCase(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) return static_cast<char>(u + 0x20);
  if (u == 0x8A || u == 0x8C || u == 0x8E) return static_cast<char>(u + 0x10);
  if (u == 0x9F) return static_cast<char>(0xFF);
  return c;
}

// Clears the registry store, hooks, counters, faults and settings (root
// stays); open handles become invalid.
void Reset();

}  // namespace host
