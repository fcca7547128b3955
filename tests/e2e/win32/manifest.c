/* Reads a program's manifest the way the system does, for the tests of the
 * installer's manifest:
 *   manifest.exe <program> <output file>
 * writes, one item a line:
 *   resource <bytes>            the RT_MANIFEST id 1 resource's size
 *   <the resource's text>       then a line "--"
 *   runlevel <n> uiaccess <n>   from an activation context made of it
 *                               (1 asInvoker, 2 highestAvailable,
 *                               3 requireAdministrator)
 *   os {guid}                   each supportedOS entry
 *   dpiAware <text>
 *   assembly <identity>         each assembly the context holds
 * Exit code 0 when everything could be read, else the step that failed. */
#include <windows.h>
#include <stdio.h>

static void Guid(FILE* out, const GUID* g) {
  fprintf(out, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g->Data1, g->Data2,
          g->Data3, g->Data4[0], g->Data4[1], g->Data4[2], g->Data4[3], g->Data4[4], g->Data4[5],
          g->Data4[6], g->Data4[7]);
}

int main(int argc, char** argv) {
  if (argc != 3) return 10;
  FILE* out = fopen(argv[2], "wb");
  if (!out) return 11;

  HMODULE file = LoadLibraryExA(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
  if (!file) return 1;
  HRSRC res = FindResourceA(file, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  if (!res) return 2;
  DWORD size = SizeofResource(file, res);
  const char* text = (const char*)LockResource(LoadResource(file, res));
  if (!text) return 3;
  fprintf(out, "resource %lu\n", size);
  fwrite(text, 1, size, out);
  fprintf(out, "\n--\n");

  ACTCTXA ctx = {sizeof(ctx)};
  ctx.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  ctx.lpSource = argv[1];
  ctx.lpResourceName = MAKEINTRESOURCEA(1);
  HANDLE actctx = CreateActCtxA(&ctx);
  if (actctx == INVALID_HANDLE_VALUE) return 4;

  struct {
    DWORD flags, runLevel, uiAccess;
  } level;
  SIZE_T got = 0;
  if (!QueryActCtxW(0, actctx, NULL, RunlevelInformationInActivationContext, &level,
                    sizeof(level), &got))
    return 5;
  fprintf(out, "runlevel %lu uiaccess %lu\n", level.runLevel, level.uiAccess);

  /* A count, then elements of a GUID and a type; newer layouts add a
   * 64-bit version to each element, which moves the first to offset 8. */
  BYTE compat[1024];
  if (!QueryActCtxW(0, actctx, NULL, CompatibilityInformationInActivationContext, compat,
                    sizeof(compat), &got))
    return 6;
  DWORD count = *(DWORD*)compat;
  SIZE_T first = 4, stride = 20;
  if (count && got == 8 + count * 32) first = 8, stride = 32;
  for (DWORD i = 0; i < count; ++i) {
    const BYTE* e = compat + first + i * stride;
    if (*(const DWORD*)(e + 16) != 1) continue; /* 1: an operating system entry */
    fprintf(out, "os ");
    Guid(out, (const GUID*)e);
    fprintf(out, "\n");
  }

  WCHAR value[64];
  if (!QueryActCtxSettingsW(0, actctx, NULL, L"dpiAware", value, 64, &got)) return 7;
  fprintf(out, "dpiAware %ls\n", value);

  BYTE info[4096];
  for (DWORD index = 1; index < 8; ++index) {
    if (!QueryActCtxW(0, actctx, &index, AssemblyDetailedInformationInActivationContext, info,
                      sizeof(info), &got))
      break;
    const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION* a =
        (const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*)info;
    fprintf(out, "assembly %ls\n", a->lpAssemblyEncodedAssemblyIdentity);
  }
  ReleaseActCtx(actctx);
  fclose(out);
  return 0;
}
