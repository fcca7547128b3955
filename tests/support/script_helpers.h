// Helpers for tests that run small scripts: marks that leave a trace of the
// run as message boxes, and a fixture that runs a script on the fake stub.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "payload/builder.h"
#include "tests/cases/script_kit.h"
#include "tests/support/host_fixture.h"

namespace qorv::testing {

// A message box standing for one step of the run; its text is the trace.
// Answered OK it leaves ErrorFlag alone; unanswered it gives 0, which only
// counts in ErrorFlag. Returns the instruction's index.
int Mark(build::ScriptBuilder& s, const std::string& text);

// Binds a label to a mark followed by OP_RETURN.
void MarkAndReturn(build::ScriptBuilder& s, int label, const std::string& text);

class ScriptTest : public HostTest {
 protected:
  // Builds the installer around `s` on the fake stub and runs it with
  // `args`; message boxes take whatever AnswerBoxes queued.
  uint32_t Run(const build::ScriptBuilder& s, const std::string& args = "");
  // The texts of the message boxes shown, in order.
  std::vector<std::string> Trace() const;
};

}  // namespace qorv::testing
