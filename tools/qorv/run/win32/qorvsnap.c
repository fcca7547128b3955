/* The Windows side of `qorv run --wine`, run in the prefix of one run.
 *
 *   qorvsnap.exe snap <apply file or -> <out file>
 *     applies the records of the apply file (the run's starting state),
 *     then writes the registry (HKCU and HKLM) and drive C: to the out file:
 *       R <root>\n                                        a root begins
 *       K <path length>\n<key path below the root>\n      a key
 *       V <type> <name length> <data length>\n<name><data>\n   its values
 *       F <attributes, hex> <path length>\n<path>\n       a file or directory
 *       E\n                                               the end
 *     Names and paths are UTF-8; data is as stored (strings in UTF-16LE).
 *     Keys that cannot be opened for reading are left out.
 *   qorvsnap.exe answer <answers file> <out file>
 *     waits for message boxes of other processes and answers each with the
 *     next button id of the answers file ("6 7 default": the ids, then
 *     "default" to answer the rest with their default button), writing
 *       B <id> <title length> <text length>\n<title><text>\n
 *     per box (U instead of B: no answer left, the box stays). Runs until
 *     it is stopped.
 *
 * Apply records (paths UTF-8, data as it is to be stored):
 *   K <root> <path length>\n<path>\n                      create a key
 *   V <root> <type> <path length> <name length> <data length>\n<path><name><data>\n
 *   D <path length>\n<path>\n                             create a directory and its parents
 *   F <path length> <data length>\n<path><data>\n         write a file
 *   A <attributes, hex> <path length>\n<path>\n           set attributes
 * Exit codes: 0 done, 2 a file cannot be read or written, 3 a bad record,
 * 4 applying failed, 250 bad usage. Built with -municode. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/* Words read with %Ns: the buffers hold N characters and the NUL, and the
 * formats spell N from the same name. */
#define SPELL(n) #n
#define WIDTH(n) SPELL(n)
#define ROOT_CHARS 15
#define WORD_CHARS 31

static FILE* g_out;

static char* Utf8(const wchar_t* w, int wlen, int* len) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, wlen, NULL, 0, NULL, NULL);
  char* s = (char*)malloc((size_t)n + 1);
  WideCharToMultiByte(CP_UTF8, 0, w, wlen, s, n, NULL, NULL);
  s[n] = 0;
  *len = n;
  return s;
}

static wchar_t* Wide(const char* s, int len) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s, len, NULL, 0);
  wchar_t* w = (wchar_t*)malloc(((size_t)n + 1) * sizeof(wchar_t));
  MultiByteToWideChar(CP_UTF8, 0, s, len, w, n);
  w[n] = 0;
  return w;
}

