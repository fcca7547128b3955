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
  uint8_t silentOption;  // /S: no box is shown, each takes its default button
  plat::FileHandle ownFile;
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

// MessageBox with no owner, the Caption as title; the button, or 0. Under
// /S nothing is shown and the style's default button is the answer.
int32_t ShowError(const char* text, uint32_t style);

// The button a box of this style answers when Enter is pressed: the
// default-button bits choose among the buttons of its type; a default past
// the last button, or an unknown type, gives the first button (OK for an
// unknown type).
int32_t DefaultButton(uint32_t style);

// Copies the command line into VarCmdLine and takes /NCRC, /S and /D= from it.
void ParseCommandLine();

// The whole program: start-up, payload, header, installation run, the fatal
// message if any. Returns the exit code for the process.
uint32_t Startup();

}  // namespace qorv
