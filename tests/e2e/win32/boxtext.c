/* Reads what an open message box says: finds the top-level window with the
 * given title and writes its controls to a file, one record per control:
 *   <control id>|<class name>|<text length>\n<text bytes>\n
 * The box's message is the static control with id 65535; the buttons are
 * the "Button" controls. Usage: boxtext.exe <title> <out file>
 * Exit code 0 when written, 1 when no such window, 2 when the file fails. */
#include <windows.h>
#include <stdio.h>

static FILE* g_out;

static BOOL CALLBACK WriteControl(HWND child, LPARAM unused) {
  (void)unused;
  char cls[64];
  static char text[4096];
  if (!GetClassNameA(child, cls, sizeof cls)) cls[0] = 0;
  int n = (int)SendMessageA(child, WM_GETTEXT, sizeof text, (LPARAM)text);
  if (n < 0) n = 0;
  fprintf(g_out, "%d|%s|%d\n", GetDlgCtrlID(child), cls, n);
  fwrite(text, 1, (size_t)n, g_out);
  fputc('\n', g_out);
  return TRUE;
}

int main(int argc, char** argv) {
  if (argc != 3) return 250;
  HWND box = FindWindowA(NULL, argv[1]);
  if (!box) return 1;
  g_out = fopen(argv[2], "wb");
  if (!g_out) return 2;
  EnumChildWindows(box, WriteControl, 0);
  fclose(g_out);
  return 0;
}
