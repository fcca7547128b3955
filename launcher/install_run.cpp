// The installation run: settles the installation directory and the
// language before the first instruction, then runs every section.
#include "launcher/install_run.h"

#include "interp/interaction.h"
#include "interp/run.h"
#include "payload/language.h"
#include "payload/loader.h"
#include "platform/platform.h"
#include "text/folders.h"
#include "text/numbers.h"
#include "text/paths.h"
#include "text/variables.h"

namespace qorv {

namespace {

// The directory named by the registry value the script gives. The value may
// be a quoted program path with arguments, or the path of the uninstaller
// itself, so it is unquoted and a trailing program name is dropped. Left
// unchanged when the value is missing.
void InstallDirFromRegistry(const ScriptHeader* h, char* installDir) {
  char* text = ExpandScratch();
  ReadRegistryString(plat::RootKey(h->dirKeyRoot), StringAt(h->dirKeyName),
                     StringAt(h->dirValueName), text);
  if (!*text) return;
  if (*text == '"') {
    text = plat::CharNext(text);
    char* end = text;
    while (*end && *end != '"') end = plat::CharNext(end);
    *end = 0;
  }
  int len = plat::StrLen(text);
  if (len > 4 && plat::StrCmpI(text + len - 4, ".exe") == 0) {
    uint32_t attributes = plat::GetAttributes(text);
    if (attributes == plat::kInvalidAttributes || !(attributes & plat::kAttrDirectory)) {
      char* backslash = FindLastBackslash(text);
      if (backslash) *backslash = 0;
    }
  }
  plat::StrCopy(installDir, text);
}

}  // namespace

int32_t RunInstallation() {
  const ScriptHeader* h = g_script.header;
  g_interp.sectionCount = h->sectionCount;
  g_interaction.windowFlag = h->optionByte & kOptionWindowFlag;

  char* installDir = VariableAt(kVarInstallDir);
  const bool noRoot = NoRootOption();
  if (!IsValidInstallPath(installDir, noRoot) && h->dirKeyName >= 0) {
    InstallDirFromRegistry(h, installDir);
  }
  if (!IsValidInstallPath(installDir, noRoot)) ExpandStringAt(installDir, h->defaultDir);

  g_language.count = h->languageTableCount;
  g_language.first = g_script.stringArea + h->languageTablesOffset;
  g_language.current = g_language.first;

  FormatNumber(VariableAt(kVarLanguage), plat::UserDefaultLangId());
  SelectLanguage();

  return RunSections() != 0 ? 1 : 0;
}

}  // namespace qorv
