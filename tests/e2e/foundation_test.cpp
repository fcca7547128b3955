// The real stub under Wine: start-up, the payload check and its one error
// box, the command-line options that reach it, and the refusal to load a
// DLL planted beside the installer. Plus the harness's own checks, which
// show that a clean result in the stub's tests means something.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "payload/builder.h"
#include "tests/e2e/support/wine_harness.h"

namespace qorv::e2e {
namespace {

const char kCorrupted[] =
    "Installer corrupted or incomplete.\r\n\r\n"
    "This could be the result of a failed download or corruption from a virus.\r\n\r\n"
    "If desperate, try the /NCRC command line switch (NOT recommended)";
const char kLaunchError[] = "Error launching installer";

// A script the loader accepts that runs nothing: one language, no sections.
build::ScriptBuilder EmptyScript() {
  build::ScriptBuilder s;
  build::Language en;
  en.id = 1033;
  en.slots[6] = "Empty Test";
  s.AddLanguage(en);
  return s;
}

// Offset of the PE file header's time stamp, which the loader ignores: a
// byte in the first 512 that the stub does not need to be intact.
size_t TimeStampOffset(const Bytes& file) {
  uint32_t peOffset = file[0x3C] | (file[0x3D] << 8) | (file[0x3E] << 16) |
                      (static_cast<uint32_t>(file[0x3F]) << 24);
  return peOffset + 8;
}

// ---- Without a display --------------------------------------------------------

class Foundation : public WineTest {};

TEST_F(Foundation, ValidInstallerWithoutSectionsExitsZeroHeadless) {
  std::string setup = WriteInstaller(EmptyScript());
  RunResult r = wine->Run({setup});
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r;
}

TEST(FoundationStub, ImportTableNamesOnlyTheThreeSystemLibraries) {
  std::string dumpPath = std::string(QORV_E2E_WORK) + "/stub-imports.txt";
  std::string cmd = "i686-w64-mingw32-objdump -p '" + StubPath() + "' > '" + dumpPath + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "objdump failed; see " << dumpPath;
  std::ifstream in(dumpPath);
  std::set<std::string> dlls;
  bool delayLoad = false;
  for (std::string line; std::getline(in, line);) {
    // "Entry d <address> <size> Delay Import Directory": all zero when none.
    if (line.find("Delay Import Directory") != std::string::npos) {
      std::istringstream fields(line);
      std::string entry, letter, address, size;
      fields >> entry >> letter >> address >> size;
      delayLoad = address != "00000000" || size != "00000000";
    }
    size_t at = line.find("DLL Name:");
    if (at == std::string::npos) continue;
    std::string name = line.substr(at + 9);
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t\r") + 1);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    dlls.insert(name);
  }
  EXPECT_EQ(dlls, (std::set<std::string>{"ADVAPI32.DLL", "KERNEL32.DLL", "USER32.DLL"}));
  EXPECT_FALSE(delayLoad) << "the stub has a delay-load import table";
}

TEST_F(Foundation, PlantedComctl32IsNeverLoaded) {
  PlantComctl32(*wine, dir);
  RunOptions planted;
  planted.env.push_back(kPlantOverride);

  // Both start-up paths: a good payload, and one that fails its check.
  std::string good = WriteInstaller(EmptyScript());
  build::InstallerOptions bad;
  bad.corruptChecksum = true;
  std::string corrupted = WriteInstaller(EmptyScript(), bad, "corrupted.exe");
  for (const std::string& setup : {good, corrupted}) {
    RunResult r = wine->Run({setup}, planted);
    EXPECT_EQ(r.exitCode, setup == good ? 0 : 2) << setup << ": " << r;
    if (wine->Exists(InDir(kPlantMarker))) {
      ADD_FAILURE() << setup << " loaded the planted DLL";
      std::filesystem::remove(wine->HostPath(InDir(kPlantMarker)));
    }
  }

  // The control: a program that loads comctl32 by bare name does pick up
  // the fake under the same conditions, so the clean result above counts.
  wine->WriteFile(InDir("probe.exe"), wine->ReadFile(wine->Tool("plant_probe.exe")));
  RunResult control = wine->Run({InDir("probe.exe")}, planted);
  EXPECT_EQ(control.exitCode, 0) << control;
  ASSERT_TRUE(wine->Exists(InDir(kPlantMarker))) << "the fake DLL was not loaded by the control";
  EXPECT_NE(wine->ReadFile(InDir(kPlantMarker)).find("probe.exe"), std::string::npos);
}

// ---- On a display: the error box, or none -------------------------------------

struct PayloadCase {
  const char* name;
  std::function<void(build::InstallerOptions&)> options;
  std::vector<std::string> args;  // after the program path
  // When set, the exact command line, with %P standing for the program path.
  std::string exact;
  bool box;  // the corrupted-installer box, else none
  std::function<void(Bytes&)> patch = nullptr;  // applied to the finished file
  std::function<void(build::ScriptBuilder&)> script = nullptr;  // changes to EmptyScript()
};

void Corrupt(build::InstallerOptions& o) { o.corruptChecksum = true; }

const PayloadCase kPayloadCases[] = {
    {"valid", [](auto&) {}, {}, "", false},
    {"bad_crc", Corrupt, {}, "", true},
    {"bad_crc_ncrc", Corrupt, {"/NCRC"}, "", false},
    {"bad_crc_ncrc_twice", Corrupt, {"/NCRC", "/NCRC"}, "", false},
    {"bad_crc_ncrc_forced_by_flag8",
     [](auto& o) { o.flags = 1 | 8; o.corruptChecksum = true; }, {"/NCRC"}, "", true},
    {"valid_flag8_ncrc", [](auto& o) { o.flags = 1 | 8; }, {"/NCRC"}, "", false},
    {"bad_crc_lowercase_ncrc", Corrupt, {"/ncrc"}, "", true},
    {"bad_crc_ncrcx", Corrupt, {"/NCRCX"}, "", true},
    {"bad_crc_word_before_ncrc", Corrupt, {"word", "/NCRC"}, "", true},
    {"bad_crc_ncrc_after_other_option", Corrupt, {"/X", "/NCRC"}, "", false},
    {"bad_crc_ncrc_before_d", Corrupt, {}, "\"%P\" /NCRC /D=C:\\My Apps", false},
    // /D= takes the rest of the line, a later /NCRC included.
    {"bad_crc_ncrc_inside_d", Corrupt, {}, "\"%P\" /D=C:\\x /NCRC", true},
    {"quoted_name_then_ncrc_no_space", Corrupt, {}, "\"%P\"/NCRC", false},
    {"quoted_name_two_spaces_ncrc", Corrupt, {}, "\"%P\"  /NCRC", false},
    {"unquoted_name_then_ncrc_no_space", Corrupt, {}, "%P/NCRC", true},
    {"unquoted_name_space_ncrc", Corrupt, {}, "%P /NCRC", false},
    {"header_off_boundary", [](auto& o) { o.headerShift = 4; }, {}, "", true},
    {"header_off_boundary_ncrc", [](auto& o) { o.headerShift = 256; }, {"/NCRC"}, "", true},
    {"truncated", [](auto& o) { o.truncateBy = 1; }, {}, "", true},
    {"truncated_ncrc", [](auto& o) { o.truncateBy = 1; }, {"/NCRC"}, "", true},
    {"unknown_flag_bit", [](auto& o) { o.flags = 1 | 16; }, {}, "", true},
    {"trailing_bytes_ignored",
     [](auto& o) { o.trailing = Bytes(1000, 0xA5); }, {}, "", false},
    {"first_512_bytes_not_covered", [](auto&) {}, {}, "", false,
     [](Bytes& f) { f[TimeStampOffset(f)] ^= 0x5A; }},
    {"byte_after_512_covered", [](auto&) {}, {}, "", true,
     [](Bytes& f) { f[f.size() - 5] ^= 0x01; }},  // last byte before the checksum
    {"no_payload_at_all", [](auto&) {}, {}, "", true,
     [](Bytes& f) { f.resize(StubBytes().size()); }},
    // The payload checks out but the loader refuses the script header.
    {"header_without_language_table", [](auto&) {}, {}, "", true, nullptr,
     [](build::ScriptBuilder& s) { s.languageCountOverride = 0; }},
    {"header_block_too_short", [](auto& o) { o.headerLengthDelta = -1000; }, {}, "", true},
};

std::string Expand(const std::string& pattern, const std::string& path) {
  std::string s = pattern;
  size_t at = s.find("%P");
  if (at != std::string::npos) s.replace(at, 2, path);
  return s;
}

class FoundationDisplay : public WineTest {
 protected:
  // One case in its own folder, with the planted DLL beside the installer:
  // the run must end by itself, or show the one corrupted-installer box
  // and end once it is answered; exit code 0, or 2 after the box.
  void RunCase(DisplaySession& display, const PayloadCase& c) {
    std::string caseDir = InDir(c.name);
    wine->FreshDir(caseDir);
    PlantComctl32(*wine, caseDir);
    build::InstallerOptions options;
    c.options(options);
    build::ScriptBuilder script = EmptyScript();
    if (c.script) c.script(script);
    Bytes file = build::BuildInstaller(Stub(), script, options);
    if (c.patch) c.patch(file);
    std::string setup = caseDir + "\\setup.exe";
    wine->WriteFile(setup, file);

    RunOptions planted;
    planted.env.push_back(kPlantOverride);
    std::vector<std::string> args = {setup};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Process p = c.exact.empty() ? wine->Start(args, planted)
                                : wine->StartExact(setup, Expand(c.exact, setup), planted);
    DisplaySession::Event ev = display.Watch(p);
    ASSERT_FALSE(ev.timedOut) << "neither a box nor the end of the run";
    if (!ev.windows.empty()) display.Screenshot(ArtifactName(c.name));

    if (!c.box) {
      ASSERT_TRUE(ev.windows.empty()) << "unexpected window: " << ev.titles[0];
    } else {
      ASSERT_FALSE(ev.exited) << "the run ended without a box: " << ev.result;
      ASSERT_EQ(ev.titles, std::vector<std::string>{kErrorTitle});
      BoxContents box = display.ReadBox(kErrorTitle);
      EXPECT_EQ(box.title, kErrorTitle);
      EXPECT_EQ(box.text, kCorrupted);
      EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
      ASSERT_TRUE(display.Answer(ev.windows[0], "Return"));
      ev = display.Watch(p);
      // Answered, the run ends without a second box.
      ASSERT_TRUE(ev.exited) << (ev.titles.empty() ? "still running" : ev.titles[0]);
      EXPECT_TRUE(ev.windows.empty());
    }
    EXPECT_EQ(ev.result.exitCode, c.box ? 2 : 0) << ev.result;
    EXPECT_FALSE(wine->Exists(caseDir + "\\" + kPlantMarker)) << "the planted DLL was loaded";
  }
};

// Every case in one display session (starting one costs seconds); a case
// that fails does not stop the others. The planted DLL in every case folder
// checks every start-up path, the box included, against DLL planting.
TEST_F(FoundationDisplay, PayloadCheckShowsOneErrorBoxOrNone) {
  DisplaySession display(*wine);
  for (const PayloadCase& c : kPayloadCases) {
    SCOPED_TRACE(c.name);
    RunCase(display, c);
  }
}

// The program's own file cannot be opened: the launcher renames it after
// the process is created and before it runs (Windows allows renaming a
// running program; GetModuleFileNameA keeps the old name).
TEST_F(FoundationDisplay, OwnFileThatCannotBeOpenedGivesTheLaunchError) {
  DisplaySession display(*wine);
  std::string setup = WriteInstaller(EmptyScript());
  Process p = wine->StartExact(setup, "\"" + setup + "\"", {}, /*renameFirst=*/true);
  DisplaySession::Event ev = display.Watch(p);
  ASSERT_FALSE(ev.timedOut);
  ASSERT_FALSE(ev.exited) << "no box: " << ev.result;
  EXPECT_TRUE(wine->Exists(setup + ".gone"));
  EXPECT_FALSE(wine->Exists(setup));
  ASSERT_EQ(ev.titles, std::vector<std::string>{kErrorTitle});
  display.Screenshot(ArtifactName());
  BoxContents box = display.ReadBox(kErrorTitle);
  EXPECT_EQ(box.title, kErrorTitle);
  EXPECT_EQ(box.text, kLaunchError);
  EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
  ASSERT_TRUE(display.Answer(ev.windows[0], "Return"));
  ev = display.Watch(p);
  ASSERT_TRUE(ev.exited);
  EXPECT_TRUE(ev.windows.empty());
  EXPECT_EQ(ev.result.exitCode, 2) << ev.result;
}

// ---- The harness itself ----------------------------------------------------------

class WineHarness : public WineTest {};

TEST_F(WineHarness, LauncherHandsOverTheExactCommandLine) {
  std::string prog = InDir("cmdline.exe");
  wine->WriteFile(prog, wine->ReadFile(wine->Tool("cmdline.exe")));
  std::string out = InDir("seen.txt");
  RunOptions o;
  o.env.push_back("QORV_CMDLINE_OUT=" + out);
  for (const std::string& line :
       {"\"" + prog + "\"/D=C:\\Apps", "\"" + prog + "\"  /D=C:\\My Apps", prog + "/NCRC",
        prog, "\"" + prog + "\" \"quoted arg\"  trailing "}) {
    SCOPED_TRACE(line);
    RunResult r = wine->RunExact(prog, line, o);
    ASSERT_EQ(r.exitCode, 0) << r;
    EXPECT_EQ(wine->ReadFile(out), line);
  }
}

TEST_F(WineHarness, RegistryRoundTripIsExact) {
  const std::string key = std::string(kTestKeyHkcu) + "\\Round Trip";
  wine->RegSetString(key, "name with space", "\"C:\\Program Files\\Tool\\uninst.exe\" /S");
  wine->RegSetString(key, "", "default");
  wine->RegSetString(key, "trailing", "C:\\dir\\");
  wine->RegSetExpandString(key, "expand", "%TEMP%\\x");
  wine->RegSetDword(key, "dword", 0xFFFFFFFEu);
  wine->RegSetBinary(key, "binary", {0x00, 0x01, 0xFF});
  wine->RegSetDword(key + "\\Sub", "inner", 5);

  auto utf16 = [](const std::string& ascii) {
    Bytes b;
    for (char c : ascii) b.insert(b.end(), {static_cast<uint8_t>(c), 0});
    b.insert(b.end(), {0, 0});
    return b;
  };
  auto tree = wine->RegRead(key);
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(tree->Get("", "name with space"),
            (RegValue{1, utf16("\"C:\\Program Files\\Tool\\uninst.exe\" /S")}));
  EXPECT_EQ(tree->Get("", ""), (RegValue{1, utf16("default")}));
  std::optional<RegValue> trailing = tree->Get("", "trailing");
  ASSERT_TRUE(trailing);
  EXPECT_EQ(trailing->Text(), "C:\\dir\\");
  EXPECT_EQ(tree->Get("", "expand"), (RegValue{2, utf16("%TEMP%\\x")}));
  EXPECT_EQ(tree->Get("", "dword"), (RegValue{4, {0xFE, 0xFF, 0xFF, 0xFF}}));
  EXPECT_EQ(tree->Get("", "binary"), (RegValue{3, {0x00, 0x01, 0xFF}}));
  std::optional<RegValue> inner = tree->Get("Sub", "inner");
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->Dword(), 5u);
  EXPECT_EQ(tree->keys.size(), 2u);
  EXPECT_EQ(tree->keys.at("").size(), 6u);

