// Every message box the runtime shows, fatal errors and the script's own
// boxes alike, goes through ShowMessageBox: no owner, the Caption as title.
#pragma once

#include <cstdint>

#include "text/variables.h"

namespace qorv {

struct MessageBoxState {
  char caption[kTextSize];  // the default until a language table names one
  uint8_t silent;           // /S: no box is shown, each takes its default button
};
extern MessageBoxState g_messageBox;

// The button chosen, or 0 when no box could be shown. Under /S nothing is
// shown and the style's default button is the answer.
int32_t ShowMessageBox(const char* text, uint32_t style);

// The button a box of this style answers when Enter is pressed: the
// default-button bits choose among the buttons of its type; a default past
// the last button, or an unknown type, gives the first button (OK for an
// unknown type).
int32_t DefaultButton(uint32_t style);

}  // namespace qorv
