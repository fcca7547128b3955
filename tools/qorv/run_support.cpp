/*
 * Turns the file an author names into an installer on disk and gives traces a way to print
 * instructions. Any file not ending in .qs is used as it is. A .qs script is assembled, joined to
 * the embedded stub by BuildInstaller and written into a new temporary directory, which the
 * PreparedInstaller destructor removes. InstructionRenderer reads an installer's payload once and
 * returns a closure that formats instructions with that payload's string lookup; the closure holds
 * shared pointers, so payload and lookup stay alive as long as any copy of it.
 */
#include "tools/qorv/run_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "payload/builder.h"
#include "tools/qorv/embedded_stub.h"
#include "tools/qorv/qs/qs.h"
#include "tools/qorv/run/scratch.h"

namespace qorv::cli {
namespace fs = std::filesystem;

// Only a built .qs sets `temporary`, so a user's own installer is never removed.
PreparedInstaller::~PreparedInstaller() {
  if (!temporary.empty()) run::RemoveTree(temporary);
}

bool PrepareInstaller(const std::string& file, PreparedInstaller* out, bool* ioError) {
  *ioError = false;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    std::fprintf(stderr, "qorv: no such file: %s\n", file.c_str());
    *ioError = true;
    return false;
  }
  // Any other extension, or none, is passed through without checking that it is an installer.
  if (fs::path(file).extension() != ".qs") {
    out->path = file;
    return true;
  }
  qs::AssembleOptions options;
  qs::Assembly a = qs::AssembleFile(file, options);
  for (const auto& d : a.diagnostics) std::cerr << qs::FormatDiagnostic(d) << "\n";
  // Assembly errors return false with `*ioError` still false, which is the exit 1 case; the
  // diagnostics were already printed above.
  if (!a.ok) return false;
  if (kEmbeddedStubSize == 0) {
    std::fprintf(stderr, "qorv: this qorv was built without the stub; build the installer with qorv build --stub\n");
    *ioError = true;
    return false;
  }
  build::Bytes stub(kEmbeddedStub, kEmbeddedStub + kEmbeddedStubSize);
  build::Bytes bytes = build::BuildInstaller(stub, a.script, a.installer);
  std::string base = run::MakeTempDir("qorv-build");
  if (base.empty()) {
    std::fprintf(stderr, "qorv: cannot make a temporary directory\n");
    *ioError = true;
    return false;
  }
  // The installer keeps the script's name, so that the run sees setup.exe
  // for setup.qs.
  std::string path = base + "/" + fs::path(file).stem().string() + ".exe";
  std::ofstream o(path, std::ios::binary);
  o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The stream state after write covers both a failed open and a short write.
  if (!o) {
    std::fprintf(stderr, "qorv: cannot write %s\n", path.c_str());
    *ioError = true;
    return false;
  }
  o.close();
  out->path = path;
  out->temporary = base;
  return true;
}

std::function<std::string(const int32_t[7])> InstructionRenderer(const std::string& installer) {
  auto payload = std::make_shared<qs::Payload>();
  bool loaded = false;
  try {
    // ReadFileBytes can throw, and any exception counts as a payload that did not load.
    loaded = qs::ReadPayload(build::ReadFileBytes(installer), payload.get());
  } catch (...) {
    loaded = false;
  }
  // Returns an empty std::function, which callers can test to fall back to plain numbers.
  if (!loaded) return nullptr;
  auto lookup = std::make_shared<qs::StringLookup>(qs::LookupFor(*payload));
  return [payload, lookup](const int32_t ins[7]) { return qs::FormatInstruction(ins, *lookup); };
}

}  // namespace qorv::cli
