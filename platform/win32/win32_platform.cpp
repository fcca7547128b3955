// plat:: over the ANSI Win32 API. Each operation is one system call with the
// arguments the callers rely on; the stub links nothing but these and the
// three system DLLs in its import table.
#include "platform/win32/win32.h"

namespace plat {

// The system hands our find record over unchanged, so its layout must be the
// system's to the byte.
static_assert(sizeof(FindData) == sizeof(WIN32_FIND_DATAA), "find record size");
static_assert(FIELD_OFFSET(FindData, attributes) == FIELD_OFFSET(WIN32_FIND_DATAA, dwFileAttributes), "attributes");
static_assert(FIELD_OFFSET(FindData, times) == FIELD_OFFSET(WIN32_FIND_DATAA, ftCreationTime), "times");
static_assert(FIELD_OFFSET(FindData, sizeHigh) == FIELD_OFFSET(WIN32_FIND_DATAA, nFileSizeHigh), "size high");
static_assert(FIELD_OFFSET(FindData, sizeLow) == FIELD_OFFSET(WIN32_FIND_DATAA, nFileSizeLow), "size low");
static_assert(FIELD_OFFSET(FindData, reserved) == FIELD_OFFSET(WIN32_FIND_DATAA, dwReserved0), "reserved");
static_assert(FIELD_OFFSET(FindData, name) == FIELD_OFFSET(WIN32_FIND_DATAA, cFileName), "name");
static_assert(FIELD_OFFSET(FindData, shortName) == FIELD_OFFSET(WIN32_FIND_DATAA, cAlternateFileName), "short name");
static_assert(sizeof(FindData::name) == sizeof(WIN32_FIND_DATAA::cFileName), "name size");

// The interface's types against the system's: handles and key handles pass
// through as they are, counts are 32-bit either way.
static_assert(sizeof(RegKey) == sizeof(HKEY), "registry key handle");
static_assert(sizeof(uint32_t) == sizeof(DWORD), "DWORD");
static_assert(kInvalidFileSize == INVALID_FILE_SIZE && kInvalidSetFilePos == INVALID_SET_FILE_POINTER, "failure values");
static_assert(kInvalidAttributes == INVALID_FILE_ATTRIBUTES, "attributes failure");
static_assert(kKeyRead == KEY_READ && kKeyAllAccess == KEY_ALL_ACCESS, "key access");
static_assert(kErrorMoreData == ERROR_MORE_DATA && kErrorNoMoreItems == ERROR_NO_MORE_ITEMS, "registry results");
static_assert(kSeekBegin == FILE_BEGIN && kSeekCurrent == FILE_CURRENT && kSeekEnd == FILE_END, "seek origins");
static_assert(kMbIconError == MB_ICONERROR && kMbYesNo == MB_YESNO && kIdYes == IDYES, "message box values");
static_assert(kIdAbort == IDABORT && kIdRetry == IDRETRY && kIdIgnore == IDIGNORE && kIdNo == IDNO &&
              kIdTryAgain == IDTRYAGAIN && kIdContinue == IDCONTINUE, "message box answers");

namespace {

HKEY Key(RegKey key) { return reinterpret_cast<HKEY>(key); }
DWORD* Dword(uint32_t* p) { return reinterpret_cast<DWORD*>(p); }

constexpr char kKernel32[] = "kernel32.dll";
// The file name, with the separator to put it after the system directory.
constexpr char kComctl32Path[] = "\\comctl32.dll";
// LOAD_LIBRARY_SEARCH_SYSTEM32 (0x800): only the system directory.
constexpr DWORD kSearchSystem32 = 0x800;

// Whether the system knows the search flags: they came with
// SetDefaultDllDirectories, in the same update.
bool g_searchFlagsKnown;

}  // namespace

// ---- Process ----------------------------------------------------------------

void RestrictDllSearch() {
  // Missing before Windows 8 and on unpatched Vista/7: then there is nothing
  // to restrict with, and the DLLs we load ourselves go by full path.
  using SetDirsFn = BOOL(WINAPI*)(DWORD);
  auto set = reinterpret_cast<SetDirsFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(kKernel32), "SetDefaultDllDirectories")));
  if (set) g_searchFlagsKnown = set(kSearchSystem32) != 0;
}

void InitCommonControls() {
  // Never from the program's folder: an installer runs from a download
  // folder, where anyone may have left a comctl32.dll.
  HMODULE dll = nullptr;
  if (g_searchFlagsKnown) dll = LoadLibraryExA(kComctl32Path + 1, nullptr, kSearchSystem32);
  if (!dll) {
    // The flag is unknown here (Vista and 7 refuse it with
    // ERROR_INVALID_PARAMETER; XP may ignore it and search the program's
    // folder, so it is not even tried): name the file in the system
    // directory, and let its own imports be looked for there first.
    char path[MAX_PATH + sizeof(kComctl32Path)];
    UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    lstrcatA(path, kComctl32Path);
    dll = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  if (!dll) return;
  using InitFn = void(WINAPI*)();
  auto init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(dll, "InitCommonControls")));
  if (init) init();
}