static void DumpKey(HKEY key, const wchar_t* path) {
  int plen;
  char* p = Utf8(path, (int)wcslen(path), &plen);
  fprintf(g_out, "K %d\n%s\n", plen, p);
  free(p);
  DWORD subkeys, maxSub, values, maxName, maxData;
  if (RegQueryInfoKeyW(key, NULL, NULL, NULL, &subkeys, &maxSub, NULL, &values, &maxName, &maxData, NULL,
                       NULL) != ERROR_SUCCESS)
    return;
  wchar_t* name = (wchar_t*)malloc((maxName + 2) * sizeof(wchar_t));
  BYTE* data = (BYTE*)malloc(maxData + 2);
  for (DWORD i = 0; i < values; ++i) {
    DWORD nameLen = maxName + 1, type = 0, dataLen = maxData + 1;
    if (RegEnumValueW(key, i, name, &nameLen, NULL, &type, data, &dataLen) != ERROR_SUCCESS) continue;
    int nlen;
    char* n = Utf8(name, (int)nameLen, &nlen);
    fprintf(g_out, "V %lu %d %lu\n", type, nlen, dataLen);
    fwrite(n, 1, (size_t)nlen, g_out);
    fwrite(data, 1, dataLen, g_out);
    fputc('\n', g_out);
    free(n);
  }
  free(data);
  free(name);
  wchar_t* sub = (wchar_t*)malloc((maxSub + 2) * sizeof(wchar_t));
  for (DWORD i = 0; i < subkeys; ++i) {
    DWORD subLen = maxSub + 1;
    if (RegEnumKeyExW(key, i, sub, &subLen, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) continue;
    size_t len = wcslen(path) + subLen + 2;
    wchar_t* child = (wchar_t*)malloc(len * sizeof(wchar_t));
    if (path[0])
      swprintf(child, len, L"%ls\\%ls", path, sub);
    else
      swprintf(child, len, L"%ls", sub);
    HKEY h;
    if (RegOpenKeyExW(key, sub, 0, KEY_READ, &h) == ERROR_SUCCESS) {
      DumpKey(h, child);
      RegCloseKey(h);
    }
    free(child);
  }
  free(sub);
}

static void DumpDir(const wchar_t* dir) {
  size_t len = wcslen(dir) + 3;
  wchar_t* pattern = (wchar_t*)malloc(len * sizeof(wchar_t));
  swprintf(pattern, len, L"%ls\\*", dir);
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(pattern, &fd);
  free(pattern);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    if (!wcscmp(fd.cFileName, L".") || !wcscmp(fd.cFileName, L"..")) continue;
    size_t clen = wcslen(dir) + wcslen(fd.cFileName) + 2;
    wchar_t* child = (wchar_t*)malloc(clen * sizeof(wchar_t));
    swprintf(child, clen, L"%ls\\%ls", dir, fd.cFileName);
    int plen;
    char* p = Utf8(child, (int)wcslen(child), &plen);
    fprintf(g_out, "F %lx %d\n%s\n", fd.dwFileAttributes, plen, p);
    free(p);
    if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      DumpDir(child);
    free(child);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
}

static HKEY RootOf(const char* name) {
  if (!strcmp(name, "HKCU")) return HKEY_CURRENT_USER;
  if (!strcmp(name, "HKLM")) return HKEY_LOCAL_MACHINE;
  if (!strcmp(name, "HKCR")) return HKEY_CLASSES_ROOT;
  if (!strcmp(name, "HKU")) return HKEY_USERS;
  return NULL;
}

static void MakeDirs(wchar_t* path) {
  for (wchar_t* p = path + 3; *p; ++p) {
    if (*p == L'\\') {
      *p = 0;
      CreateDirectoryW(path, NULL);
      *p = L'\\';
    }
  }
  CreateDirectoryW(path, NULL);
}

/* Reads one header line and the bytes after it. */
static char* g_in;
static size_t g_inLen, g_pos;

static int Header(char* line, size_t size) {
  size_t i = 0;
  while (g_pos < g_inLen && g_in[g_pos] != '\n' && i + 1 < size) line[i++] = g_in[g_pos++];
  line[i] = 0;
  if (g_pos >= g_inLen || g_in[g_pos] != '\n') return 0;
  ++g_pos;
  return 1;
}

static const char* Take(size_t n) {
  if (g_pos + n + 1 > g_inLen || g_in[g_pos + n] != '\n') return NULL;
  const char* p = g_in + g_pos;
  g_pos += n + 1;
  return p;
}

static int Apply(const char* file) {
  FILE* f = _wfopen(Wide(file, -1), L"rb");
  if (!f) return 2;
  fseek(f, 0, SEEK_END);
  g_inLen = (size_t)ftell(f);
  fseek(f, 0, SEEK_SET);
  g_in = (char*)malloc(g_inLen + 1);
  if (fread(g_in, 1, g_inLen, f) != g_inLen) return 2;
  fclose(f);
  g_pos = 0;
  char line[256], root[ROOT_CHARS + 1];
  while (g_pos < g_inLen) {
    if (!Header(line, sizeof line)) return 3;
    unsigned long type, attr;
    unsigned long plen, nlen, dlen; /* msvcrt knows no %zu */
    const char* p;
    if (line[0] == 'K' && sscanf(line, "K %" WIDTH(ROOT_CHARS) "s %lu", root, &plen) == 2 && (p = Take(plen))) {
      HKEY h;
      wchar_t* path = Wide(p, (int)plen);
      if (!RootOf(root) || RegCreateKeyExW(RootOf(root), path, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &h, NULL)) return 4;
      RegCloseKey(h);
    } else if (line[0] == 'V' && sscanf(line, "V %" WIDTH(ROOT_CHARS) "s %lu %lu %lu %lu", root, &type, &plen, &nlen, &dlen) == 5 &&
               (p = Take(plen + nlen + dlen))) {
      HKEY h;
      wchar_t* path = Wide(p, (int)plen);
      wchar_t* name = Wide(p + plen, (int)nlen);
      if (!RootOf(root) || RegCreateKeyExW(RootOf(root), path, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &h, NULL)) return 4;
      if (RegSetValueExW(h, name, 0, type, (const BYTE*)(p + plen + nlen), (DWORD)dlen)) return 4;
      RegCloseKey(h);
    } else if (line[0] == 'D' && sscanf(line, "D %lu", &plen) == 1 && (p = Take(plen))) {
      MakeDirs(Wide(p, (int)plen));
    } else if (line[0] == 'F' && sscanf(line, "F %lu %lu", &plen, &dlen) == 2 && (p = Take(plen + dlen))) {
      wchar_t* path = Wide(p, (int)plen);
      FILE* o = _wfopen(path, L"wb");
      if (!o) return 4;
      fwrite(p + plen, 1, dlen, o);
      fclose(o);
    } else if (line[0] == 'A' && sscanf(line, "A %lx %lu", &attr, &plen) == 2 && (p = Take(plen))) {
      if (!SetFileAttributesW(Wide(p, (int)plen), attr)) return 4;
    } else {
      return 3;
    }
  }
  return 0;
}

static int Snap(const wchar_t* applyFile, const wchar_t* outFile) {
  if (wcscmp(applyFile, L"-")) {
    int len;
    char* a = Utf8(applyFile, (int)wcslen(applyFile), &len);
    int r = Apply(a);
    if (r) return r;
  }
  g_out = _wfopen(outFile, L"wb");
  if (!g_out) return 2;
  static const char* kRoots[] = {"HKCU", "HKLM"};
  for (int i = 0; i < 2; ++i) {
    fprintf(g_out, "R %s\n", kRoots[i]);
    DumpKey(RootOf(kRoots[i]), L"");
  }
  DumpDir(L"C:");
  fprintf(g_out, "E\n");
  return fclose(g_out) ? 2 : 0;
}

/* ---- answering boxes ---- */

static HWND g_found;

static BOOL CALLBACK FindBox(HWND hwnd, LPARAM lp) {
  (void)lp;
  wchar_t cls[32];
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == GetCurrentProcessId() || !IsWindowVisible(hwnd)) return TRUE;
  if (!GetClassNameW(hwnd, cls, ARRAYSIZE(cls)) || wcscmp(cls, L"#32770")) return TRUE;
  g_found = hwnd;
  return FALSE;
}

