// The example scripts, built from their .qs text, run by the real stub
// under Wine: what each writes to the registry and the disk, and the
// multi-language example's question answered on a display in two languages.
#include <filesystem>
#include <string>

#include "tests/e2e/support/wine_harness.h"
#include "tools/qorv/qs/qs.h"

namespace qorv::e2e {
namespace {

// Builds each example script from its .qs source over the real stub, runs the installer under
// Wine, and checks the registry values and folders it leaves. The Examples fixture clears the
// example keys, the uninstall entry and the multi-language target folder both before and after
// each test, so leftovers from one run cannot satisfy the next. Build turns every assembler
// diagnostic into a test failure and writes the installer into the test's folder. Text reads one
// named value, returning "<no key>" or "<no value>" so a missing entry shows up in the failed
// comparison. The parameterized MultiLanguage suite reuses this fixture and answers the question
// box on a display in each locale.
const char kPerUserKey[] = "HKCU\\Software\\QorvExample\\PerUser";
const char kMachineKey[] = "HKLM\\Software\\QorvExample\\Machine";
const char kUninstallKey[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QorvMachineExample";
const char kMultiKey[] = "HKCU\\Software\\QorvExample\\MultiLanguage";

class Examples : public WineTest {
 protected:
  void SetUp() override {
    WineTest::SetUp();
    Clean();
  }
  void TearDown() override { Clean(); }
  void Clean() {
    wine->RegDeleteKey("HKCU\\Software\\QorvExample");
    wine->RegDeleteKey("HKLM\\Software\\QorvExample");
    wine->RegDeleteKey(kUninstallKey);
    // A directory an earlier run made must not count for this one.
    std::error_code ec;
    // The error_code overload keeps remove_all from throwing when the folder is absent, which is
    // the usual case.
    std::filesystem::remove_all(wine->HostPath("C:\\QorvMultiLanguage"), ec);
  }

  // Builds examples/<name>.qs over the real stub into the test's folder.
  std::string Build(const std::string& name) {
    qs::Assembly a = qs::AssembleFile(std::string(QORV_SOURCE_DIR) + "/examples/" + name + ".qs", {});
    // Failures here are non-fatal, so the installer is still written and the test goes on to show
    // what the script did.
    for (const qs::Diagnostic& d : a.diagnostics) ADD_FAILURE() << qs::FormatDiagnostic(d);
    EXPECT_TRUE(a.ok);
    return WriteInstaller(a.script, a.installer, name + ".exe");
  }

  std::string Text(const char* key, const std::string& name) {
    std::optional<RegTree> tree = wine->RegRead(key);
    // The placeholders cannot equal any expected value, so a missing key or value fails the
    // EXPECT_EQ with a readable message.
    if (!tree) return "<no key>";
    std::optional<RegValue> v = tree->Get("", name);
    return v ? v->Text() : "<no value>";
  }
};

TEST_F(Examples, PerUserRecordsItsDirectoryAndData) {
  std::string setup = Build("per_user");
  // A fresh folder ensures the later check for its data subfolder sees only what this run created.
  wine->FreshDir("C:\\QorvE2EPerUser");
  RunResult r = wine->Run({setup, "/D=C:\\QorvE2EPerUser"});
  ASSERT_EQ(r.exitCode, 0) << r;
  EXPECT_TRUE(wine->Exists("C:\\QorvE2EPerUser\\data"));
  std::optional<RegTree> tree = wine->RegRead(kPerUserKey);
  ASSERT_TRUE(tree);
  std::optional<RegValue> v = tree->Get("", "InstallDir");
  ASSERT_TRUE(v) << "InstallDir";
  EXPECT_EQ(v->Text(), "C:\\QorvE2EPerUser");
  v = tree->Get("", "Answer");
  ASSERT_TRUE(v) << "Answer";
  EXPECT_EQ(v->Dword(), 42u);
  v = tree->Get("", "Language");
  ASSERT_TRUE(v) << "Language";
  EXPECT_EQ(v->Text(), "1033");
  const std::string settings = "[example]\nmode=per-user\n";
  v = tree->Get("", "Settings");
  ASSERT_TRUE(v) << "Settings";
  // The expected bytes are the string's characters only, with no terminating NUL, so a value
  // stored with one would fail here.
  EXPECT_EQ(v->data, Bytes(settings.begin(), settings.end()));
}

TEST_F(Examples, MachineWideWritesTheUninstallEntryAndFindsItsDirectoryAgain) {
  std::string setup = Build("machine_wide");
  RunResult r = wine->Run({setup});
  ASSERT_EQ(r.exitCode, 0) << r;
  const std::string dir = "C:\\Program Files\\Qorv Machine Example";
  EXPECT_TRUE(wine->Exists(dir));
  EXPECT_EQ(Text(kMachineKey, "InstallDir"), dir);
  EXPECT_EQ(Text(kUninstallKey, "DisplayName"), "Qorv Machine Example");
  EXPECT_EQ(Text(kUninstallKey, "DisplayVersion"), "1.2.0");
  EXPECT_EQ(Text(kUninstallKey, "Publisher"), "The qorv project");
  EXPECT_EQ(Text(kUninstallKey, "InstallLocation"), dir);
  // A second run takes the directory the registry remembers.
  wine->RegSetString(kMachineKey, "InstallDir", "C:\\QorvE2EMachine");
  r = wine->Run({setup});
  ASSERT_EQ(r.exitCode, 0) << r;
  EXPECT_TRUE(wine->Exists("C:\\QorvE2EMachine"));
  EXPECT_EQ(Text(kUninstallKey, "InstallLocation"), "C:\\QorvE2EMachine");
}

TEST_F(Examples, MultiLanguageHeadlessTakesTheUnansweredPath) {
  // No display session is opened here, so nobody answers the question and the script records
  // "none".
  RunResult r = wine->Run({Build("multi_language")});
  ASSERT_EQ(r.exitCode, 0) << r;
  EXPECT_EQ(Text(kMultiKey, "Answer"), "none");
}

struct Question {
  const char* locale;
  const char* caption;
  const char* text;
  const char* key;     // the key pressed (Return: the default button, Yes)
  const char* answer;  // what the script records
};

class MultiLanguage : public Examples, public ::testing::WithParamInterface<Question> {};

TEST_P(MultiLanguage, AsksInTheUsersLanguageAndBranches) {
  const Question& q = GetParam();
  std::string setup = Build("multi_language");
  RunOptions options;
  options.locale = q.locale;
  DisplaySession display(*wine);
  Process p = wine->Start({setup}, options);
  DisplaySession::Event ev = display.Watch(p);
  ASSERT_FALSE(ev.timedOut);
  ASSERT_FALSE(ev.exited) << "no question was asked: " << ev.result;
  // The picture is taken before answering, while the box is still on screen.
  display.Screenshot(ArtifactName(q.answer));
  ASSERT_EQ(ev.titles, std::vector<std::string>{q.caption});
  EXPECT_EQ(display.ReadBox(q.caption).text, q.text);
  ASSERT_TRUE(display.Answer(ev.windows[0], q.key));
  ev = display.Watch(p);
  ASSERT_TRUE(ev.exited);
  EXPECT_EQ(ev.result.exitCode, 0) << ev.result;
  EXPECT_EQ(Text(kMultiKey, "Answer"), q.answer);
  // The script creates the folder only on the "yes" branch; the other answer must leave it absent.
  EXPECT_EQ(wine->Exists("C:\\QorvMultiLanguage"), std::string(q.answer) == "yes");
  wine->RegDeleteKey(kMultiKey);
}

// English answers "n" and takes the "no" branch; German presses Return, which picks the default
// Yes button.
INSTANTIATE_TEST_SUITE_P(
    Examples, MultiLanguage,
    ::testing::Values(Question{"en_US.UTF-8", "Qorv multi-language example",
                               "Install the example into C:\\QorvMultiLanguage?", "n", "no"},
                      Question{"de_DE.UTF-8", "Qorv-Beispiel in mehreren Sprachen",
                               "Das Beispiel nach C:\\QorvMultiLanguage installieren?", "Return", "yes"}));

}  // namespace
}  // namespace qorv::e2e
