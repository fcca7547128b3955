// Every message box the runtime shows, fatal errors and the script's own
// boxes alike, goes through ShowMessageBox: no owner, the Caption as title.
#pragma once

#include <cstdint>

#include "text/variables.h"

namespace qorv {

struct MessageBoxState {
  char caption[kTextSize];  // the default until a language table names one
};
extern MessageBoxState g_messageBox;

// The button chosen, or 0 when no box could be shown.
int32_t ShowMessageBox(const char* text, uint32_t style);

}  // namespace qorv
