// `qorv disasm FILE`: print an installer as a .qs script.
#include <cstdio>

#include "tools/qorv/cli_util.h"
#include "tools/qorv/commands.h"
#include "tools/qorv/qs/qs.h"
#include "tools/qorv/runtime_check.h"

namespace qorv::cli {
namespace {

struct DisasmArgs {
  std::string file;
  std::string output;
};

void RunDisasm(const DisasmArgs& a) {
  // Reading first means a missing or unreadable file exits 2 before the runtime is consulted.
  build::Bytes bytes = ReadOrExit(a.file);
  // The runtime decides whether the payload loads; refuse what it refuses.
  RuntimeVerdict verdict = CheckWithRuntime(a.file);
  qs::Payload payload;
  bool loads = qs::ReadPayload(bytes, &payload);
  // Three things must hold: the runtime's verdict, the reader's result and a decoded header. The
  // printed reason prefers the reader's first problem and falls back to the runtime's reason.
  if (!verdict.sound || !loads || !payload.headerDecoded) {
    std::fprintf(stderr, "%s: error: the payload does not load: %s\n", a.file.c_str(),
                 !payload.problems.empty() ? payload.problems.front().c_str() : verdict.reason.c_str());
    throw CommandExit{kExitFaults};
  }
  std::string text = qs::Disassemble(payload);
  // An empty -o or "-" means standard output. Any other path goes through WriteOrExit's temporary
  // file and rename.
  if (a.output.empty() || a.output == "-") {
    std::fwrite(text.data(), 1, text.size(), stdout);
  } else {
    WriteOrExit(a.output, build::Bytes(text.begin(), text.end()));
  }
}

}  // namespace

void AddDisasmCommand(CLI::App& app) {
  auto args = std::make_shared<DisasmArgs>();
  CLI::App* sub = app.add_subcommand("disasm", "print an installer as a .qs script that qorv build accepts");
  sub->footer("Exit codes: 0 printed; 1 the payload does not load (reason printed); 2 usage or I/O error.");
  sub->add_option("file", args->file, "the installer")->required();
  sub->add_option("-o,--output", args->output, "write the script here instead of standard output");
  sub->callback([args] { RunDisasm(*args); });
}

}  // namespace qorv::cli
