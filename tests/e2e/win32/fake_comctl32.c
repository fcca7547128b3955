/* A planted comctl32.dll: when any process loads it, it leaves a marker
 * file beside itself naming the process. The tests put it next to an
 * installer to prove the installer never loads a DLL from its own folder. */
#include <windows.h>
#include <string.h>

static void WriteMarker(HINSTANCE self) {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  char* slash = strrchr(path, '\\');
  if (!slash || (size_t)(slash - path) + 32 >= MAX_PATH) return;
  strcpy(slash + 1, "planted_dll_loaded.txt");

  char exe[MAX_PATH];
  DWORD len = GetModuleFileNameA(NULL, exe, MAX_PATH);
  HANDLE h = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD written;
  WriteFile(h, exe, len, &written, NULL);
  WriteFile(h, "\r\n", 2, &written, NULL);
  CloseHandle(h);
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) WriteMarker(self);
  return TRUE;
}

/* The entry points a caller of the real library looks for, so that a
 * program importing them still starts with the fake in place. */
__declspec(dllexport) void WINAPI InitCommonControls(void) {}
__declspec(dllexport) BOOL WINAPI InitCommonControlsEx(const void* init) {
  (void)init;
  return TRUE;
}
