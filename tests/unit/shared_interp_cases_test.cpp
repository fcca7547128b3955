// The case tables that the Wine tests also run (tests/cases/interp_cases.h),
// here on the host backend. A case that passes under Wine and fails here (or
// the other way round) is a disagreement between the host backend and
// Windows.
#include <filesystem>
#include <optional>
#include <string>

#include "interp/run.h"
#include "platform/host/host_control.h"
#include "platform/platform.h"
#include "tests/cases/interp_cases.h"
#include "tests/support/host_fixture.h"
#include "tests/support/host_records.h"

namespace qorv {
namespace {

using interp_cases::CompareCase;
using interp_cases::FlowCase;
using interp_cases::InstallDirCase;
using interp_cases::LanguageCase;

// A value the script recorded, if it is there; REG_SZ is required.
std::optional<std::string> Recorded(const std::string& name) {
  return cases::RecordedText(interp_cases::kRecordKey, name);
}

template <typename Case>
std::string NameOf(const ::testing::TestParamInfo<Case>& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (c == '.') c = '_';
  return n;
}

class SharedCases : public testing::HostTest {
 protected:
  uint32_t Run(const build::ScriptBuilder& s, const std::string& args = "") {
    return RunInstaller(build::BuildInstaller(build::FakeStub(), s), args);
  }
};

// ---- Comparisons: one script, every case ---------------------------------------

TEST_F(SharedCases, CompareTable) {
  EXPECT_EQ(Run(interp_cases::CompareScript()), 0u);
  for (const CompareCase& c : interp_cases::CompareCases()) {
    EXPECT_EQ(Recorded(c.name), std::optional<std::string>(c.expected)) << c.name;
  }
}

// What Windows (seen under Wine) gives for letters beyond ASCII. A failure
// here means the host's text comparison differs from lstrcmpiA.
TEST_F(SharedCases, CompareTableBeyondAscii) {
  EXPECT_EQ(Run(interp_cases::CompareScript()), 0u);
  for (const CompareCase& c : interp_cases::LocaleCompareCases()) {
    EXPECT_EQ(Recorded(c.name), std::optional<std::string>(c.expected)) << c.name;
  }
}

// ---- Flow ---------------------------------------------------------------------

class SharedFlow : public SharedCases, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(SharedFlow, ExitCodeAndTrace) {
  const FlowCase& c = GetParam();
  EXPECT_EQ(Run(interp_cases::FlowScript(c)), c.exitCode);
  EXPECT_EQ(g_interp.callDepth, 0);  // every nested run was left
  std::optional<std::string> expected;
  if (c.trace) expected = c.trace;
  EXPECT_EQ(Recorded(c.name), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, SharedFlow, ::testing::ValuesIn(interp_cases::FlowCases()),
                         NameOf<FlowCase>);

// ---- The installation directory --------------------------------------------------

constexpr const char* kTestFolder = "C:\\qorv\\t\\SharedInstallDir";

class SharedInstallDir : public SharedCases,
                         public ::testing::WithParamInterface<InstallDirCase> {};

TEST_P(SharedInstallDir, SettlesVarInstallDir) {
  const InstallDirCase& c = GetParam();
  std::string base = interp_cases::CaseFolder(kTestFolder, c);
  std::filesystem::create_directories(HostPath(base));
  for (const auto& d : c.dirs)
    std::filesystem::create_directories(HostPath(interp_cases::Subst(d, base)));
  for (const auto& f : c.files) WriteFile(interp_cases::Subst(f, base), "program");
  uint32_t root = c.hklm ? plat::kHkeyLocalMachine : plat::kHkeyCurrentUser;
  if (c.type == plat::kRegDword) {
    uint32_t seven = 7;
    cases::PresetValue(root, interp_cases::kDirsKey, c.name, c.type, &seven, sizeof seven);
  } else if (c.type != plat::kRegNone) {
    cases::PresetText(root, interp_cases::kDirsKey, c.name, interp_cases::Subst(c.value, base),
                      c.type);
  }
  std::string args = c.dOption ? std::string("/D=") + c.dOption : "";
  uint32_t callsBefore = host::CallCount(host::Fault::kRegistry);
  EXPECT_EQ(Run(interp_cases::InstallDirScript(c, base), args), 0u);
  EXPECT_EQ(Recorded(c.name), std::optional<std::string>(interp_cases::Subst(c.expected, base)));
  if (c.keyRead != interp_cases::KeyRead::kUnchecked) {
    bool read = host::CallCountBeforeScript(host::Fault::kRegistry) > callsBefore;
    EXPECT_EQ(read, c.keyRead == interp_cases::KeyRead::kRead);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SharedInstallDir,
                         ::testing::ValuesIn(interp_cases::InstallDirCases()),
                         NameOf<InstallDirCase>);

// ---- Language selection -----------------------------------------------------------

class SharedLanguage : public SharedCases, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(SharedLanguage, RecordsTheChosenId) {
  const LanguageCase& c = GetParam();
  host::SetUserLangId(c.userLangId);
  EXPECT_EQ(Run(interp_cases::LanguageScript(c)), 0u);
  EXPECT_EQ(Recorded(c.name), std::optional<std::string>(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Table, SharedLanguage, ::testing::ValuesIn(interp_cases::LanguageCases()),
                         NameOf<LanguageCase>);

}  // namespace
}  // namespace qorv
