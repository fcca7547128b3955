#include "launcher/startup.h"

#include "launcher/install_run.h"
#include "payload/loader.h"
#include "payload/payload_check.h"
#include "text/message_box.h"
#include "text/paths.h"

namespace qorv {

StartupState g_startup;

const char kTextLaunchError[] = "Error launching installer";
const char kTextCorrupted[] =
    "Installer corrupted or incomplete.\r\n\r\n"
    "This could be the result of a failed download or corruption from a virus.\r\n\r\n"
    "If desperate, try the /NCRC command line switch (NOT recommended)";
const char kDefaultCaption[] = "QORV ERROR";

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
    // One four-byte comparison instead of four: a stub byte saved is a
    // byte every download saves.
    uint32_t word;
    __builtin_memcpy(&word, p, sizeof word);
    if (word == ('N' | 'C' << 8 | 'R' << 16 | uint32_t{'C'} << 24) && (p[4] == ' ' || p[4] == 0)) {
      ++g_startup.noCrcOption;
    }
    if (p[0] == 'S' && (p[1] == ' ' || p[1] == 0)) g_messageBox.silent = 1;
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
  plat::StrCopy(g_messageBox.caption, kDefaultCaption);
  char* exeDir = VariableAt(kVarExeDir);
  plat::ModuleFileName(exeDir, kTextSize);
  plat::FileHandle ownFile = plat::OpenFileForRead(exeDir);
  if (ownFile == plat::kInvalidFile) {
    g_startup.errorText = kTextLaunchError;
  } else {
    TrimToDirectory(exeDir);
    if (!LocatePayload(ownFile, g_startup.noCrcOption != 0) || !LoadScriptHeader(ownFile)) {
      g_startup.errorText = kTextCorrupted;
    } else {
      g_startup.exitCode = static_cast<uint32_t>(RunInstallation());
    }
    plat::CloseFile(ownFile);
  }
  if (g_startup.errorText) {
    ShowMessageBox(g_startup.errorText, plat::kMbIconError);
    // Not 0: that would tell every caller a broken installer succeeded.
    g_startup.exitCode = kExitCannotStart;
  }
  return g_startup.exitCode;
}

}  // namespace qorv
