// The one place that knows every record of the runtime. A record added to
// any layer is reset here, or it would survive from one run into the next.
#include "launcher/runtime.h"

#include "interp/interaction.h"
#include "interp/run.h"
#include "interp/stack.h"
#include "launcher/startup.h"
#include "payload/language.h"
#include "payload/loader.h"
#include "platform/platform.h"
#include "text/folders.h"
#include "text/message_box.h"
#include "text/variables.h"

namespace qorv {

void ResetRuntime() {
  if (g_script.header) plat::Free(g_script.header);
  for (StackNode* node = g_stack.top; node;) {
    StackNode* next = node->next;
    plat::Free(node);
    node = next;
  }
  g_text = TextState{};
  g_allUsersFlag = 0;
  g_messageBox = MessageBoxState{};
  g_script = ScriptState{};
  g_language = LanguageState{};
  g_interp = InterpState{};
  g_interaction = kInteractionAtStart;
  g_stack = StackState{};
  g_startup = StartupState{};
}

}  // namespace qorv
