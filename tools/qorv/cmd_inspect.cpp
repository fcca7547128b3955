/*
 * Registers an `inspect` subcommand that accepts any extra arguments, prints that it is not
 * available, and exits 2.
 */
#include <cstdio>

#include "tools/qorv/commands.h"

namespace qorv::cli {

void AddInspectCommand(CLI::App& app) {
  CLI::App* sub = app.add_subcommand("inspect", "inspect (in progress)");
  sub->allow_extras();
  sub->callback([] {
    std::fprintf(stderr, "qorv inspect: not yet available\n");
    throw CommandExit{kExitUsage};
  });
}

}  // namespace qorv::cli
