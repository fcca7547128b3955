#include "text/message_box.h"

#include "platform/platform.h"

namespace qorv {

MessageBoxState g_messageBox;

int32_t ShowMessageBox(const char* text, uint32_t style) {
  return plat::MessageBox(text, g_messageBox.caption, style);
}

}  // namespace qorv
