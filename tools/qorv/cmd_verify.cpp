#include <cstdio>

#include "tools/qorv/commands.h"

namespace qorv::cli {

void AddVerifyCommand(CLI::App& app) {
  CLI::App* sub = app.add_subcommand("verify", "verify (in progress)");
  sub->allow_extras();
  sub->callback([] {
    std::fprintf(stderr, "qorv verify: not yet available\n");
    throw CommandExit{kExitUsage};
  });
}

}  // namespace qorv::cli