const char* CommandLine() { return GetCommandLineA(); }

uint32_t ModuleFileName(char* buf, uint32_t size) {
  // No module handle names the program's own executable.
  return GetModuleFileNameA(nullptr, buf, size);
}

uint16_t UserDefaultLangId() { return GetUserDefaultLangID(); }

void Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

// ---- Files ------------------------------------------------------------------

FileHandle OpenFileForRead(const char* path) {
  return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

uint32_t FileSize(FileHandle file) { return GetFileSize(file, nullptr); }

bool ReadFile(FileHandle file, void* buf, uint32_t count, uint32_t* got) {
  return ::ReadFile(file, buf, count, Dword(got), nullptr);
}

uint32_t SetFilePos(FileHandle file, int32_t distance, SeekOrigin origin) {
  return SetFilePointer(file, distance, nullptr, origin);
}

void CloseFile(FileHandle file) { CloseHandle(file); }

FindHandle FindFirst(const char* pattern, FindData* data) {
  return FindFirstFileA(pattern, reinterpret_cast<WIN32_FIND_DATAA*>(data));
}

bool FindNext(FindHandle find, FindData* data) {
  return FindNextFileA(find, reinterpret_cast<WIN32_FIND_DATAA*>(data));
}

void FindClose(FindHandle find) { ::FindClose(find); }

uint32_t GetAttributes(const char* path) { return GetFileAttributesA(path); }

bool SetAttributes(const char* path, uint32_t attributes) { return SetFileAttributesA(path, attributes); }

bool DeleteFile(const char* path) { return DeleteFileA(path); }

bool CreateDirectory(const char* path) { return CreateDirectoryA(path, nullptr); }

uint32_t TempPath(char* buf, uint32_t size) { return GetTempPathA(size, buf); }

uint32_t WindowsDirectory(char* buf, uint32_t size) { return GetWindowsDirectoryA(buf, size); }

uint32_t SystemDirectory(char* buf, uint32_t size) { return GetSystemDirectoryA(buf, size); }

// ---- Registry ---------------------------------------------------------------

int32_t RegOpenKey(RegKey root, const char* path, uint32_t access, RegKey* key) {
  return RegOpenKeyExA(Key(root), path, 0, access, reinterpret_cast<HKEY*>(key));
}

int32_t RegCreateKey(RegKey root, const char* path, RegKey* key) {
  return RegCreateKeyA(Key(root), path, reinterpret_cast<HKEY*>(key));
}

int32_t RegQueryValue(RegKey key, const char* name, uint32_t* type, void* data, uint32_t* size) {
  return RegQueryValueExA(Key(key), name, nullptr, Dword(type), static_cast<BYTE*>(data), Dword(size));
}

int32_t RegSetValue(RegKey key, const char* name, uint32_t type, const void* data, uint32_t size) {
  return RegSetValueExA(Key(key), name, 0, type, static_cast<const BYTE*>(data), size);
}

int32_t RegDeleteValue(RegKey key, const char* name) { return RegDeleteValueA(Key(key), name); }

int32_t RegDeleteKey(RegKey key, const char* path) { return RegDeleteKeyA(Key(key), path); }

int32_t RegEnumKey(RegKey key, uint32_t index, char* name, uint32_t size) {
  return RegEnumKeyA(Key(key), index, name, size);
}

int32_t RegEnumValue(RegKey key, uint32_t index, char* name, uint32_t* count) {
  return RegEnumValueA(Key(key), index, name, Dword(count), nullptr, nullptr, nullptr, nullptr);
}

int32_t RegCloseKey(RegKey key) { return ::RegCloseKey(Key(key)); }

// ---- Text -------------------------------------------------------------------

char* CharNext(const char* p) { return CharNextA(p); }

char* CharPrev(const char* start, const char* p) { return CharPrevA(start, p); }

int StrLen(const char* s) { return lstrlenA(s); }

char* StrCopy(char* dst, const char* src) { return lstrcpyA(dst, src); }

char* StrCopyN(char* dst, const char* src, int count) { return lstrcpynA(dst, src, count); }

char* StrCat(char* dst, const char* src) { return lstrcatA(dst, src); }

int StrCmpI(const char* a, const char* b) { return lstrcmpiA(a, b); }

int FormatInt(char* buf, const char* format, int32_t value) { return wsprintfA(buf, format, value); }

int FormatPath(char* buf, const char* dir, const char* name) { return wsprintfA(buf, "%s\\%s", dir, name); }

// ---- Memory -----------------------------------------------------------------

void* AllocZeroed(uint32_t size) { return GlobalAlloc(GPTR, size); }

void Free(void* block) { GlobalFree(block); }

// ---- Interface --------------------------------------------------------------

int32_t MessageBox(const char* text, const char* caption, uint32_t style) {
  // Windows answers 0 when it cannot show the box; Wine without a display
  // answers -1. Callers are promised the former.
  int32_t button = MessageBoxA(nullptr, text, caption, style);
  return button < 0 ? 0 : button;
}

}  // namespace plat
