/* The control for the DLL-planting test: loads comctl32 the unsafe way, by
 * bare name, which searches the program's own folder first. If the planted
 * fake beside it does not leave its marker, a clean result for the installer
 * would prove nothing. Exit code 0 when the library loaded, 1 when not. */
#include <windows.h>

int main(void) {
  HMODULE m = LoadLibraryA("comctl32.dll");
  if (!m) return 1;
  FARPROC init = GetProcAddress(m, "InitCommonControls");
  if (init) ((void (WINAPI*)(void))init)();
  return 0;
}
