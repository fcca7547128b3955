// The one stack of texts shared by every section and nested run.
#pragma once

#include <cstdint>

#include "text/variables.h"

namespace qorv {

struct StackNode {
  StackNode* next;
  char text[kTextSize];
};

// At most this many texts: a push onto a full stack fails as a failed
// allocation does. A script that pushes without end would otherwise take
// the machine's memory 1 KiB at a time (about 2 GB before an allocation
// fails) and starve everything else on it; 64 MiB of texts is far beyond
// what a real script keeps.
constexpr uint32_t kMaxStackDepth = 65536;

struct StackState {
  StackNode* top;
  uint32_t depth;  // nodes on the stack
};
extern StackState g_stack;

}  // namespace qorv
