// `qorv run`: placeholder until the runner lands.
#include <cstdio>

#include "tools/qorv/commands.h"

namespace qorv::cli {

void AddRunCommand(CLI::App& app) {
  CLI::App* run = app.add_subcommand("run", "run an installer on Linux or under Wine (not yet available)");
  run->allow_extras();
  run->callback([] {
    std::fprintf(stderr, "qorv run: not yet available\n");
    throw CommandExit{kExitUsage};
  });
}

}  // namespace qorv::cli
