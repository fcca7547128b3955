/* Starts a program with an exact command line and returns its exit code.
 *
 * `wine prog.exe args` rebuilds the command line (it quotes the program path
 * and any argument with a space), so tests that care about the exact bytes
 * the program sees go through this launcher instead.
 *
 * Usage: launch.exe <request file>
 * The request file holds three parts separated by the first two '\n':
 *   mode          "run", or "rename": the program file is renamed to
 *                 <name>.gone after the process is created suspended and
 *                 before it runs, so that it cannot open its own file
 *   application   the program to start, or empty to take it from the
 *                 command line
 *   command line  the rest of the file, byte for byte
 * Exit codes of its own (the program's are passed through): 250 bad usage,
 * 251 request file unreadable, 252 CreateProcess failed, 253 rename failed. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

enum { kRequestMax = 8192 };

static char g_request[kRequestMax + 1];

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: launch.exe <request file>\n");
    return 250;
  }
  FILE* f = fopen(argv[1], "rb");
  if (!f) {
    fprintf(stderr, "launch: cannot open %s\n", argv[1]);
    return 251;
  }
  size_t n = fread(g_request, 1, kRequestMax, f);
  fclose(f);
  g_request[n] = 0;

  char* mode = g_request;
  char* app = strchr(mode, '\n');
  if (!app) return 251;
  *app++ = 0;
  char* cmd = strchr(app, '\n');
  if (!cmd) return 251;
  *cmd++ = 0;
  int rename = strcmp(mode, "rename") == 0;

  STARTUPINFOA si;
  PROCESS_INFORMATION pi;
  memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  DWORD flags = rename ? CREATE_SUSPENDED : 0;
  if (!CreateProcessA(app[0] ? app : NULL, cmd, NULL, NULL, FALSE, flags, NULL, NULL, &si, &pi)) {
    fprintf(stderr, "launch: CreateProcess failed, error %lu\n", GetLastError());
    return 252;
  }
  if (rename) {
    char moved[MAX_PATH + 8];
    snprintf(moved, sizeof moved, "%s.gone", app);
    if (!MoveFileA(app, moved)) {
      fprintf(stderr, "launch: MoveFile failed, error %lu\n", GetLastError());
      TerminateProcess(pi.hProcess, 253);
      return 253;
    }
    ResumeThread(pi.hThread);
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return (int)code;
}
