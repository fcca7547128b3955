/*
 * Turns script steps into message-box marks and runs scripts for ScriptTest. Run wraps the
 * builder's script around the fake stub and hands the resulting file to RunInstaller. Trace then
 * reads back the box texts in the order shown.
 */
#include "tests/support/script_helpers.h"

#include "interp/opcodes.h"

namespace qorv::testing {

int Mark(build::ScriptBuilder& s, const std::string& text) {
  return s.Emit(OP_MESSAGE_BOX, 0, s.Str(text), 0, 0, 0);
}

void MarkAndReturn(build::ScriptBuilder& s, int label, const std::string& text) {
  s.Bind(label);
  Mark(s, text);
  s.Emit(OP_RETURN);
}


uint32_t ScriptTest::Run(const build::ScriptBuilder& s, const std::string& args) {
  return RunInstaller(build::BuildInstaller(build::FakeStub(), s), args);
}

std::vector<std::string> ScriptTest::Trace() const {
  std::vector<std::string> texts;
  for (const auto& b : boxes) texts.push_back(b.text);
  return texts;
}

}  // namespace qorv::testing