  {
    SavedRegValue existing(*wine, key, "name with space");
    SavedRegValue missing(*wine, key, "not there yet");
    wine->RegSetDword(key, "name with space", 1);
    wine->RegSetString(key, "not there yet", "x");
  }
  auto restored = wine->RegRead(key);
  EXPECT_EQ(restored->Get("", "name with space"), tree->Get("", "name with space"));
  EXPECT_FALSE(restored->Get("", "not there yet").has_value());

  EXPECT_TRUE(wine->RegDeleteValue(key, "dword"));
  EXPECT_FALSE(wine->RegRead(key)->Get("", "dword").has_value());
  EXPECT_TRUE(wine->RegDeleteKey(key));
  EXPECT_FALSE(wine->RegRead(key).has_value());
  EXPECT_FALSE(wine->RegDeleteKey(key));
}

TEST_F(WineHarness, LocaleReachesTheProgram) {
  struct Case {
    const char* locale;
    const char* expected;  // language id, ANSI code page
  };
  for (const Case& c : {Case{"en_US.UTF-8", "1033 1252"}, Case{"en_GB.UTF-8", "2057 1252"},
                        Case{"de_DE.UTF-8", "1031 1252"}, Case{"ja_JP.UTF-8", "1041 932"}}) {
    RunOptions o;
    o.locale = c.locale;
    RunResult r = wine->Run({wine->Tool("langid.exe")}, o);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.log.substr(0, r.log.find_first_of("\r\n")), c.expected) << c.locale;
  }
}

