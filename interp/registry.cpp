// Registry instructions: delete a value or a key tree, write, read and
// enumerate. Each handler opens its key, does one thing and closes the key
// again before it returns; failures only count in ErrorFlag.
#include "interp/opcodes.h"
#include "interp/run.h"
#include "payload/loader.h"
#include "platform/platform.h"
#include "text/numbers.h"
#include "text/variables.h"

namespace qorv {
namespace {

// Subkey names during a tree deletion; one buffer per level of recursion.
constexpr uint32_t kSubkeyNameSize = 261;
// Longest name OP_REG_ENUM asks for, so that position 1023 always stays NUL.
constexpr uint32_t kEnumNameSize = kTextSize - 1;
constexpr int32_t kTreeSelector = -1;

// 0 when the key is deleted; otherwise the open error, 1 for a subkey found
// with onlyIfNoSubkeys set, or the error of the final deletion.
int32_t DeleteKeyTree(plat::RegKey root, const char* path, bool onlyIfNoSubkeys) {
  plat::RegKey key;
  int32_t r = plat::RegOpenKey(root, path, plat::kKeyAllAccess, &key);
  if (r != plat::kErrorSuccess) return r;
  char name[kSubkeyNameSize];
  // Always index 0: each deletion moves the next subkey there. Stop at the
  // first one that cannot go, or this would ask for it forever.
  while (plat::RegEnumKey(key, 0, name, kSubkeyNameSize) == plat::kErrorSuccess) {
    if (onlyIfNoSubkeys) {
      plat::RegCloseKey(key);
      return 1;
    }
    if (DeleteKeyTree(key, name, false) != 0) break;
  }
  plat::RegCloseKey(key);
  return plat::RegDeleteKey(root, path);
}

}  // namespace

int32_t OpRegDelete(const int32_t* p) {
  ++g_interp.errorFlag;
  const char* path = ExpandParam(1, W3);
  plat::RegKey root = plat::RootKey(p[0]);
  if (p[2] == kTreeSelector) {
    // An empty path would take the root itself: every key under it would go
    // before the final deletion failed. No script means that.
    if (*path && DeleteKeyTree(root, path, p[3] != 0) == 0) --g_interp.errorFlag;
    return 0;
  }
  plat::RegKey key;
  if (plat::RegOpenKey(root, path, plat::kKeyAllAccess, &key) != plat::kErrorSuccess) return 0;
  if (plat::RegDeleteValue(key, ExpandParam(2, W0)) == plat::kErrorSuccess) --g_interp.errorFlag;
  plat::RegCloseKey(key);
  return 0;
}

int32_t OpRegWrite(const int32_t* p) {
  ++g_interp.errorFlag;
  const char* name = ExpandParam(2, W1);
  const char* path = ExpandParam(1, W3);
  plat::RegKey key;
  if (plat::RegCreateKey(plat::RootKey(p[0]), path, &key) != plat::kErrorSuccess) return 0;
  int32_t kind = p[4];
  const void* data = WorkBuffer(W2);
  // Stays negative, or becomes kDataBlockUnreadable: nothing to write.
  int32_t size = -1;
  uint32_t type = plat::kRegBinary;
  int32_t number;
  if (kind <= 1) {
    size = plat::StrLen(ExpandParam(3, W2)) + 1;
    type = kind == 1 ? plat::kRegSz : plat::kRegExpandSz;
  } else if (kind == 2) {
    number = ParamNumber(3);
    data = &number;
    size = sizeof number;
    type = plat::kRegDword;
  } else if (kind == 3 && p[3] >= 0) {
    // A negative offset would read wherever the file happens to stand.
    size = ReadDataBlock(p[3], WorkBuffer(W2), kTextSize);
  }
  if (size >= 0 &&
      plat::RegSetValue(key, name, type, data, static_cast<uint32_t>(size)) == plat::kErrorSuccess) {
    --g_interp.errorFlag;
  }
  plat::RegCloseKey(key);
  return 0;
}

int32_t OpRegRead(const int32_t* p) {
  char* result = ParamVariable(p[0]);
  if (!result) return ReportInvalidInstruction();
  const char* path = ExpandParam(2, W0);
  const char* name = ExpandParam(3, W1);
  // All four bytes: a DWORD value stored shorter than 4 bytes must not pick
  // up what the variable held before.
  __builtin_memset(result, 0, sizeof(int32_t));
  plat::RegKey key;
  if (plat::RegOpenKey(plat::RootKey(p[1]), path, plat::kKeyRead, &key) != plat::kErrorSuccess) {
    ++g_interp.errorFlag;
    return 0;
  }
  uint32_t type;
  uint32_t size = kTextSize;
  bool wantDword = p[4] != 0;
  bool ok = false;
  if (plat::RegQueryValue(key, name, &type, result, &size) == plat::kErrorSuccess) {
    if (type == plat::kRegDword) {
      FormatNumber(result, LoadI32(result));
      ok = wantDword;
    } else if (type == plat::kRegSz || type == plat::kRegExpandSz) {
      // Stored texts need not end in a NUL; keep the variable terminated.
      result[size < kTextSize ? size : kTextSize - 1] = 0;
      ok = !wantDword;
    } else {
      *result = 0;
    }
  } else {
    *result = 0;
  }
  if (!ok) ++g_interp.errorFlag;
  plat::RegCloseKey(key);
  return 0;
}

int32_t OpRegEnum(const int32_t* p) {
  char* result = ParamVariable(p[0]);
  if (!result) return ReportInvalidInstruction();
  uint32_t index = static_cast<uint32_t>(ParamNumber(3));
  const char* path = ExpandParam(2, W1);
  *result = 0;
  plat::RegKey key;
  if (plat::RegOpenKey(plat::RootKey(p[1]), path, plat::kKeyAllAccess, &key) !=
      plat::kErrorSuccess) {
    ++g_interp.errorFlag;
    return 0;
  }
  int32_t r;
  if (p[4] != 0) {
    r = plat::RegEnumKey(key, index, result, kEnumNameSize);
  } else {
    uint32_t count = kEnumNameSize;
    r = plat::RegEnumValue(key, index, result, &count);
  }
  // Past the end, or a name too long for the buffer: the empty text, never
  // a part of a name.
  if (r != plat::kErrorSuccess) *result = 0;
  result[kEnumNameSize] = 0;
  plat::RegCloseKey(key);
  return 0;
}

}  // namespace qorv
