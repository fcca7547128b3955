// The group case tables (tests/cases) run by the real stub under Wine: one
// installer per instruction group that records what it saw into the
// registry, read back exactly; the same installers and expectations as the
// host unit tests (tests/unit/shared_group_cases_test.cpp), so a case that
// passes on both shows the host backend behaving as Windows does.
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cases/files_cases.h"
#include "tests/cases/recorder.h"
#include "tests/cases/registry_cases.h"
#include "tests/cases/spelling_cases.h"
#include "tests/cases/values_cases.h"
#include "tests/e2e/support/recorded.h"
#include "tests/e2e/support/wine_harness.h"

namespace qorv::e2e {
namespace {

using namespace cases;

class Groups : public WineTest {};

// Each group test follows the same order: the Recorder is attached to the script before the cases
// are added, Finish closes the script, and only then is the installer written and run headless.
// Afterwards the values the script recorded are read back from the registry.
TEST_F(Groups, Values) {
  ScriptBuilder s = NewScript();
  Recorder r(s, kValuesKey);
  AddValueCases(s, r);
  Finish(s);
  RunResult run = wine->Run({WriteInstaller(s)});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run;
  // The empty path picks out the values stored directly under the Values key. The Recorder
  // compares those values with the ones it expects.
  r.Check(Subtree(Recorded(*wine).Ansi(), "Values")[""]);
}

// On a display: the box of slot 14 under the language's caption, and the
// script stops there with exit code 1.
TEST_F(Groups, FailingExchangeShowsSlot14AndStops) {
  ScriptBuilder s = NewScript();
  Recorder r(s, kValuesKey);
  AddFailingExchange(s, r);
  Finish(s);
  std::string setup = WriteInstaller(s);

  DisplaySession display(*wine);
  Process p = wine->Start({setup});
  DisplaySession::Event ev = display.Watch(p);
  ASSERT_FALSE(ev.timedOut) << "neither a box nor the end of the run";
  // The box has to hold the process open. If the run has already exited here, slot 14 never
  // appeared.
  ASSERT_FALSE(ev.exited) << "the run ended without a box: " << ev.result;
  display.Screenshot(ArtifactName());
  ASSERT_EQ(ev.titles, std::vector<std::string>{kCaption});
  BoxContents box = display.ReadBox(kCaption);
  EXPECT_EQ(box.title, kCaption);
  EXPECT_EQ(box.text, kSlot14);
  EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
  ASSERT_TRUE(display.Answer(ev.windows[0], "Return"));
  ev = display.Watch(p);
  // Answering the box must end the run. Any window that is still present means a second box.
  ASSERT_TRUE(ev.exited) << (ev.titles.empty() ? "still running" : "a second box: " + ev.titles[0]);
  EXPECT_TRUE(ev.windows.empty());
  EXPECT_EQ(ev.result.exitCode, 1) << ev.result;
  // Values recorded before the failing exchange still reach the registry, and the Recorder checks
  // them too.
  r.Check(Subtree(Recorded(*wine).Ansi(), "Values")[""]);
}

// Attributes of files as Windows reports them, read with the prefix's
// attrib.exe: path (lower case) -> the letters it shows.
std::map<std::string, std::string> Attrib(WinePrefix& wine, const std::string& pattern) {
  // The output is parsed as flag letters followed by a path that starts at its drive letter. For
  // example, "A  R   C:\x\a.txt" gives "c:\x\a.txt" mapped to "AR".
  RunResult r = wine.Run({"attrib", pattern});
  EXPECT_EQ(r.exitCode, 0) << r;
  std::map<std::string, std::string> out;
  std::istringstream lines(r.log);
  for (std::string line; std::getline(lines, line);) {
    // The prefix's programs end their lines with CRLF. getline leaves the CR in place, so it is
    // removed here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t at = line.find(":\\");
    // Lines without a drive letter before the ":\" are skipped, and so is a ":\" at the very start
    // of a line.
    if (at == std::string::npos || at == 0) continue;
    std::string path = line.substr(at - 1), flags = line.substr(0, at - 1);
    for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string letters;
    for (char c : flags) {
      if (c != ' ') letters += c;
    }
    out[path] = letters;
  }
  return out;
}

// Only R, H and S are mapped, so letters such as A add nothing. For example, "ARH" gives
// kAttrReadOnly | kAttrHidden.
uint32_t AttributeBits(const std::string& letters) {
  uint32_t bits = 0;
  for (char c : letters) {
    if (c == 'R') bits |= kAttrReadOnly;
    if (c == 'H') bits |= kAttrHidden;
    if (c == 'S') bits |= kAttrSystem;
  }
  return bits;
}

// The test's folder, with nothing immutable left in it from an earlier run
// (SetUp could not empty it otherwise), and no root decoys either.
class GroupFiles : public WineTest {
 protected:
  // Tidy runs before the base SetUp, because that SetUp cannot empty a folder that still holds
  // immutable files.
  void SetUp() override {
    Tidy();
    WineTest::SetUp();
  }
  void TearDown() override { Tidy(); }

