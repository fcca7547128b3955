/* Reads what an open message box says: finds the top-level window with the
 * given title and writes it and its controls to a file, one record each:
 *   <control id>|<class name>|<text length>\n<text>\n
 * The box itself comes first (id 0, its title as text); the message is the
 * static control with id 65535; the buttons are the "Button" controls.
 * Wide calls throughout and UTF-8 out, so that no code page stands between
 * the box and the test. Usage: boxtext.exe <title> <out file>
 * Exit code 0 when written, 1 when no such window, 2 when the file fails.
 * Built with -municode. */
#include <windows.h>
#include <stdio.h>

static FILE* g_out;

static void WriteRecord(int id, HWND window) {
  wchar_t cls[64];
  static wchar_t text[4096];
  static char utf8[3 * 4096];
  if (!GetClassNameW(window, cls, 64)) cls[0] = 0;
  int n = (int)SendMessageW(window, WM_GETTEXT, 4096, (LPARAM)text);
  int len = n > 0 ? WideCharToMultiByte(CP_UTF8, 0, text, n, utf8, sizeof utf8, NULL, NULL) : 0;
  char clsUtf8[192];
  WideCharToMultiByte(CP_UTF8, 0, cls, -1, clsUtf8, sizeof clsUtf8, NULL, NULL);
  fprintf(g_out, "%d|%s|%d\n", id, clsUtf8, len);
  fwrite(utf8, 1, (size_t)len, g_out);
  fputc('\n', g_out);
}

static BOOL CALLBACK WriteControl(HWND child, LPARAM unused) {
  (void)unused;
  WriteRecord(GetDlgCtrlID(child), child);
  return TRUE;
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 250;
  HWND box = FindWindowW(NULL, argv[1]);
  if (!box) return 1;
  g_out = _wfopen(argv[2], L"wb");
  if (!g_out) return 2;
  WriteRecord(0, box);
  EnumChildWindows(box, WriteControl, 0);
  return fclose(g_out) == 0 ? 0 : 2;
}
