/* Dumps a registry key and everything below it exactly as stored, read
 * with the wide API so that no conversion touches the data.
 * Usage: regdump.exe <root> <subkey> <out file>; root is HKCU, HKLM, HKCR
 * or HKU. One record per key, then one per value of that key:
 *   K <path length>\n<path relative to the dumped key, UTF-8>\n
 *   V <type> <name length> <data length>\n<name, UTF-8><data bytes>\n
 * Exit code 0 when written, 1 when the key does not exist, 2 when the file
 * fails, 3 when reading fails, 250 bad usage. Built with -municode. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

static FILE* g_out;

static char* Utf8(const wchar_t* w, int wlen, int* len) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, wlen, NULL, 0, NULL, NULL);
  char* s = (char*)malloc((size_t)n + 1);
  WideCharToMultiByte(CP_UTF8, 0, w, wlen, s, n, NULL, NULL);
  s[n] = 0;
  *len = n;
  return s;
}

static int DumpKey(HKEY key, const wchar_t* path) {
  int plen;
  char* p = Utf8(path, (int)wcslen(path), &plen);
  fprintf(g_out, "K %d\n%s\n", plen, p);
  free(p);

  DWORD subkeys, maxSub, values, maxName, maxData;
  if (RegQueryInfoKeyW(key, NULL, NULL, NULL, &subkeys, &maxSub, NULL, &values, &maxName,
                       &maxData, NULL, NULL) != ERROR_SUCCESS)
    return 3;
  wchar_t* name = (wchar_t*)malloc((maxName + 2) * sizeof(wchar_t));
  BYTE* data = (BYTE*)malloc(maxData + 2);
  for (DWORD i = 0; i < values; ++i) {
    DWORD nameLen = maxName + 1, type = 0, dataLen = maxData + 1;
    if (RegEnumValueW(key, i, name, &nameLen, NULL, &type, data, &dataLen) != ERROR_SUCCESS)
      return 3;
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
    if (RegEnumKeyExW(key, i, sub, &subLen, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) return 3;
    size_t len = wcslen(path) + subLen + 2;
    wchar_t* child = (wchar_t*)malloc(len * sizeof(wchar_t));
    if (path[0])
      swprintf(child, len, L"%ls\\%ls", path, sub);
    else
      swprintf(child, len, L"%ls", sub);
    HKEY h;
    if (RegOpenKeyExW(key, sub, 0, KEY_READ, &h) != ERROR_SUCCESS) return 3;
    int r = DumpKey(h, child);
    RegCloseKey(h);
    free(child);
    if (r) return r;
  }
  free(sub);
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 250;
  HKEY root;
  if (!_wcsicmp(argv[1], L"HKCU")) root = HKEY_CURRENT_USER;
  else if (!_wcsicmp(argv[1], L"HKLM")) root = HKEY_LOCAL_MACHINE;
  else if (!_wcsicmp(argv[1], L"HKCR")) root = HKEY_CLASSES_ROOT;
  else if (!_wcsicmp(argv[1], L"HKU")) root = HKEY_USERS;
  else return 250;
  HKEY key;
  if (RegOpenKeyExW(root, argv[2], 0, KEY_READ, &key) != ERROR_SUCCESS) return 1;
  g_out = _wfopen(argv[3], L"wb");
  if (!g_out) return 2;
  int r = DumpKey(key, L"");
  RegCloseKey(key);
  if (fclose(g_out) != 0 && r == 0) r = 2;
  return r;
}
