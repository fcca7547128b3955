// `qorv test`: placeholder until the case runner lands.
#include <cstdio>

#include "tools/qorv/commands.h"

namespace qorv::cli {

void AddTestCommand(CLI::App& app) {
  CLI::App* test = app.add_subcommand("test", "run the test cases of an installer (not yet available)");
  test->allow_extras();
  test->callback([] {
    std::fprintf(stderr, "qorv test: not yet available\n");
    throw CommandExit{kExitUsage};
  });
}

}  // namespace qorv::cli
