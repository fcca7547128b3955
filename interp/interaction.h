// What the window-less runtime does with detail lines and window state.
#pragma once

#include <cstdint>

namespace qorv {

struct InteractionState {
  uint32_t detailOptions;  // 3 at start; nothing reads it
  uint8_t windowFlag;      // nothing reads it
};
extern InteractionState g_interaction;
constexpr InteractionState kInteractionAtStart = {3, 0};

// Receives detail lines and discards them: there is no window to show them.
void DetailSink(const char* prefix, const char* text);
// DetailSink with the stored text of a language slot as the prefix.
void DetailSinkSlot(int slot, const char* text);

}  // namespace qorv
