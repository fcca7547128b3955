#include <cstdio>

#include "tools/qorv/commands.h"

namespace qorv::cli {

void AddDisasmCommand(CLI::App& app) {
  CLI::App* sub = app.add_subcommand("disasm", "disasm (in progress)");
  sub->allow_extras();
  sub->callback([] {
    std::fprintf(stderr, "qorv disasm: not yet available\n");
    throw CommandExit{kExitUsage};
  });
}

}  // namespace qorv::cli
