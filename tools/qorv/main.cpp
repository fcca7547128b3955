// qorv: the installer author's host command. Subcommands build an installer
// from a .qs script, print one back as a script, look inside one and check
// it with the runtime's own loader.
#include <cstdio>

#include "tools/qorv/commands.h"

#ifndef QORV_VERSION
#define QORV_VERSION "0.1.0"
#endif

int main(int argc, char** argv) {
  CLI::App app{
      "qorv: build, disassemble, inspect and verify qorv installers.\n"
      "Exit codes: 0 success; 1 the script or file has faults (diagnostics printed);\n"
      "2 usage or I/O error.",
      "qorv"};
  app.set_version_flag("--version", "qorv " QORV_VERSION);
  app.require_subcommand(1);
  qorv::cli::AddBuildCommand(app);
  qorv::cli::AddDisasmCommand(app);
  qorv::cli::AddInspectCommand(app);
  qorv::cli::AddVerifyCommand(app);
  qorv::cli::AddRunCommand(app);
  qorv::cli::AddTestCommand(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);  // --help, --version
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return qorv::cli::kExitUsage;
  } catch (const qorv::cli::CommandExit& e) {
    std::fflush(stdout);
    return e.code;
  }
  return qorv::cli::kExitOk;
}
