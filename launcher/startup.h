// Start-up: the command line, the program's own file, the fatal errors, and
// the Caption every message box carries.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "text/variables.h"

namespace qorv {

struct StartupState {
  char caption[kTextSize];
  uint8_t noCrcOption;  // how many times /NCRC was given
  plat::FileHandle ownFile;
  const char* errorText;
  uint32_t exitCode;
};
extern StartupState g_startup;

extern const char kTextLaunchError[];
extern const char kTextCorrupted[];
extern const char kDefaultCaption[];

// MessageBox with no owner, the Caption as title; the button, or 0.
int32_t ShowError(const char* text, uint32_t style);

// Copies the command line into VarCmdLine and takes /NCRC and /D= from it.
void ParseCommandLine();

// The whole program: start-up, payload, header, installation run, the fatal
// message if any. Returns the exit code for the process.
uint32_t Startup();

}  // namespace qorv
