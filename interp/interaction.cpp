// Message boxes, pauses, the all-users switch, and the detail and window
// instructions of a program that has no window.
#include "interp/interaction.h"

#include "interp/opcodes.h"
#include "interp/run.h"
#include "payload/language.h"
#include "payload/loader.h"
#include "platform/platform.h"
#include "text/folders.h"
#include "text/message_box.h"

namespace qorv {

InteractionState g_interaction = kInteractionAtStart;

// No window holds detail lines, so they go nowhere.
void DetailSink(const char*, const char*) {}

void DetailSinkSlot(int slot, const char* text) {
  DetailSink(StringAt(LanguageString(slot)), text);
}

int32_t OpDetailText(const int32_t* p) {
  if (p[1] != 0) {
    g_interaction.detailOptions = static_cast<uint32_t>(p[1]);
    return 0;
  }
  DetailSink(ExpandParam(0, W3), "");
  return 0;
}

int32_t OpSleep(const int32_t*) {
  int32_t n = ParamNumber(0);
  plat::Sleep(static_cast<uint32_t>(n < 1 ? 1 : n));
  return 0;
}

int32_t OpAllUsers(const int32_t* p) {
  g_allUsersFlag = static_cast<uint8_t>(p[0] & 0xFF);
  return 0;
}

int32_t OpIgnoredWindowInstruction(const int32_t*) { return 0; }

int32_t OpSetWindowFlag(const int32_t* p) {
  g_interaction.windowFlag = static_cast<uint8_t>(p[0] & 0xFF);
  return 0;
}

int32_t OpMessageBox(const int32_t* p) {
  int32_t button = ShowMessageBox(ExpandParam(1, W3), static_cast<uint32_t>(p[0]));
  if (button == 0) {  // no box could be shown
    ++g_interp.errorFlag;
    return 0;
  }
  if (button == (p[2] & 0xFFFF)) return p[3];
  // The high half is a signed 16-bit button id.
  if (button == (p[2] >> 16)) return p[4];
  return 0;
}

}  // namespace qorv
