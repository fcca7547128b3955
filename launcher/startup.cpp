#include "launcher/startup.h"

#include "launcher/install_run.h"
#include "launcher/payload_check.h"
#include "payload/loader.h"
#include "text/paths.h"

namespace qorv {

StartupState g_startup;

const char kTextLaunchError[] = "Error launching installer";
const char kTextCorrupted[] =
    "Installer corrupted or incomplete.\r\n\r\n"
    "This could be the result of a failed download or corruption from a virus.\r\n\r\n"
    "If desperate, try the /NCRC command line switch (NOT recommended)";
const char kDefaultCaption[] = "QORV ERROR";

int32_t DefaultButton(uint32_t style) {
  // The buttons of each box type (the low four style bits), in order; 0
  // where a type has fewer than three.
  static constexpr uint8_t kButtons[][3] = {
      {plat::kIdOk},                                   // OK
      {plat::kIdOk, plat::kIdCancel},                  // OK, Cancel
      {plat::kIdAbort, plat::kIdRetry, plat::kIdIgnore},
      {plat::kIdYes, plat::kIdNo, plat::kIdCancel},
      {plat::kIdYes, plat::kIdNo},
      {plat::kIdRetry, plat::kIdCancel},
      {plat::kIdCancel, plat::kIdTryAgain, plat::kIdContinue},
  };
  uint32_t type = style & 0xF;
  uint32_t index = (style >> 8) & 0xF;  // the default-button bits
  if (type >= sizeof(kButtons) / sizeof(kButtons[0])) type = 0;
  if (index >= 3 || kButtons[type][index] == 0) index = 0;
  return kButtons[type][index];
}

int32_t ShowError(const char* text, uint32_t style) {
  // Unattended runs (often as SYSTEM, where nobody could answer) take
  // every box as answered with Enter.
  if (g_startup.silentOption) return DefaultButton(style);
  return plat::MessageBox(text, g_startup.caption, style);
}

// Only a run of /words right after the program name is looked at; /D= takes
// the rest of the line, spaces included, and ends the command line before it.
// /NCRC and /S are whole words, exact and case-sensitive, and stay in it.
void ParseCommandLine() {
  char* line = VariableAt(kVarCmdLine);
  plat::StrCopyN(line, plat::CommandLine(), kTextSize);
  char* p = line;
  char nameEnd = ' ';
  if (*p == '"') {
    nameEnd = '"';
    p = plat::CharNext(p);
  }
  while (*p && *p != nameEnd) p = plat::CharNext(p);
  if (*p) p = plat::CharNext(p);

  for (;;) {
    while (*p == ' ') p = plat::CharNext(p);
    if (*p != '/') return;
    char* slash = p;
    p = plat::CharNext(p);
    if (p[0] == 'N' && p[1] == 'C' && p[2] == 'R' && p[3] == 'C' && (p[4] == ' ' || p[4] == 0)) {
      ++g_startup.noCrcOption;
    }
    if (p[0] == 'S' && (p[1] == ' ' || p[1] == 0)) g_startup.silentOption = 1;
    if (p[0] == 'D' && p[1] == '=') {
      slash[-1] = 0;
      plat::StrCopy(VariableAt(kVarInstallDir), p + 2);
      return;
    }
    while (*p && *p != ' ') p = plat::CharNext(p);
  }
}

uint32_t Startup() {
  // Before anything can load a DLL: never from the program's own folder.
  plat::RestrictDllSearch();
  plat::InitCommonControls();
  ParseCommandLine();
  plat::StrCopy(g_startup.caption, kDefaultCaption);
  char* exeDir = VariableAt(kVarExeDir);
  plat::ModuleFileName(exeDir, kTextSize);
  g_startup.ownFile = plat::OpenFileForRead(exeDir);
  if (g_startup.ownFile == plat::kInvalidFile) {
    g_startup.errorText = kTextLaunchError;
  } else {
    TrimToDirectory(exeDir);
    if (LocatePayload() != 0 || LoadScriptHeader() != 0) {
      g_startup.errorText = kTextCorrupted;
    } else {
      g_startup.exitCode = static_cast<uint32_t>(RunInstallation());
    }
    plat::CloseFile(g_startup.ownFile);
  }
  if (g_startup.errorText) {
    ShowError(g_startup.errorText, plat::kMbIconError);
    // Not 0: that would tell every caller a broken installer succeeded.
    g_startup.exitCode = kExitCannotStart;
  }
  return g_startup.exitCode;
}

}  // namespace qorv
