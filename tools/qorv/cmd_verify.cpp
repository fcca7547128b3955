// `qorv verify FILE...`: the runtime's own verdict on each file, from its
// payload location, checksum and header loading over the host backend.
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "tools/qorv/commands.h"
#include "tools/qorv/qs/qs.h"
#include "tools/qorv/runtime_check.h"

namespace qorv::cli {
namespace {

struct VerifyArgs {
  std::vector<std::string> files;
  bool json = false;
};

void RunVerify(const VerifyArgs& a) {
  nlohmann::json all = nlohmann::json::array();
  bool allSound = true, ioError = false;
  for (const std::string& f : a.files) {
    // Stage "open" marks a file that could not be opened. That makes the whole command exit 2, but
    // the remaining files are still checked.
    RuntimeVerdict v = CheckWithRuntime(f);
    std::string detail;
    // For any other failure the file is read again with the payload reader, and its first problem
    // replaces the runtime's reason. A read that throws keeps the runtime's reason.
    if (!v.sound && v.stage != "open") {
      // The runtime says only that it fails; the reader says why.
      try {
        qs::Payload p;
        qs::ReadPayload(build::ReadFileBytes(f), &p);
        if (!p.problems.empty()) detail = p.problems.front();
      } catch (const std::exception&) {
      }
    }
    if (v.stage == "open") ioError = true;
    allSound = allSound && v.sound;
    // In JSON, stage and reason are null for a sound file. Every file is collected, and the array
    // is printed once after the loop.
    if (a.json) {
      all.push_back({{"file", f},
                     {"sound", v.sound},
                     {"stage", v.sound ? nlohmann::json(nullptr) : nlohmann::json(v.stage)},
                     {"reason", v.sound ? nlohmann::json(nullptr) : nlohmann::json(detail.empty() ? v.reason : detail)}});
    } else if (v.sound) {
      std::printf("%s: ok\n", f.c_str());
    } else {
      std::printf("%s: FAILED at %s: %s\n", f.c_str(), v.stage.c_str(), (detail.empty() ? v.reason : detail).c_str());
    }
  }
  if (a.json) std::printf("%s\n", all.dump(2).c_str());
  std::fflush(stdout);
  // Exit 2 takes precedence over 1 when one file cannot be opened and another is unsound.
  if (ioError) throw CommandExit{kExitUsage};
  if (!allSound) throw CommandExit{kExitFaults};
}

}  // namespace

void AddVerifyCommand(CLI::App& app) {
  auto args = std::make_shared<VerifyArgs>();
  CLI::App* sub = app.add_subcommand("verify", "check installers with the runtime's own payload loading");
  sub->footer(
      "One line per file. Exit codes: 0 every file is sound; 1 some file is not; 2 usage or a file\n"
      "cannot be read. --json follows docs/verify.schema.json.");
  sub->add_option("files", args->files, "installers")->required();
  sub->add_flag("--json", args->json, "print JSON (schema: docs/verify.schema.json)");
  sub->callback([args] { RunVerify(*args); });
}

}  // namespace qorv::cli
