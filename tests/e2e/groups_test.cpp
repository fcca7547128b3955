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
#include "tests/e2e/support/wine_harness.h"

namespace qorv::e2e {
namespace {

using namespace cases;

// Code page 1252 for the bytes 0x80 to 0x9F (0 where the byte is unused).
constexpr uint16_t kCp1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// One UTF-16 unit as the byte the ANSI calls of an en_US run see.
uint8_t ToCp1252(uint16_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<uint8_t>(u);
  for (int i = 0; i < 32; ++i) {
    if (kCp1252[i] == u) return static_cast<uint8_t>(0x80 + i);
  }
  if (u >= 0x80 && u < 0xA0) return static_cast<uint8_t>(u);  // unused bytes map to themselves
  ADD_FAILURE() << "registry text holds U+" << std::hex << u << ", which code page 1252 lacks";
  return '?';
}

// Names in the registry dump and on the Linux side of drive_c are UTF-8;
// the runtime sees them in code page 1252.
std::string Utf8ToCp1252(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    uint8_t b = static_cast<uint8_t>(utf8[i]);
    int extra = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
    i += 1 + extra;
    out += static_cast<char>(ToCp1252(c > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(c)));
  }
  return out;
}

std::string Cp1252ToUtf8(const std::string& ansi) {
  std::string out;
  for (char ch : ansi) {
    uint8_t b = static_cast<uint8_t>(ch);
    uint32_t c = (b >= 0x80 && b < 0xA0 && kCp1252[b - 0x80]) ? kCp1252[b - 0x80] : b;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A value as the ANSI calls see it: string types turned from UTF-16 into
// code page 1252, unit by unit, terminators included.
RegData ToAnsi(const RegValue& v) {
  RegData d{v.type, {}};
  if (v.type == kRegSz || v.type == kRegExpandSz || v.type == 7) {
    EXPECT_EQ(v.data.size() % 2, 0u) << "odd-sized string data";
    for (size_t i = 0; i + 1 < v.data.size(); i += 2) {
      d.bytes.push_back(ToCp1252(static_cast<uint16_t>(v.data[i] | (v.data[i + 1] << 8))));
    }
  } else {
    d.bytes = v.data;
  }
  return d;
}

// Everything below HKCU\Software\QorvE2E.
RegSnapshot Recorded(WinePrefix& wine) {
  RegSnapshot out;
  std::optional<RegTree> tree = wine.RegRead(kTestKeyHkcu);
  if (!tree) {
    ADD_FAILURE() << kTestKeyHkcu << " does not exist: the run recorded nothing";
    return out;
  }
  for (const auto& [key, values] : tree->keys) {
    RegValues& converted = out[Utf8ToCp1252(key)];
    for (const auto& [name, value] : values) converted[Utf8ToCp1252(name)] = ToAnsi(value);
  }
  return out;
}

class Groups : public WineTest {};

TEST_F(Groups, Values) {
  ScriptBuilder s = NewScript();
  Recorder r(s, kValuesKey);
  AddValueCases(s, r);
  Finish(s);
  RunResult run = wine->Run({WriteInstaller(s)});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run;
  r.Check(Subtree(Recorded(*wine), "Values")[""]);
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
  ASSERT_FALSE(ev.exited) << "the run ended without a box: " << ev.result;
  display.Screenshot(ArtifactName());
  ASSERT_EQ(ev.titles, std::vector<std::string>{kCaption});
  BoxContents box = display.ReadBox(kCaption);
  EXPECT_EQ(box.title, kCaption);
  EXPECT_EQ(box.text, kSlot14);
  EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
  ASSERT_TRUE(display.Answer(ev.windows[0], "Return"));
  ev = display.Watch(p);
  ASSERT_TRUE(ev.exited) << (ev.titles.empty() ? "still running" : "a second box: " + ev.titles[0]);
  EXPECT_TRUE(ev.windows.empty());
  EXPECT_EQ(ev.result.exitCode, 1) << ev.result;
  r.Check(Subtree(Recorded(*wine), "Values")[""]);
}

// Attributes of files as Windows reports them, read with the prefix's
// attrib.exe: path (lower case) -> the letters it shows.
std::map<std::string, std::string> Attrib(WinePrefix& wine, const std::string& pattern) {
  RunResult r = wine.Run({"attrib", pattern});
  EXPECT_EQ(r.exitCode, 0) << r;
  std::map<std::string, std::string> out;
  std::istringstream lines(r.log);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t at = line.find(":\\");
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
  void SetUp() override {
    Tidy();
    WineTest::SetUp();
  }
  void TearDown() override { Tidy(); }

  static void Tidy() {
    WinePrefix& w = WinePrefix::Get();
    ClearImmutable(w.HostPath("C:\\qorv\\t\\GroupFiles.Files"));
    for (const char* decoy : {kRootDecoy, kRootDecoy2}) std::filesystem::remove(w.HostPath(decoy));
  }
};

// Runs with the current directory set: wine takes it from the Unix one.
class CurrentDirectory {
 public:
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
  options.undeletable = CanMakeImmutable(wine->HostPath(dir));
  options.ownFileLocked = true;
  ScriptBuilder s = NewScript();
  Recorder r(s, kFilesKey);
  FilesPlan plan = AddFileCases(s, r, base, options);
  Finish(s);
  LayOut(plan, [this](const std::string& w) { return wine->HostPath(Cp1252ToUtf8(w)); });
  std::string setup = WriteInstaller(s);

  RunResult run;
  {
    CurrentDirectory cwd(wine->HostPath(plan.currentDir));
    run = wine->Run({setup});
  }
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run;
  r.Check(Subtree(Recorded(*wine), "Files")[""]);
  for (const PathCheck& p : plan.paths) {
    EXPECT_EQ(wine->Exists(p.path), p.exists) << p.path;
  }
  EXPECT_TRUE(wine->Exists(setup)) << "the running installer was deleted";

  std::set<std::string> folders;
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
    EXPECT_EQ(AttributeBits(it->second) & a.mask, a.bits) << a.path << " shows " << it->second;
  }
  if (!options.undeletable)
    GTEST_SKIP() << "no immutable files here: the failing deletions did not run";
}

TEST_F(Groups, Registry) {
  const std::string canary = std::string("HKCC\\") + kCanaryKey;
  wine->RegDeleteKey(canary);
  ScriptBuilder s = NewScript();
  Recorder r(s, kSeenKey);
  RegistryPlan plan = AddRegistryCases(s, r);
  Finish(s);
  const std::string seedKey = std::string("HKCU\\") + kAreaKey + "\\Seed";
  for (const auto& [name, data] : plan.seeds) {
    ASSERT_EQ(data.type, kRegSz);
    wine->RegSetString(seedKey, name, std::string(data.bytes.begin(), data.bytes.end() - 1));
  }

  RunResult run = wine->Run({WriteInstaller(s)});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run;
  RegSnapshot all = Recorded(*wine);
  r.Check(Subtree(all, "Seen")[""]);
  ExpectTree(Subtree(all, "Reg"), plan.area, "HKCU\\Software\\QorvE2E\\Reg");
  RunResult query = wine->Run({"reg", "query", canary});
  EXPECT_NE(query.exitCode, 0) << "the canary key is still there: " << query;
}

TEST_F(Groups, Spelling) {
  ScriptBuilder s = NewScript();
  Recorder r(s, kSpellingKey);
  SpellingPlan plan = AddSpellingCases(s, r, dir + "\\spelling");
  Finish(s);
  LayOut(plan.files, [this](const std::string& w) { return wine->HostPath(Cp1252ToUtf8(w)); });

  RunResult run = wine->Run({WriteInstaller(s)});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run;
  RegSnapshot all = Recorded(*wine);
  r.Check(Subtree(all, "Spelling")[""]);
  ExpectTree(Subtree(all, "SpellingArea"), plan.area, "HKCU\\Software\\QorvE2E\\SpellingArea");
  for (const PathCheck& p : plan.files.paths) {
    EXPECT_EQ(wine->Exists(p.path), p.exists) << p.path;
  }
}

}  // namespace
}  // namespace qorv::e2e
