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

// Exit codes: every section ran to its end; the script aborted; the
// installer cannot start (its own file cannot be opened, or the payload is
// damaged). Deployment tools decide success from these alone.
constexpr uint32_t kExitSuccess = 0;
constexpr uint32_t kExitAborted = 1;
constexpr uint32_t kExitCannotStart = 2;

// Copies the command line into VarCmdLine and takes /NCRC, /S and /D= from
// it (/S into g_messageBox.silent).
void ParseCommandLine();

// The whole program: start-up, payload, header, installation run, the fatal
// message if any. Returns the exit code for the process.
uint32_t Startup();

}  // namespace qorv
