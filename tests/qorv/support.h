// Helpers for the qorv tests: assembling from in-memory files, building
// with a stand-in stub, and describing instructions by their raw values.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "payload/builder.h"
#include "tools/qorv/qs/qs.h"

namespace qorv::testing {

// Assembles `main` (named t.qs) with other files from `files`.
qs::Assembly Assemble(const std::string& main, const std::map<std::string, std::string>& files = {},
                      const std::map<std::string, std::string>& defines = {}, bool werror = false);
// All diagnostics, formatted, one per element.
std::vector<std::string> Diagnostics(const qs::Assembly& a);
// The installer an assembly gives, over FakeStub() with a manifest level in it.
build::Bytes Installer(const qs::Assembly& a);
// Reads a file back; fails the test when it does not load.
qs::Payload Load(const build::Bytes& file);
// Instruction i as "opcode p0 .. p5" with each parameter that holds a
// string offset written as 'text'.
std::string Describe(const qs::Payload& p, size_t i);
// The script disassembled, assembled again and built over the same stub.
build::Bytes Rebuild(const build::Bytes& file, std::string* script = nullptr);

}  // namespace qorv::testing
