#include <cstdio>

#include "tools/qorv/commands.h"

namespace qorv::cli {

void AddBuildCommand(CLI::App& app) {
  CLI::App* sub = app.add_subcommand("build", "build (in progress)");
  sub->allow_extras();
  sub->callback([] {
    std::fprintf(stderr, "qorv build: not yet available\n");
    throw CommandExit{kExitUsage};
  });
}

}  // namespace qorv::cli
