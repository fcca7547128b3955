/*
 * Helpers that drive the qs assembler and payload reader from tests. Assemble serves every file
 * other than the main text from an in-memory map, and Installer builds the result over FakeStub()
 * with the manifest's level text written into it. Load reads a built file back into a Payload, and
 * Describe renders one of its instructions. Rebuild chains Load, Disassemble and Assemble, then
 * rebuilds over the original file's bytes before the header, so a round trip can be compared byte
 * for byte.
 */
#include "tests/qorv/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tools/qorv/qs/tables.h"

namespace qorv::testing {

qs::Assembly Assemble(const std::string& main, const std::map<std::string, std::string>& files,
                      const std::map<std::string, std::string>& defines, bool werror) {
  qs::AssembleOptions opt;
  opt.defines = defines;
  opt.warningsAreErrors = werror;
  // The lambda holds its own copy of the map; a path not in it makes readFile return false, which
  // is how a missing include is reported.
  opt.readFile = [files](const std::string& path, std::string* out) {
    auto it = files.find(path);
    if (it == files.end()) return false;
    *out = it->second;
    return true;
  };
  return qs::AssembleText("t.qs", main, opt);
}

std::vector<std::string> Diagnostics(const qs::Assembly& a) {
  std::vector<std::string> out;
  for (const qs::Diagnostic& d : a.diagnostics) out.push_back(qs::FormatDiagnostic(d));
  return out;
}

// The stand-in stub with the manifest's level text in it, so that a script
// may set an execution level and disasm can read it back.
static build::Bytes StandInStub() {
  build::Bytes stub = build::FakeStub();
  const std::string level = "<requestedExecutionLevel level=\"requireAdministrator\"/>";
  // The text overwrites the stub from offset 600 onwards with no bounds check, so the stub must
  // hold at least 600 bytes plus the text's length.
  std::copy(level.begin(), level.end(), stub.begin() + 600);
  return stub;
}

build::Bytes Installer(const qs::Assembly& a) { return build::BuildInstaller(StandInStub(), a.script, a.installer); }

qs::Payload Load(const build::Bytes& file) {
  qs::Payload p;
  bool ok = qs::ReadPayload(file, &p);
  // The message is the first recorded problem, or nothing; the payload is returned even on
  // failure, so callers go on with whatever was read.
  EXPECT_TRUE(ok) << (p.problems.empty() ? "" : p.problems.front());
  return p;
}

std::string Describe(const qs::Payload& p, size_t i) {
  const qs::Payload::Instr& ins = p.instructions.at(i);
  std::string s = std::to_string(ins.opcode);
  const qs::OpInfo* op = qs::OpByCode(ins.opcode);
  // All six raw parameters are always printed, even past the opcode's own count; an unknown opcode
  // (null op) prints every one as a number.
  for (int k = 0; k < 6; ++k) {
    bool text = false;
    if (op && k < op->params) {
      switch (op->kinds[k]) {
        case qs::Kind::kText: case qs::Kind::kNumber: text = true; break;
        // For registry data the choice rests on parameter 4 whatever k is: values 0 to 2 there
        // make this parameter text.
        case qs::Kind::kRegData: text = ins.p[4] <= 2; break;
        case qs::Kind::kRegName: text = ins.p[k] != -1; break;
        // A stack item shows as text only when parameters 1 and 2 are both zero.
        case qs::Kind::kStackItem: text = ins.p[1] == 0 && ins.p[2] == 0; break;
        default: break;
      }
    }
    auto t = qs::StringAt(p, ins.p[k]);
    // A text kind still prints as a number when the value is negative or StringAt finds no string
    // there; for example a kText parameter of -1 prints as " -1".
    if (text && ins.p[k] >= 0 && t) {
      s += " '" + *t + "'";
    } else {
      s += " " + std::to_string(ins.p[k]);
    }
  }
  return s;
}

build::Bytes Rebuild(const build::Bytes& file, std::string* script) {
  qs::Payload p = Load(file);
  std::string text = qs::Disassemble(p);
  if (script) *script = text;
  qs::Assembly a = Assemble(text);
  EXPECT_TRUE(a.ok) << text;
  for (const std::string& d : Diagnostics(a)) {
    // Only diagnostics whose text contains "error" fail the test; warnings pass.
    if (d.find("error") != std::string::npos) ADD_FAILURE() << d;
  }
  // The bytes before the header are kept as they are, so the rebuilt file differs only in what
  // BuildInstaller writes after them.
  build::Bytes stub(file.begin(), file.begin() + p.headerOffset);
  return build::BuildInstaller(stub, a.script, a.installer);
}

}  // namespace qorv::testing
