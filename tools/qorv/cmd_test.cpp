// `qorv test cases.toml`: runs each case of a case file against one
// installer (or .qs script, built first), on the host backend or with
// --wine on the real stub, and says which held.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/qorv/commands.h"
#include "tools/qorv/run/cases.h"
#include "tools/qorv/run/wine_run.h"
#include "tools/qorv/run_support.h"

namespace qorv::cli {
namespace {

// One case's result. Empty differences together with an empty error means the case passed.
struct Outcome {
  std::vector<std::string> differences;
  std::string error;  // the runner itself failed
};

// Wine cases run directly in this process. Host cases run in a forked child that sends its result
// back as JSON over a pipe, which the parent turns back into an Outcome.
Outcome RunCase(const run::Case& c, const std::string& installer, bool wine) {
  run::RunOptions options = c.options;
  options.installer = installer;
  Outcome out;
  if (wine) {
    try {
      run::Snapshot after;
      run::Report r = run::RunUnderWine(options, &after);
      out.differences = run::CheckCase(c, r, after);
    } catch (const std::exception& e) {
      out.error = e.what();
    }
    return out;
  }
  // The runtime keeps process-wide state: each host case runs in a child
  // process of its own, which also keeps a crash to that case.
  int fds[2];
  // Setup failures return an Outcome holding only an error, which the caller reports as a failed
  // case.
  if (::pipe(fds) != 0) return {{}, "cannot make a pipe"};
  // Flushing every stdio stream before fork keeps buffered output from being written twice, once
  // by each process.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return {{}, "cannot fork"};
  if (pid == 0) {
    ::close(fds[0]);
    nlohmann::json j;
    try {
      run::Snapshot after;
      run::Report r = run::RunOnHost(options, &after);
      j["differences"] = run::CheckCase(c, r, after);
    } catch (const std::exception& e) {
      j["error"] = e.what();
    }
    std::string s = j.dump();
    // The loop retries partial writes until every byte is sent or write returns nothing. The child
    // then leaves with _exit(0), which skips the stdio buffers copied from the parent.
    for (size_t done = 0; done < s.size();) {
      ssize_t n = ::write(fds[1], s.data() + done, s.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[4096];
  // Reads until EOF, which comes once the child's write end closes. The parent closes its own
  // write end first, because otherwise read would never see EOF.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A crash, a non-zero exit or empty output becomes an error rather than a pass. The raw wait
  // status goes into the message.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty())
    return {{}, "the host run ended abnormally (status " + std::to_string(status) + ")"};
  nlohmann::json j = nlohmann::json::parse(text);
  if (j.contains("error")) out.error = j["error"].get<std::string>();
  else out.differences = j["differences"].get<std::vector<std::string>>();
  return out;
}

}  // namespace

void AddTestCommand(CLI::App& app) {
  auto caseFile = std::make_shared<std::string>();
  auto installer = std::make_shared<std::string>();
  auto wine = std::make_shared<bool>(false);
  CLI::App* test = app.add_subcommand(
      "test",
      "Run the cases of a case file against an installer and check what each must leave behind.\n"
      "  qorv test [--wine] [--installer FILE] cases.toml\n"
      "Prints PASS name or FAIL name: what differed, then N passed, M failed.\n"
      "The format is described in docs/testing.md.\n"
      "Exit codes: 0 every case passed; 1 a case failed (or the script has errors);\n"
      "2 usage or I/O error (a case file that does not parse: file:line: error: ...).");
  test->add_option("cases", *caseFile, "the case file (TOML)")->required();
  test->add_option("--installer", *installer, "the installer or .qs script (default: the file's installer key)");
  test->add_flag("--wine", *wine, "run each case on the real stub under Wine instead of the host backend");
  test->callback([caseFile, installer, wine] {
    run::CaseFile file;
    std::string error;
    if (!run::ParseCaseFile(*caseFile, &file, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      throw CommandExit{kExitUsage};
    }
    // --installer wins over the case file's installer key. With neither set, the command exits 2.
    std::string target = installer->empty() ? file.installer : *installer;
    if (target.empty()) {
      std::fprintf(stderr, "%s: error: no installer: give --installer or an installer key\n", caseFile->c_str());
      throw CommandExit{kExitUsage};
    }
    PreparedInstaller prepared;
    bool ioError = false;
    // The installer is prepared once, and every case runs against the same prepared path.
    if (!PrepareInstaller(target, &prepared, &ioError)) throw CommandExit{ioError ? kExitUsage : kExitFaults};
    int passed = 0, failed = 0;
    for (const run::Case& c : file.cases) {
      Outcome o = RunCase(c, prepared.path, *wine);
      // A runner failure is recorded as a difference, so the case counts as failed instead of
      // passed.
      if (!o.error.empty()) o.differences.push_back("the run could not be made: " + o.error);
      if (o.differences.empty()) {
        ++passed;
        std::cout << "PASS " << c.name << "\n";
      } else {
        ++failed;
        std::cout << "FAIL " << c.name << ":";
        // Differences are joined with "; " after a single leading space, as in "FAIL name: a; b".
        for (size_t i = 0; i < o.differences.size(); ++i) std::cout << (i ? "; " : " ") << o.differences[i];
        std::cout << "\n";
      }
      // Flushing after each case shows every result as soon as that case finishes.
      std::cout.flush();
    }
    std::cout << passed << " passed, " << failed << " failed\n";
    std::cout.flush();
    // Any failed case gives exit 1, after the summary line.
    if (failed) throw CommandExit{kExitFaults};
  });
}

}  // namespace qorv::cli
