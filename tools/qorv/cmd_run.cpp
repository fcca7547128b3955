// `qorv run`: runs an installer (or a .qs script, built first) over the host
// backend or, with --wine, as the real stub under Wine, and prints what it
// changed.
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "tools/qorv/commands.h"
#include "tools/qorv/run/runner.h"
#include "tools/qorv/run/wine_run.h"
#include "tools/qorv/run_support.h"

namespace qorv::cli {
namespace {

// The options bind straight to the run's options; the rest is the command's.
struct RunArgs {
  // Options are bound straight into these fields. The callback works on a copy and then adds the
  // installer path, its arguments, the language and the parsed state.
  qorv::run::RunOptions options;
  std::string stateFile;
  // Held as an int so that CLI::Range(0, 65535) can check it, then narrowed to uint16_t in the
  // callback. It starts at RunOptions' own default.
  int lang = qorv::run::RunOptions{}.lang;
  bool json = false, wine = false;
};

}  // namespace

void AddRunCommand(CLI::App& app) {
  auto args = std::make_shared<RunArgs>();
  CLI::App* run = app.add_subcommand(
      "run",
      "Run an installer and report every change it made.\n"
      "  qorv run [options] setup.exe|setup.qs [installer arguments...]\n"
      "The installer runs over the host backend on a fresh simulated machine (or in --root DIR),\n"
      "or with --wine as the real stub under Wine. The report lists the exit code, registry keys\n"
      "created and deleted, values written (type and data) and deleted, directories created,\n"
      "files deleted, attributes changed and every message box (caption, text, style, answer).\n"
      "Options come before the installer; everything after it goes to the installer.\n"
      "Exit codes: 0 the installer ran to its end (its own exit code is in the report);\n"
      "1 the run was stopped (--max-steps, --timeout) or the script has errors;\n"
      "2 usage or I/O error (a state file that does not parse, a missing file).");
  // prefix_command ends qorv's option parsing at the first positional argument. The installer and
  // everything after it therefore land in remaining() instead of being read as qorv options, which
  // is why options must come first.
  run->prefix_command();
  run->add_option("--root", args->options.root, "directory that holds the simulated drives (kept after the run)");
  run->add_option("--lang", args->lang, "the user's language id (default 1033)")->check(CLI::Range(0, 65535));
  // Each --answer takes exactly one value, and every occurrence is kept in order, so repeated
  // flags answer successive message boxes.
  run->add_option("--answer", args->options.answers, "button id for the next message box (repeat for later boxes)")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  run->add_flag("--answer-default", args->options.answerDefault,
                "answer each box past the --answer values with its default button\n"
                "(without answers, every box counts as not shown, as on a headless machine)");
  run->add_option("--state", args->stateFile, "TOML file with registry values, directories and files to start with");
  run->add_option("--max-steps", args->options.maxSteps,
                  "stop after this many instructions (default " + std::to_string(qorv::run::kDefaultMaxSteps) +
                      "; host only)");
  run->add_flag("--trace", args->options.trace, "print every executed instruction in the script language's notation (host only)");
  run->add_flag("--json", args->json, "print the report as JSON (docs/run-report.schema.json)");
  run->add_flag("--wine", args->wine, "run the real stub under Wine instead of the host backend");
  run->add_option("--timeout", args->options.timeoutSeconds,
                  "Wine: stop the run after this many seconds (default " +
                      std::to_string(static_cast<int>(qorv::run::kDefaultTimeoutSeconds)) + ")");
  run->callback([run, args] {
    // rest[0] is the installer or script, and the rest goes to the installer unchanged. For
    // example, `run --trace setup.exe /S /D=x` gives args {"/S", "/D=x"}.
    std::vector<std::string> rest = run->remaining();
    if (rest.empty()) {
      std::fprintf(stderr, "qorv run: name the installer (or .qs script) to run\n");
      throw CommandExit{kExitUsage};
    }
    qorv::run::RunOptions options = args->options;
    options.args.assign(rest.begin() + 1, rest.end());
    options.lang = static_cast<uint16_t>(args->lang);
    // A state file that fails to parse exits 2 with the parser's own message.
    if (!args->stateFile.empty()) {
      std::string error;
      if (!qorv::run::ParseStateFile(args->stateFile, &options.state, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        throw CommandExit{kExitUsage};
      }
    }
    PreparedInstaller installer;
    bool ioError = false;
    // ioError separates I/O failures (exit 2) from script errors (exit 1).
    if (!PrepareInstaller(rest[0], &installer, &ioError)) throw CommandExit{ioError ? kExitUsage : kExitFaults};
    options.installer = installer.path;
    options.describe = InstructionRenderer(installer.path);

    qorv::run::Report report;
    // An exception from either backend becomes exit 2, not 1.
    try {
      report = args->wine ? qorv::run::RunUnderWine(options) : qorv::run::RunOnHost(options);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "qorv run: %s\n", e.what());
      throw CommandExit{kExitUsage};
    }
    if (args->json) {
      std::cout << qorv::run::ReportToJson(report).dump(2) << "\n";
    } else {
      for (const std::string& line : report.trace) std::cout << "trace " << line << "\n";
      std::cout << qorv::run::FormatReport(report) << "\n";
    }
    // Output is flushed before the exit-code check, so the report is fully printed even when the
    // command then exits 1.
    std::cout.flush();
    // Any end other than "exit" counts as a stopped run and gives exit 1, but only after the
    // report has been printed.
    if (report.end != "exit") throw CommandExit{kExitFaults};
  });
}

}  // namespace qorv::cli
