// `qorv inspect FILE [--json]`: everything about an installer, without
// running it.
#include <cstdio>

#include "tools/qorv/cli_util.h"
#include "tools/qorv/commands.h"
#include "tools/qorv/installer_contents.h"

namespace qorv::cli {
namespace {

struct InspectArgs {
  std::string file;
  bool json = false;
};

void RunInspect(const InspectArgs& a) {
  build::Bytes bytes = ReadOrExit(a.file);
  qs::Payload payload;
  // The load result is passed on rather than acted on, so a payload that does not load is still
  // described in full.
  bool loads = qs::ReadPayload(bytes, &payload);
  nlohmann::json j = InspectJson(a.file, payload, loads);
  // The text form is rendered from the same JSON, so both forms carry the same facts.
  std::string out = a.json ? j.dump(2) + "\n" : InspectText(j);
  std::fwrite(out.data(), 1, out.size(), stdout);
  bool errors = false;
  // The exit code is decided only after everything is printed. Any finding of severity "error", or
  // a payload that does not load, gives exit 1.
  for (const auto& f : j["findings"]) errors = errors || f["severity"] == "error";
  if (!loads || errors) throw CommandExit{kExitFaults};
}

}  // namespace

void AddInspectCommand(CLI::App& app) {
  auto args = std::make_shared<InspectArgs>();
  CLI::App* sub = app.add_subcommand("inspect", "show what an installer holds and check it, without running it");
  sub->footer(
      "Exit codes: 0 the payload loads and the static checks found no error; 1 it does not load or has\n"
      "errors; 2 usage or I/O error. --json follows docs/contents.schema.json.");
  sub->add_option("file", args->file, "the installer")->required();
  sub->add_flag("--json", args->json, "print JSON (schema: docs/contents.schema.json)");
  sub->callback([args] { RunInspect(*args); });
}

}  // namespace qorv::cli
