/* Writes the command line it was started with, byte for byte, to the file
 * named by the environment variable QORV_CMDLINE_OUT. The harness's check
 * that the launcher hands a program exactly the command line asked for. */
#include <windows.h>
#include <string.h>

int main(void) {
  char path[MAX_PATH];
  if (!GetEnvironmentVariableA("QORV_CMDLINE_OUT", path, MAX_PATH)) return 2;
  HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE) return 3;
  const char* line = GetCommandLineA();
  DWORD written;
  WriteFile(h, line, (DWORD)strlen(line), &written, NULL);
  CloseHandle(h);
  return 0;
}
