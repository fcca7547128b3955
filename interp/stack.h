// The one stack of texts shared by every section and nested run.
#pragma once

#include "text/variables.h"

namespace qorv {

struct StackNode {
  StackNode* next;
  char text[kTextSize];
};

struct StackState {
  StackNode* top;
};
extern StackState g_stack;

}  // namespace qorv
