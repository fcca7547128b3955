#include "text/message_box.h"

#include "platform/platform.h"

namespace qorv {

MessageBoxState g_messageBox;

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

int32_t ShowMessageBox(const char* text, uint32_t style) {
  // Unattended runs (often as SYSTEM, where nobody could answer) take
  // every box as answered with Enter.
  if (g_messageBox.silent) return DefaultButton(style);
  return plat::MessageBox(text, g_messageBox.caption, style);
}

}  // namespace qorv
