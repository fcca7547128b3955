/*
 * Wraps file reading, file writing and stub selection so that any failure prints a `qorv:` message
 * to standard error and throws CommandExit with the usage code, which the subcommand callbacks let
 * propagate. StubOrExit reads a given stub path through ReadOrExit. Otherwise it copies the stub
 * compiled into the binary.
 */
#include "tools/qorv/cli_util.h"

#include <cstdio>
#include <filesystem>

#include "tools/qorv/embedded_stub.h"

namespace qorv::cli {

build::Bytes ReadOrExit(const std::string& path) {
  std::error_code ec;
  // Checks up front so that a missing path or a directory gets a plain message. The error_code
  // overload keeps is_regular_file from throwing.
  if (!std::filesystem::is_regular_file(path, ec)) {
    std::fprintf(stderr, "qorv: cannot read %s: no such file\n", path.c_str());
    throw CommandExit{kExitUsage};
  }
  try {
    return build::ReadFileBytes(path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qorv: %s\n", e.what());
    throw CommandExit{kExitUsage};
  }
}

void WriteOrExit(const std::string& path, const build::Bytes& bytes) {
  // The whole write goes to PATH.qorv-tmp and is renamed over PATH only once it has succeeded.
  std::string tmp = path + ".qorv-tmp";
  try {
    build::WriteFileBytes(tmp, bytes);
    std::filesystem::rename(tmp, path);
  } catch (const std::exception& e) {
    std::error_code ec;
    // Removal uses an error_code so that a missing temporary file cannot throw again inside the
    // handler.
    std::filesystem::remove(tmp, ec);
    std::fprintf(stderr, "qorv: cannot write %s: %s\n", path.c_str(), e.what());
    throw CommandExit{kExitUsage};
  }
}

build::Bytes StubOrExit(const std::string& stubOption) {
  if (!stubOption.empty()) return ReadOrExit(stubOption);
  if (kEmbeddedStubSize == 0) {
    std::fprintf(stderr, "qorv: this qorv was built without a stub; give one with --stub FILE\n");
    throw CommandExit{kExitUsage};
  }
  return build::Bytes(kEmbeddedStub, kEmbeddedStub + kEmbeddedStubSize);
}

}  // namespace qorv::cli
