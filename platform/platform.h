// The operating-system operations the runtime uses, under the project's own
// names. Two implementations are chosen at link time: platform/win32 (thin
// wrappers over the ANSI Win32 API, the stub) and platform/host (the same
// behaviour on Linux, for tests and tools). Callers never know which.
//
// Results, the same throughout:
//   bool         a yes/no answer; for an operation, true when it succeeded
//   int32_t      from the registry calls: the system's error code, and
//                kErrorSuccess (0) when the call succeeded
//   uint32_t     a size or length: the bytes or characters written, or the
//                kInvalid... value named for the call when it failed
//   handles      the kInvalid... handle on failure
// and the few others say what they return where they are declared.
#pragma once

#include <cstdint>

namespace plat {

// ---- Handles and constants --------------------------------------------------

using FileHandle = void*;
using FindHandle = void*;
// A registry key: a predefined root (a 32-bit handle value such as
// 0x80000002) or a key opened by RegOpenKey/RegCreateKey.
using RegKey = uintptr_t;

inline FileHandle const kInvalidFile = reinterpret_cast<FileHandle>(-1);
inline FindHandle const kInvalidFind = reinterpret_cast<FindHandle>(-1);
constexpr uint32_t kInvalidFileSize = 0xFFFFFFFFu;
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;
constexpr uint32_t kInvalidSetFilePos = 0xFFFFFFFFu;

constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrNormal = 0x80;

enum SeekOrigin : uint32_t { kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2 };

// Registry roots as the 32-bit values scripts store.
constexpr uint32_t kHkeyClassesRoot = 0x80000000u;
constexpr uint32_t kHkeyCurrentUser = 0x80000001u;
constexpr uint32_t kHkeyLocalMachine = 0x80000002u;
constexpr uint32_t kHkeyUsers = 0x80000003u;
// A raw 32-bit root from a script or header, as a key.
inline RegKey RootKey(int32_t raw) { return static_cast<RegKey>(static_cast<uint32_t>(raw)); }

constexpr uint32_t kKeyRead = 0x20019;
constexpr uint32_t kKeyAllAccess = 0xF003F;

constexpr uint32_t kRegNone = 0;
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;
constexpr uint32_t kRegMultiSz = 7;

// Result codes of the registry calls, as Windows gives them.
constexpr int32_t kErrorSuccess = 0;
constexpr int32_t kErrorFileNotFound = 2;
constexpr int32_t kErrorAccessDenied = 5;
constexpr int32_t kErrorInvalidHandle = 6;
constexpr int32_t kErrorNotEnoughMemory = 8;
constexpr int32_t kErrorInvalidParameter = 87;
constexpr int32_t kErrorMoreData = 234;
constexpr int32_t kErrorNoMoreItems = 259;

// Message box styles and answers used by the runtime itself.
constexpr uint32_t kMbIconError = 0x10;
constexpr uint32_t kMbOk = 0x0;
constexpr uint32_t kMbYesNo = 0x4;
constexpr int32_t kIdOk = 1;
constexpr int32_t kIdCancel = 2;
constexpr int32_t kIdAbort = 3;
constexpr int32_t kIdRetry = 4;
constexpr int32_t kIdIgnore = 5;
constexpr int32_t kIdYes = 6;
constexpr int32_t kIdNo = 7;
constexpr int32_t kIdTryAgain = 10;
constexpr int32_t kIdContinue = 11;

// One directory-search entry, laid out like the ANSI find record so the
// Windows build hands it to the system unchanged.
struct FindData {
  uint32_t attributes;
  uint32_t times[6];
  uint32_t sizeHigh;
  uint32_t sizeLow;
  uint32_t reserved[2];
  char name[260];
  char shortName[14];
};
static_assert(sizeof(FindData) == 320, "find record layout");

// ---- Process ----------------------------------------------------------------

// Limits where DLLs are looked for to the system directory; first thing at start.
void RestrictDllSearch();
// Loads the common controls from the system directory only and initialises them.
void InitCommonControls();
const char* CommandLine();
// Full path of the running program into buf (size bytes); returns its length.
uint32_t ModuleFileName(char* buf, uint32_t size);
uint16_t UserDefaultLangId();
void Sleep(uint32_t milliseconds);
// Asked before each instruction. Windows always allows: an inline constant,
// no code in the stub. A host that runs made-up scripts (fuzzing) may stop
// one whose own endless loop would never end its run.
#ifdef _WIN32
inline bool InstructionAllowed() { return true; }
#else
bool InstructionAllowed();
#endif

// ---- Files ------------------------------------------------------------------

// Opens an existing file for reading, shared for reading; kInvalidFile on failure.
FileHandle OpenFileForRead(const char* path);
uint32_t FileSize(FileHandle file);
// *got receives the bytes delivered (0 at the end of the file, which is no
// failure).
bool ReadFile(FileHandle file, void* buf, uint32_t count, uint32_t* got);
// Returns the new position, or kInvalidSetFilePos.
uint32_t SetFilePos(FileHandle file, int32_t distance, SeekOrigin origin);
void CloseFile(FileHandle file);

// The first match, with "." and ".." like any other entry; FindNext is
// false once there is no further match.
FindHandle FindFirst(const char* pattern, FindData* data);
bool FindNext(FindHandle find, FindData* data);
void FindClose(FindHandle find);
// kInvalidAttributes when the path does not exist.
uint32_t GetAttributes(const char* path);
bool SetAttributes(const char* path, uint32_t attributes);
bool DeleteFile(const char* path);
// One level: the parent must exist.
bool CreateDirectory(const char* path);

// Folders, each into a buffer of size bytes; return the length written, or
// 0 on failure.
uint32_t TempPath(char* buf, uint32_t size);
uint32_t WindowsDirectory(char* buf, uint32_t size);
uint32_t SystemDirectory(char* buf, uint32_t size);

// ---- Registry (the system's error codes; kErrorSuccess is 0) ---------------

int32_t RegOpenKey(RegKey root, const char* path, uint32_t access, RegKey* key);
int32_t RegCreateKey(RegKey root, const char* path, RegKey* key);
// type may be null; *size is the buffer size in, the value size out.
int32_t RegQueryValue(RegKey key, const char* name, uint32_t* type, void* data, uint32_t* size);
int32_t RegSetValue(RegKey key, const char* name, uint32_t type, const void* data, uint32_t size);
int32_t RegDeleteValue(RegKey key, const char* name);
int32_t RegDeleteKey(RegKey key, const char* path);
int32_t RegEnumKey(RegKey key, uint32_t index, char* name, uint32_t size);
// *count is the name buffer size in, the name length out.
int32_t RegEnumValue(RegKey key, uint32_t index, char* name, uint32_t* count);
int32_t RegCloseKey(RegKey key);

// ---- Text (ANSI code page) --------------------------------------------------

char* CharNext(const char* p);
char* CharPrev(const char* start, const char* p);
int StrLen(const char* s);
// The copying calls return dst.
char* StrCopy(char* dst, const char* src);
// Copies at most count - 1 bytes and always terminates.
char* StrCopyN(char* dst, const char* src, int count);
char* StrCat(char* dst, const char* src);
// Negative, 0 or positive as a sorts before, equal to (case ignored) or after b.
int StrCmpI(const char* a, const char* b);
// wsprintf with a format of at most one integer conversion; at most 1024
// bytes written, the terminator included. Returns the length written.
int FormatInt(char* buf, const char* format, int32_t value);
// wsprintf(buf, "%s\\%s", dir, name).
int FormatPath(char* buf, const char* dir, const char* name);

// ---- Memory -----------------------------------------------------------------

// Null when the memory cannot be had.
void* AllocZeroed(uint32_t size);
void Free(void* block);

// ---- Interface --------------------------------------------------------------

// No owner window. Returns the button pressed, 0 when no box could be shown.
int32_t MessageBox(const char* text, const char* caption, uint32_t style);

}  // namespace plat
