// Every installer the tests build whole, as a list: the example and the
// case-table installers, each with what must be in place before it runs
// (files, registry values) and the exit code it ends with. Used by the
// failure sweeps and to make the fuzz seeds.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/host/host_control.h"
#include "platform/platform.h"
#include "tests/cases/files_cases.h"
#include "tests/cases/interp_cases.h"
#include "tests/cases/recorder.h"
#include "tests/cases/registry_cases.h"
#include "tests/cases/spelling_cases.h"
#include "tests/cases/values_cases.h"
#include "tests/support/host_records.h"
#include "tools/qorv/qs/qs.h"

namespace qorv::cases {

struct Fixture {
  std::string name;
  build::ScriptBuilder script;
  // Lays out files and registry values through the host backend (on disk
  // or in memory, wherever its drives are).
  std::function<void()> setUp;
  std::string arguments;  // after the quoted program name
  uint32_t exitCode = 0;
  bool anyExitCode = false;  // the examples: whatever their boxes lead to
};

// The files of a plan through the host backend: folders, files with a line
// of content, read-only where asked. Immutable files need the disk and are
// left out (plans made with undeletable = false have none).
inline void PutFiles(const FilesPlan& plan) {
  for (const FileEntry& f : plan.fixture) {
    if (f.path.back() == '\\') {
      host::PutDirectory(f.path);
      continue;
    }
    host::PutFile(f.path, "content of " + f.path);
    if (f.readOnly) plat::SetAttributes(f.path.c_str(), plat::kAttrReadOnly);
  }
  host::SetCurrentDirectory(plan.currentDir);
}

inline std::vector<Fixture> Fixtures() {
  std::vector<Fixture> out;
  // The example scripts, assembled from examples/*.qs.
  for (const char* name : {"per_user", "machine_wide", "multi_language"}) {
    qs::Assembly a = qs::AssembleFile(std::string(QORV_SOURCE_DIR) + "/examples/" + name + ".qs", {});
    if (!a.ok) throw std::runtime_error(std::string("examples/") + name + ".qs does not assemble");
    Fixture f{std::string("example_") + name, a.script, nullptr, "", 0};
    f.anyExitCode = true;
    out.push_back(f);
  }
  {
    ScriptBuilder s = NewScript();
    Recorder r(s, kValuesKey);
    AddValueCases(s, r);
    Finish(s);
    out.push_back({"values", s, nullptr, "", 0});
  }
  {
    ScriptBuilder s = NewScript();
    Recorder r(s, kValuesKey);
    AddFailingExchange(s, r);
    Finish(s);
    out.push_back({"failing_exchange", s, nullptr, "", 1});
  }
  {
    ScriptBuilder s = NewScript();
    Recorder r(s, kFilesKey);
    FilesOptions options;
    options.undeletable = false;
    FilesPlan plan = AddFileCases(s, r, "C:\\g", options);
    Finish(s);
    out.push_back({"files", s, [plan] { PutFiles(plan); }, "", 0});
  }
  {
    ScriptBuilder s = NewScript();
    Recorder r(s, kSeenKey);
    RegistryPlan plan = AddRegistryCases(s, r);
    Finish(s);
    out.push_back({"registry", s,
                   [plan] { PresetValues(plat::kHkeyCurrentUser, std::string(kAreaKey) + "\\Seed", plan.seeds); },
                   "", 0});
  }
  {
    ScriptBuilder s = NewScript();
    Recorder r(s, kSpellingKey);
    SpellingPlan plan = AddSpellingCases(s, r, "C:\\sp");
    Finish(s);
    out.push_back({"spelling", s, [plan] { PutFiles(plan.files); }, "", 0});
  }
  out.push_back({"compare", interp_cases::CompareScript(), nullptr, "", 0});
  for (const interp_cases::FlowCase& c : interp_cases::FlowCases()) {
    out.push_back({std::string("flow_") + c.name, interp_cases::FlowScript(c), nullptr, "",
                   c.exitCode});
  }
  for (const interp_cases::LanguageCase& c : interp_cases::LanguageCases()) {
    const uint16_t lang = c.userLangId;
    out.push_back({std::string("language_") + c.name, interp_cases::LanguageScript(c),
                   [lang] { host::SetUserLangId(lang); }, "", 0});
  }
  return out;
}

}  // namespace qorv::cases