/* The box's default button: the push button drawn as the default one (the
 * dialog itself does not say, DM_GETDEFID answers nothing); else the first
 * button. */
static int g_defaultId, g_firstId;

static BOOL CALLBACK FindDefault(HWND child, LPARAM lp) {
  (void)lp;
  wchar_t cls[32];
  if (!GetClassNameW(child, cls, ARRAYSIZE(cls)) || _wcsicmp(cls, L"Button")) return TRUE;
  int id = GetDlgCtrlID(child);
  if (!g_firstId) g_firstId = id;
  if ((GetWindowLongW(child, GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON && !g_defaultId) g_defaultId = id;
  return TRUE;
}

static int DefaultId(HWND box) {
  g_defaultId = g_firstId = 0;
  EnumChildWindows(box, FindDefault, 0);
  return g_defaultId ? g_defaultId : g_firstId ? g_firstId : IDOK;
}

static void WriteBox(char kind, int id, HWND box) {
  wchar_t title[1100], text[2100];
  int tl = GetWindowTextW(box, title, ARRAYSIZE(title));
  int xl = GetDlgItemTextW(box, 0xFFFF, text, ARRAYSIZE(text));
  int a, b;
  char* t = Utf8(title, tl, &a);
  char* x = Utf8(text, xl, &b);
  fprintf(g_out, "%c %d %d %d\n", kind, id, a, b);
  fwrite(t, 1, (size_t)a, g_out);
  fwrite(x, 1, (size_t)b, g_out);
  fputc('\n', g_out);
  fflush(g_out);
}

static int Answer(const wchar_t* answersFile, const wchar_t* outFile) {
  FILE* f = _wfopen(answersFile, L"rb");
  if (!f) return 2;
  int answers[256], count = 0, useDefault = 0;
  char word[WORD_CHARS + 1];
  while (fscanf(f, "%" WIDTH(WORD_CHARS) "s", word) == 1) {
    if (!strcmp(word, "default"))
      useDefault = 1;
    else if (count < (int)ARRAYSIZE(answers))
      answers[count++] = atoi(word);
  }
  fclose(f);
  g_out = _wfopen(outFile, L"wb");
  if (!g_out) return 2;
  int next = 0;
  HWND last = NULL;
  for (;;) {
    g_found = NULL;
    EnumWindows(FindBox, 0);
    HWND box = g_found;
    if (!box || box == last) {
      if (last && !IsWindow(last)) last = NULL;
      Sleep(20);
      continue;
    }
    int id = -1;
    if (next < count) {
      id = answers[next++];
    } else if (useDefault) {
      id = DefaultId(box);
    }
    if (id < 0) {
      WriteBox('U', 0, box);
      last = box;
      continue;
    }
    WriteBox('B', id, box);
    HWND button = GetDlgItem(box, id);
    if (button)
      SendMessageW(button, BM_CLICK, 0, 0);
    else
      PostMessageW(box, WM_COMMAND, (WPARAM)id, 0);
    last = box;
  }
}

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && !wcscmp(argv[1], L"snap")) return Snap(argv[2], argv[3]);
  if (argc == 4 && !wcscmp(argv[1], L"answer")) return Answer(argv[2], argv[3]);
  return 250;
}
