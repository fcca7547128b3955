// The group case tables (tests/cases) run against the host backend: the
// same installers and the same expectations as the Wine end-to-end tests,
// so that a case that passes on both shows the host behaving as Windows.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/host_control.h"
#include "platform/platform.h"
#include "tests/cases/files_cases.h"
#include "tests/cases/recorder.h"
#include "tests/cases/registry_cases.h"
#include "tests/cases/spelling_cases.h"
#include "tests/cases/values_cases.h"
#include "tests/support/host_fixture.h"
#include "tests/support/host_records.h"

namespace qorv {
namespace {

using namespace cases;

// Reads the whole HKCU tree under kBaseKey; each test takes its own child with Subtree and checks
// the entry under the empty name, which the recorder filled.
RegSnapshot Recorded() { return DumpRegistry(plat::kHkeyCurrentUser, kBaseKey); }

class SharedGroupCases : public testing::HostTest {
 protected:
  // Wraps the script in an installer around the fake stub and returns the installer's exit code.
  uint32_t Run(const ScriptBuilder& script) {
    return RunInstaller(build::BuildInstaller(build::FakeStub(), script));
  }
};

TEST_F(SharedGroupCases, Values) {
  ScriptBuilder s = NewScript();
  Recorder r(s, kValuesKey);
  AddValueCases(s, r);
  Finish(s);
  EXPECT_EQ(Run(s), 0u);
  // No message box may appear on a run that succeeds.
  EXPECT_TRUE(boxes.empty());
  r.Check(Subtree(Recorded(), "Values")[""]);
}

TEST_F(SharedGroupCases, FailingExchange) {
  ScriptBuilder s = NewScript();
  Recorder r(s, kValuesKey);
  AddFailingExchange(s, r);
  Finish(s);
  // The failing exchange stops the run with exit code 1 and exactly one error box, yet the
  // recorder is still checked, so what was recorded before the failure must remain.
  EXPECT_EQ(Run(s), 1u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, kSlot14);
  EXPECT_EQ(boxes[0].caption, kCaption);
  EXPECT_EQ(boxes[0].style, plat::kMbIconError);
  r.Check(Subtree(Recorded(), "Values")[""]);
}

class SharedFileCases : public SharedGroupCases {
 protected:
  // Clears the immutable flag from everything under root() before the base teardown runs.
  void TearDown() override {
    ClearImmutable(root());
    SharedGroupCases::TearDown();
  }
};

TEST_F(SharedFileCases, Files) {
  const std::string base = "C:\\g";
  FilesOptions options;
  // The undeletable cases are enabled only when the host can mark a probe file immutable.
  options.undeletable = CanMakeImmutable(root() + "/probe");
  ScriptBuilder s = NewScript();
  Recorder r(s, kFilesKey);
  FilesPlan plan = AddFileCases(s, r, base, options);
  Finish(s);
  // Creates the plan's files and folders at the host paths mapped from their Windows paths; the
  // current directory is set next, before the run.
  LayOut(plan, [this](const std::string& w) { return HostPath(w); });
  host::SetCurrentDirectory(plan.currentDir);

  EXPECT_EQ(Run(s), 0u);
  r.Check(Subtree(Recorded(), "Files")[""]);
  for (const PathCheck& p : plan.paths) {
    EXPECT_EQ(Exists(p.path), p.exists) << p.path;
  }
  for (const AttrCheck& a : plan.attributes) {
    uint32_t attributes = plat::GetAttributes(a.path.c_str());
    // A path whose attributes cannot be read stops the test rather than masking an invalid value.
    ASSERT_NE(attributes, plat::kInvalidAttributes) << a.path;
    EXPECT_EQ(attributes & a.mask, a.bits) << a.path;
  }
  // The skip comes after every check, so the checks that did run still count.
  if (!options.undeletable)
    GTEST_SKIP() << "no immutable files here: the failing deletions did not run";
}

TEST_F(SharedGroupCases, Registry) {
  ScriptBuilder s = NewScript();
  Recorder r(s, kSeenKey);
  RegistryPlan plan = AddRegistryCases(s, r);
  Finish(s);
  // The seed values must exist under kAreaKey\Seed before the script runs; a failed preset stops
  // the test here.
  PresetValues(plat::kHkeyCurrentUser, std::string(kAreaKey) + "\\Seed", plan.seeds);
  ASSERT_FALSE(HasFailure()) << "the seed values could not be set";

  EXPECT_EQ(Run(s), 0u);
  RegSnapshot all = Recorded();
  r.Check(Subtree(all, "Seen")[""]);
  ExpectTree(Subtree(all, "Reg"), plan.area, "HKCU\\Software\\QorvE2E\\Reg");
  // The script must not have created the canary key under the kHkcc root: opening it has to fail
  // with file-not-found.
  plat::RegKey canary;
  EXPECT_EQ(plat::RegOpenKey(plat::RootKey(kHkcc), kCanaryKey, plat::kKeyRead, &canary),
            plat::kErrorFileNotFound);
}

// Where the host still spells or compares text differently from Windows,
// this fails; the cases say what Windows (Wine 8) does.
TEST_F(SharedGroupCases, Spelling) {
  ScriptBuilder s = NewScript();
  Recorder r(s, kSpellingKey);
  SpellingPlan plan = AddSpellingCases(s, r, "C:\\sp");
  Finish(s);
  // Only the file part of the spelling plan is laid out on disk; its paths are checked after the
  // run.
  LayOut(plan.files, [this](const std::string& w) { return HostPath(w); });

  EXPECT_EQ(Run(s), 0u);
  RegSnapshot all = Recorded();
  r.Check(Subtree(all, "Spelling")[""]);
  ExpectTree(Subtree(all, "SpellingArea"), plan.area, "HKCU\\Software\\QorvE2E\\SpellingArea");
  for (const PathCheck& p : plan.files.paths) {
    EXPECT_EQ(Exists(p.path), p.exists) << p.path;
  }
}

}  // namespace
}  // namespace qorv
