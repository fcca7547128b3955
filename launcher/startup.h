// Start-up: the command line, the program's own file and the fatal errors.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "text/variables.h"

namespace qorv {

struct StartupState {
  uint8_t noCrcOption;  // how many times /NCRC was given
  const char* errorText;
  uint32_t exitCode;
};
extern StartupState g_startup;

extern const char kTextLaunchError[];
extern const char kTextCorrupted[];
extern const char kDefaultCaption[];

// Copies the command line into VarCmdLine and takes /NCRC and /D= from it.
void ParseCommandLine();

// The whole program: start-up, payload, header, installation run, the fatal
// message if any. Returns the exit code for the process.
uint32_t Startup();

}  // namespace qorv