// The box machinery on a program whose boxes are known, so that "no box"
// in the tests above is a real observation.
TEST_F(WineHarness, BoxesAreSeenReadAndAnswered) {
  DisplaySession display(*wine);
  struct Case {
    const char* title;
    const char* key;
    int button;
  };
  for (const Case& c : {Case{"Harness Box", "y", 6}, Case{"Harness Box", "n", 7},
                        Case{"Harness Box", "Return", 6},
                        Case{"Pr\xC3\xBC" "fung \xC3\x84\xC3\x96\xC3\x9C", "n", 7}}) {
    SCOPED_TRACE(c.key);
    Process p = wine->Start({wine->Tool("msgbox.exe"), c.title, "Line one\r\nLine two"});
    DisplaySession::Event ev = display.Watch(p);
    ASSERT_FALSE(ev.exited) << ev.result;
    ASSERT_EQ(ev.titles, std::vector<std::string>{c.title});
    BoxContents box = display.ReadBox(c.title);
    EXPECT_EQ(box.title, c.title);
    EXPECT_EQ(box.text, "Line one\r\nLine two");
    EXPECT_EQ(box.buttons, (std::vector<std::string>{"&Yes", "&No"}));
    ASSERT_TRUE(display.Answer(ev.windows[0], c.key));
    ev = display.Watch(p);
    ASSERT_TRUE(ev.exited);
    EXPECT_EQ(ev.result.exitCode, c.button);
  }
  display.Screenshot(ArtifactName("empty-screen"));

  // A box nobody answers: the wait gives up and stops the prefix.
  Process hung = wine->Start({wine->Tool("msgbox.exe"), "Nobody Answers", "..."});
  ASSERT_FALSE(display.Watch(hung).exited);
  RunResult r = hung.Wait(1);
  EXPECT_TRUE(r.timedOut);
  EXPECT_TRUE(display.VisibleWindows().empty());
}

}  // namespace
}  // namespace qorv::e2e
