// `qorv build SCRIPT -o OUT`: assemble a .qs script and write the installer.
#include <cstdio>

#include "tools/qorv/cli_util.h"
#include "tools/qorv/commands.h"
#include "tools/qorv/qs/qs.h"

namespace qorv::cli {
namespace {

struct BuildArgs {
  std::string script;
  std::string output;
  std::string stub;
  std::vector<std::string> defines;
  bool werror = false;
};

void RunBuild(const BuildArgs& a) {
  const build::Bytes script = ReadOrExit(a.script);
  qs::AssembleOptions opt;
  opt.warningsAreErrors = a.werror;
  for (const std::string& d : a.defines) {
    // Each -D splits at its first '='. 'A=b=c' defines A as 'b=c', a bare 'A' defines A as empty,
    // and '=x' has an empty name and is refused.
    size_t eq = d.find('=');
    if (eq == 0) {
      std::fprintf(stderr, "qorv: -D needs NAME=VALUE, got '%s'\n", d.c_str());
      throw CommandExit{kExitUsage};
    }
    opt.defines[d.substr(0, eq)] = eq == std::string::npos ? "" : d.substr(eq + 1);
  }
  // The stub is resolved before assembling, so a missing stub exits 2 even when the script itself
  // is fine.
  build::Bytes stub = StubOrExit(a.stub);
  // Named as given, so that includes resolve next to it.
  qs::Assembly result = qs::AssembleText(a.script, std::string(script.begin(), script.end()), opt);
  // Diagnostics print whether or not assembly succeeded, so warnings also appear on a successful
  // build. When ok is false, nothing is written.
  for (const qs::Diagnostic& d : result.diagnostics) std::fprintf(stderr, "%s\n", qs::FormatDiagnostic(d).c_str());
  if (!result.ok) throw CommandExit{kExitFaults};
  WriteOrExit(a.output, build::BuildInstaller(stub, result.script, result.installer));
}

}  // namespace

void AddBuildCommand(CLI::App& app) {
  // The arguments live in a shared_ptr held by the callback lambda. They therefore outlive this
  // function and still hold the parsed values when CLI11 runs the callback.
  auto args = std::make_shared<BuildArgs>();
  CLI::App* sub = app.add_subcommand("build", "build an installer from a .qs script");
  sub->footer("Exit codes: 0 written; 1 the script has errors (nothing written); 2 usage or I/O error.");
  sub->add_option("script", args->script, "the .qs script")->required();
  sub->add_option("-o,--output", args->output, "the installer to write")->required();
  sub->add_option("--stub", args->stub, "a stub to use instead of the one built into qorv");
  sub->add_option("-D", args->defines, "NAME=VALUE: a definition for $(NAME) (wins over 'define' lines)");
  sub->add_flag("--werror", args->werror, "treat warnings as errors");
  sub->callback([args] { RunBuild(*args); });
}

}  // namespace qorv::cli