  static void Tidy() {
    WinePrefix& w = WinePrefix::Get();
    // This is the folder of the GroupFiles.Files test, cleared of its immutable flags so that it
    // can be deleted.
    ClearImmutable(w.HostPath("C:\\qorv\\t\\GroupFiles.Files"));
    for (const char* decoy : {kRootDecoy, kRootDecoy2}) std::filesystem::remove(w.HostPath(decoy));
  }
};

// Runs with the current directory set: wine takes it from the Unix one.
class CurrentDirectory {
 public:
  // Wine gives the program the host process's current directory, so the host directory is switched
  // for as long as this object lives.
  explicit CurrentDirectory(const std::string& hostPath) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(hostPath);
  }
  ~CurrentDirectory() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

TEST_F(GroupFiles, Files) {
  const std::string base = dir + "\\files";
  FilesOptions options;
  // Files that cannot be deleted are only planned when the host can make files immutable.
  // Otherwise the test skips at the end.
  options.undeletable = CanMakeImmutable(wine->HostPath(dir));
  options.ownFileLocked = true;
  ScriptBuilder s = NewScript();
  Recorder r(s, kFilesKey);
  FilesPlan plan = AddFileCases(s, r, base, options);
  Finish(s);
  // Plan paths are Windows paths in code page 1252. They are converted to UTF-8 before being
  // mapped to host paths.
  LayOut(plan, [this](const std::string& w) { return wine->HostPath(Cp1252ToUtf8(w)); });
  std::string setup = WriteInstaller(s);

  RunResult run;
  {
    // The inner scope puts the old directory back before any of the checks run.
    CurrentDirectory cwd(wine->HostPath(plan.currentDir));
    run = wine->Run({setup});
  }
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run;
  r.Check(Subtree(Recorded(*wine).Ansi(), "Files")[""]);
  for (const PathCheck& p : plan.paths) {
    EXPECT_EQ(wine->Exists(p.path), p.exists) << p.path;
  }
  EXPECT_TRUE(wine->Exists(setup)) << "the running installer was deleted";

  std::set<std::string> folders;
  // A path cut at its last backslash gives the file's folder. Collecting the folders in a set
  // means attrib runs once per folder.
  for (const AttrCheck& a : plan.attributes) folders.insert(a.path.substr(0, a.path.rfind('\\')));
  std::map<std::string, std::string> seen;
  for (const std::string& folder : folders) {
    for (auto& [path, letters] : Attrib(*wine, folder + "\\*")) seen[path] = letters;
  }
  for (const AttrCheck& a : plan.attributes) {
    std::string key = a.path;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto it = seen.find(key);
    if (it == seen.end()) {
      ADD_FAILURE() << "attrib did not list " << a.path;
      continue;
    }
    // Only the bits in the case's mask are compared. Attributes outside the mask may hold any
    // value.
    EXPECT_EQ(AttributeBits(it->second) & a.mask, a.bits) << a.path << " shows " << it->second;
  }
  // The skip comes after every check, so the remaining cases are still verified.
  if (!options.undeletable)
    GTEST_SKIP() << "no immutable files here: the failing deletions did not run";
}

TEST_F(Groups, Registry) {
  // The canary key is deleted before the run. After the run, a failing reg query shows that the
  // key does not exist.
  const std::string canary = std::string("HKCC\\") + kCanaryKey;
  wine->RegDeleteKey(canary);
  ScriptBuilder s = NewScript();
  Recorder r(s, kSeenKey);
  RegistryPlan plan = AddRegistryCases(s, r);
  Finish(s);
  const std::string seedKey = std::string("HKCU\\") + kAreaKey + "\\Seed";
  for (const auto& [name, data] : plan.seeds) {
    ASSERT_EQ(data.type, kRegSz);
    // Seeds must be REG_SZ, and their bytes end in a NUL that is dropped here. For example, "ab\0"
    // is stored as "ab".
    wine->RegSetString(seedKey, name, std::string(data.bytes.begin(), data.bytes.end() - 1));
  }

  RunResult run = wine->Run({WriteInstaller(s)});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run;
  RegSnapshot all = Recorded(*wine).Ansi();
  r.Check(Subtree(all, "Seen")[""]);
  // The whole Reg subtree must equal the planned area, so any extra key or value fails the check.
  ExpectTree(Subtree(all, "Reg"), plan.area, "HKCU\\Software\\QorvE2E\\Reg");
  RunResult query = wine->Run({"reg", "query", canary});
  EXPECT_NE(query.exitCode, 0) << "the canary key is still there: " << query;
}

TEST_F(Groups, Spelling) {
  ScriptBuilder s = NewScript();
  Recorder r(s, kSpellingKey);
  SpellingPlan plan = AddSpellingCases(s, r, dir + "\\spelling");
  Finish(s);
  // The planned files are laid out on disk before the installer runs, converted from code page
  // 1252 just as in the Files test.
  LayOut(plan.files, [this](const std::string& w) { return wine->HostPath(Cp1252ToUtf8(w)); });

  RunResult run = wine->Run({WriteInstaller(s)});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run;
  RegSnapshot all = Recorded(*wine).Ansi();
  r.Check(Subtree(all, "Spelling")[""]);
  ExpectTree(Subtree(all, "SpellingArea"), plan.area, "HKCU\\Software\\QorvE2E\\SpellingArea");
  for (const PathCheck& p : plan.files.paths) {
    EXPECT_EQ(wine->Exists(p.path), p.exists) << p.path;
  }
}

}  // namespace
}  // namespace qorv::e2e
