// The fixture of every Wine test: the stub, a fresh folder per test, and
// installers written into it.
#include "tests/e2e/support/wine_harness.h"

#include <filesystem>

#include "tests/e2e/support/harness_internal.h"

namespace qorv::e2e {
namespace fs = std::filesystem;
using namespace detail;

// ---- WineTest -----------------------------------------------------------------

std::string StubPath() { return EnvOr("QORV_STUB", QORV_STUB_PATH); }

const Bytes& StubBytes() {
  static const Bytes stub = [] {
    std::string path = StubPath();
    if (!fs::exists(path)) Fail("the stub " + path + " is not built (scripts/build.sh)");
    return build::ReadFileBytes(path);
  }();
  return stub;
}

void PlantComctl32(WinePrefix& wine, const std::string& dir) {
  wine.WriteFile(dir + "\\comctl32.dll", wine.ReadFile(wine.Tool("fake_comctl32.dll")));
}

void WineTest::SetUp() {
  wine = &WinePrefix::Get();
  dir = std::string(kTestsDir) + "\\" + ArtifactName();
  wine->FreshDir(dir);
  // Done by the first wine call of the test, under whichever server it
  // runs (a display session starts its own).
  wine->resetPending_ = true;
}

std::string WineTest::WriteInstaller(const build::ScriptBuilder& script,
                                     const build::InstallerOptions& options,
                                     const std::string& name) {
  std::string path = InDir(name);
  wine->WriteFile(path, build::BuildInstaller(Stub(), script, options));
  return path;
}

std::string WineTest::ArtifactName(const std::string& suffix) const {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  if (!suffix.empty()) name += "-" + suffix;
  for (char& c : name)
    if (c == '/' || c == ' ') c = '_';
  return name;
}

}  // namespace qorv::e2e
