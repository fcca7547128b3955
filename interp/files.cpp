// File-system instructions. None stops the script: failures only add to
// ErrorFlag, for a later OP_IF_ERROR to test.
#include "interp/interaction.h"
#include "interp/opcodes.h"
#include "interp/run.h"
#include "payload/script_header.h"
#include "platform/platform.h"
#include "text/paths.h"
#include "text/variables.h"

namespace qorv {

int32_t OpSetAttributes(const int32_t* p) {
  if (!plat::SetAttributes(ExpandParam(0, W0), static_cast<uint32_t>(p[1]))) ++g_interp.errorFlag;
  return 0;
}

// The output directory is recorded before, and whether or not, the
// directories can be made; a failure to create goes unreported.
int32_t OpCreateDir(const int32_t* p) {
  char* dir = ExpandParam(0, W1);
  DetailSinkSlot(p[1] ? kSlotOutputDir : kSlotCreatedDir, dir);
  if (p[1]) plat::StrCopy(VariableAt(kVarOutputDir), dir);
  CreateDirectoryPath(dir);
  return 0;
}

// A search, so wildcards work and a matching directory counts.
int32_t OpIfFileExists(const int32_t* p) {
  return FileExists(ExpandParam(0, W0)) ? p[1] : p[2];
}

int32_t OpDeleteFiles(const int32_t*) {
  char* path = ExpandParam(0, W1);  // the pattern, then each match's path
  char* dir = WorkBuffer(W0);
  plat::StrCopy(dir, path);
  // Without a backslash the search looked in the current directory (of the
  // named drive, for C:*.tmp): matches are addressed as "name" or "C:name",
  // never as "\name", which would be a file in the root the search never saw.
  // (The second byte of a double-byte character is never ':'.)
  char* slash = FindLastBackslash(dir);
  bool inCurrentDir = !slash;
  if (slash) {
    *slash = 0;
  } else {
    dir[dir[0] && dir[1] == ':' ? 2 : 0] = 0;
  }
  plat::FindData match;
  plat::FindHandle search = plat::FindFirst(path, &match);
  if (search == plat::kInvalidFind) return 0;
  do {
    if (match.attributes & plat::kAttrDirectory) continue;  // also . and ..; no recursion
    if (inCurrentDir) {
      plat::StrCat(plat::StrCopy(path, dir), match.name);
    } else {
      plat::FormatPath(path, dir, match.name);
    }
    if (match.attributes & plat::kAttrReadOnly) {
      plat::SetAttributes(path, match.attributes ^ plat::kAttrReadOnly);
    }
    if (plat::DeleteFile(path)) {
      DetailSinkSlot(kSlotDeletedFile, path);
    } else {
      ++g_interp.errorFlag;
    }
  } while (plat::FindNext(search, &match));
  plat::FindClose(search);
  return 0;
}

}  // namespace qorv
