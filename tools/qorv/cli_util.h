// Small helpers the subcommands share: reading and writing files with the
// command's exit codes, and the stub to build with.
#pragma once

#include <string>

#include "payload/builder.h"
#include "tools/qorv/commands.h"

namespace qorv::cli {

// The file's bytes; on failure prints "qorv: cannot read FILE" and exits 2.
build::Bytes ReadOrExit(const std::string& path);
// Writes through a temporary file and a rename, so that a failed write
// leaves no partial file; on failure prints and exits 2.
void WriteOrExit(const std::string& path, const build::Bytes& bytes);
// The stub from --stub, else the embedded one; exits 2 when there is none.
build::Bytes StubOrExit(const std::string& stubOption);

}  // namespace qorv::cli
