/* Shows one message box and returns the button pressed as its exit code
 * (0 when no box could be shown). The harness's own check that boxes can be
 * found, photographed and answered on the test display.
 * Usage: msgbox.exe <title> <text> */
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 3) return 250;
  int r = MessageBoxA(NULL, argv[2], argv[1], MB_YESNO | MB_ICONQUESTION);
  return r < 0 ? 255 : r;
}
