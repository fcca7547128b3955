// The real stub under Wine running scripts: flow and comparisons, exit
// codes, the installation directory, the language, system folders, double-
// byte text, and message boxes answered on a display. Scripts report what
// they saw by writing registry values under HKCU\Software\QorvE2E, which are
// read back exactly. The tables of tests/cases/interp_cases.h run on the host
// backend too (tests/unit/shared_interp_cases_test.cpp).
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "payload/builder.h"
#include "tests/cases/interp_cases.h"
#include "tests/e2e/support/recorded.h"
#include "tests/e2e/support/wine_harness.h"
#include "tools/common/text.h"

namespace qorv::e2e {
namespace {

namespace ic = interp_cases;
using build::Arg;
using build::ScriptBuilder;

constexpr double kRunTimeout = 30;

const char kShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char kCurrentVersion[] = "Software\\Microsoft\\Windows\\CurrentVersion";
// Wine's shell rewrites the Shell Folders values of Desktop and AppData from
// these, a few seconds after a server starts; the tests set both.
const char kUserShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// Registry changes for one `wine reg import`: many values in one wine
// process instead of one process each. Texts are UTF-8.
class RegFile {
 public:
  // key as "HKEY_CURRENT_USER\\Software\\X".
  void Sz(const std::string& key, const std::string& name, const std::string& text) {
    Line(key, Quote(name) + "=" + Quote(text));
  }
  void ExpandSz(const std::string& key, const std::string& name, const std::string& text) {
    std::string hex = "hex(2):";
    char two[8];
    for (unsigned char b : Utf8ToUtf16(text) + std::string(2, '\0')) {
      std::snprintf(two, sizeof two, "%02x,", b);
      hex += two;
    }
    hex.pop_back();
    Line(key, Quote(name) + "=" + hex);
  }
  void Dword(const std::string& key, const std::string& name, uint32_t v) {
    char d[16];
    std::snprintf(d, sizeof d, "dword:%08x", v);
    Line(key, Quote(name) + "=" + d);
  }
  void Delete(const std::string& key, const std::string& name) { Line(key, Quote(name) + "=-"); }

  void Import(WinePrefix& wine, const std::string& windowsPath) const {
    std::string text = "Windows Registry Editor Version 5.00\r\n";
    for (const auto& [key, lines] : keys_) {
      text += "\r\n[" + key + "]\r\n";
      for (const auto& l : lines) text += l + "\r\n";
    }
    text += "\r\n";
    wine.WriteFile(windowsPath, "\xFF\xFE" + Utf8ToUtf16(text));  // UTF-16LE after its byte order mark
    RunResult r = wine.Run({"reg", "import", windowsPath});
    ASSERT_EQ(r.exitCode, 0) << "reg import " << windowsPath << ": " << r;
  }

 private:
  static std::string Quote(const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
      if (c == '\\' || c == '"') q += '\\';
      q += c;
    }
    return q + "\"";
  }
  void Line(const std::string& key, const std::string& line) { keys_[key].push_back(line); }
  std::map<std::string, std::vector<std::string>> keys_;
};

const std::string kHkcuLong = "HKEY_CURRENT_USER\\";
const std::string kHklmLong = "HKEY_LOCAL_MACHINE\\";

class InterpE2E : public WineTest {
 protected:
  RunResult RunHeadless(const std::string& setup, const std::string& locale = "en_US.UTF-8") {
    RunOptions o;
    o.locale = locale;
    o.timeoutSeconds = kRunTimeout;
    return wine->Run({setup}, o);
  }
};

// ---- Tables shared with the host -------------------------------------------------

TEST_F(InterpE2E, CompareTable) {
  RunResult r = RunHeadless(WriteInstaller(ic::CompareScript()));
  EXPECT_EQ(r.exitCode, 0) << r;
  Recorded values(*wine);
  for (const auto* table : {&ic::CompareCases(), &ic::LocaleCompareCases()}) {
    for (const ic::CompareCase& c : *table) {
      EXPECT_EQ(values.Text(c.name), std::optional<std::string>(c.expected)) << c.name;
    }
  }
}

TEST_F(InterpE2E, FlowTableExitCodesAndTraces) {
  for (const ic::FlowCase& c : ic::FlowCases()) {
    std::string setup = WriteInstaller(ic::FlowScript(c), {}, std::string(c.name) + ".exe");
    RunResult r = RunHeadless(setup);
    EXPECT_FALSE(r.timedOut) << c.name;
    EXPECT_EQ(r.exitCode, static_cast<int>(c.exitCode)) << c.name << ": " << r;
  }
  Recorded values(*wine);
  for (const ic::FlowCase& c : ic::FlowCases()) {
    std::optional<std::string> expected;
    if (c.trace) expected = c.trace;
    EXPECT_EQ(values.Text(c.name), expected) << c.name;
  }
}

TEST_F(InterpE2E, InstallDirPrecedence) {
  RegFile presets;
  for (const ic::InstallDirCase& c : ic::InstallDirCases()) {
    std::string base = ic::CaseFolder(dir, c);
    wine->FreshDir(base);
    for (const auto& d : c.dirs)
      std::filesystem::create_directories(wine->HostPath(ic::Subst(d, base)));
    for (const auto& f : c.files) wine->WriteFile(ic::Subst(f, base), std::string("program"));
    std::string key = (c.hklm ? kHklmLong : kHkcuLong) + ic::kDirsKey;
    if (c.type == 1) presets.Sz(key, c.name, ic::Subst(c.value, base));
    if (c.type == 2) presets.ExpandSz(key, c.name, ic::Subst(c.value, base));
    if (c.type == 4) presets.Dword(key, c.name, 7);
  }
  presets.Import(*wine, InDir("presets.reg"));

  for (const ic::InstallDirCase& c : ic::InstallDirCases()) {
    std::string base = ic::CaseFolder(dir, c);
    std::string setup = base + "\\setup.exe";
    wine->WriteFile(setup, build::BuildInstaller(Stub(), ic::InstallDirScript(c, base)));
    RunOptions o;
    o.timeoutSeconds = kRunTimeout;
    RunResult r = c.dOption ? wine->RunExact(setup, "\"" + setup + "\" /D=" + c.dOption, o)
                            : wine->Run({setup}, o);
    EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r;
  }
  Recorded values(*wine);
  for (const ic::InstallDirCase& c : ic::InstallDirCases()) {
    std::string base = ic::CaseFolder(dir, c);
    EXPECT_EQ(values.Text(c.name), std::optional<std::string>(ic::Subst(c.expected, base)))
        << c.name;
  }
}

TEST_F(InterpE2E, LanguageThroughLocale) {
  for (const ic::LanguageCase& c : ic::LanguageCases()) {
    std::string setup = WriteInstaller(ic::LanguageScript(c), {}, std::string(c.name) + ".exe");
    RunResult r = RunHeadless(setup, c.locale);
    EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r;
  }
  Recorded values(*wine);
  for (const ic::LanguageCase& c : ic::LanguageCases()) {
    EXPECT_EQ(values.Text(c.name), std::optional<std::string>(c.expected))
        << c.name << " (" << c.locale << ")";
  }
}

// ---- System folders -----------------------------------------------------------

// The temporary folder as the program's environment gives it (TMP, else
// TEMP), without a trailing backslash.
std::string WineTempFolder(WinePrefix& wine) {
  for (const char* var : {"%TMP%", "%TEMP%"}) {
    RunResult r = wine.Run({"cmd", "/c", "echo", var});
    std::string line = r.log.substr(0, r.log.find_first_of("\r\n"));
    if (r.exitCode == 0 && !line.empty() && line != var) {
      while (!line.empty() && (line.back() == ' ' || line.back() == '\\')) line.pop_back();
      return line;
    }
  }
  ADD_FAILURE() << "neither TMP nor TEMP is set for wine programs";
  return "";
}

TEST_F(InterpE2E, FolderCodesFollowShellFoldersAndAllUsers) {
  const std::string sf = kShellFolders;
  // The prefix's own values, put back at the end of the test. The names are
  // spelled as the prefix stores them (StartUp); the program asks for
  // Startup, which the registry matches without regard to case.
  std::vector<std::unique_ptr<SavedRegValue>> saved;
  for (const char* name : {"Desktop", "Programs", "StartUp", "Start Menu", "AppData"})
    saved.push_back(std::make_unique<SavedRegValue>(*wine, "HKCU\\" + sf, name));
  for (const char* name : {"Common Desktop", "Common Programs", "Common StartUp",
                           "Common Start Menu", "Common AppData"})
    saved.push_back(std::make_unique<SavedRegValue>(*wine, "HKLM\\" + sf, name));
  saved.push_back(std::make_unique<SavedRegValue>(*wine, std::string("HKLM\\") + kCurrentVersion,
                                                  "ProgramFilesDir"));
  // Declared last, put back first.
  SavedRegValue userDesktop(*wine, "HKCU\\" + std::string(kUserShellFolders), "Desktop");
  SavedRegValue userAppData(*wine, "HKCU\\" + std::string(kUserShellFolders), "AppData");

  const std::string F = dir;
  const std::string quick = "\\Microsoft\\Internet Explorer\\Quick Launch";
  std::filesystem::create_directories(wine->HostPath(F + "\\UserAppData" + quick));
  std::filesystem::create_directories(wine->HostPath(F + "\\UserDesktop"));
  // The all-users quick-launch path exists, but as a file.
  wine->WriteFile(F + "\\CommonAppData" + quick, std::string("not a folder"));

  RegFile set;
  const std::string user = kHkcuLong + sf, common = kHklmLong + sf;
  set.Sz(user, "Desktop", F + "\\UserDesktop");
  set.Sz(kHkcuLong + kUserShellFolders, "Desktop", F + "\\UserDesktop");
  set.Sz(common, "Common Desktop", F + "\\CommonDesktop");
  set.Sz(user, "Programs", F + "\\UserPrograms");
  set.ExpandSz(common, "Common Programs", F + "\\CommonPrograms");
  set.Delete(user, "StartUp");
  set.Delete(common, "Common StartUp");
  set.ExpandSz(user, "Start Menu", F + "\\UserStartMenu");
  set.Sz(common, "Common Start Menu", F + "\\CommonStartMenu\\");
  set.Sz(user, "AppData", F + "\\UserAppData");
  set.Sz(kHkcuLong + kUserShellFolders, "AppData", F + "\\UserAppData");
  set.Sz(common, "Common AppData", F + "\\CommonAppData");
  set.Sz(kHklmLong + kCurrentVersion, "ProgramFilesDir", F + "\\PF\\");
  set.Import(*wine, InDir("folders.reg"));

  // Each code recorded with all-users off, on, and off again through 256
  // (only the low 8 bits count).
  ScriptBuilder s = ic::BaseScript();
  auto recordAll = [&s](const std::string& prefix) {
    for (int code = 246; code <= 254; ++code)
      ic::Record(s, prefix + std::to_string(code), std::string(1, static_cast<char>(code)));
    // The key text cut for 246 is whole again for 247.
    ic::Record(s, prefix + "246+247", "\xF6|\xF7");
  };
  recordAll("off.");
  s.Emit(OP_ALL_USERS, 1);
  recordAll("on.");
  s.Emit(OP_ALL_USERS, 256);
  recordAll("off256.");
  s.Emit(OP_RETURN);
  s.AddSection(0);
  RunResult r = RunHeadless(WriteInstaller(s));
  ASSERT_EQ(r.exitCode, 0) << r;

  // The program-files fallback: the value missing, then of the wrong type.
  for (const char* variant : {"missing", "expand"}) {
    RegFile pf;
    if (std::string(variant) == "missing")
      pf.Delete(kHklmLong + kCurrentVersion, "ProgramFilesDir");
    else
      pf.ExpandSz(kHklmLong + kCurrentVersion, "ProgramFilesDir", F + "\\PF");
    pf.Import(*wine, InDir(std::string("pf-") + variant + ".reg"));
    ScriptBuilder p = ic::BaseScript();
    ic::Record(p, std::string("pf.") + variant, "\xF6");
    p.Emit(OP_RETURN);
    p.AddSection(0);
    RunResult pr = RunHeadless(WriteInstaller(p, {}, std::string("pf-") + variant + ".exe"));
    EXPECT_EQ(pr.exitCode, 0) << pr;
  }

  const std::string temp = WineTempFolder(*wine);
  ASSERT_FALSE(temp.empty());
  const std::string quickUser = F + "\\UserAppData" + quick;
  const std::map<std::string, std::string> expected = {
      {"off.246", F + "\\PF"},
      {"off.247", F + "\\UserPrograms"},
      {"off.248", temp},
      {"off.249", F + "\\UserDesktop"},
      {"off.250", temp},  // the user's Start Menu is REG_EXPAND_SZ
      {"off.251", quickUser},
      {"off.252", temp},
      {"off.253", "C:\\windows"},
      {"off.254", "C:\\windows\\system32"},
      {"off.246+247", F + "\\PF|" + F + "\\UserPrograms"},
      {"on.246", F + "\\PF"},
      {"on.247", F + "\\UserPrograms"},  // Common Programs is REG_EXPAND_SZ
      {"on.248", temp},
      {"on.249", F + "\\CommonDesktop"},
      {"on.250", F + "\\CommonStartMenu"},
      {"on.251", temp},  // the all-users quick-launch path is a file
      {"on.252", temp},
      {"on.253", "C:\\windows"},
      {"on.254", "C:\\windows\\system32"},
      {"on.246+247", F + "\\PF|" + F + "\\UserPrograms"},
      {"off256.246", F + "\\PF"},
      {"off256.247", F + "\\UserPrograms"},
      {"off256.248", temp},
      {"off256.249", F + "\\UserDesktop"},
      {"off256.250", temp},
      {"off256.251", quickUser},
      {"off256.252", temp},
      {"off256.253", "C:\\windows"},
      {"off256.254", "C:\\windows\\system32"},
      {"off256.246+247", F + "\\PF|" + F + "\\UserPrograms"},
      {"pf.missing", "C:\\Program Files"},
      {"pf.expand", "C:\\Program Files"},
  };
  Recorded values(*wine);
  for (const auto& [name, text] : expected) EXPECT_EQ(values.Text(name), text) << name;
  EXPECT_EQ(values.size(), expected.size());
}

// ---- Double-byte text (code page 932) ----------------------------------------

// U+8868 is the code page 932 character 0x95 0x5C: its second byte is a
// backslash. Here in UTF-8 (file names, registry texts, read-back) and as
// the bytes a program of that code page sees (command lines).
const std::string kHyo = "\xE8\xA1\xA8";
const std::string kHyoCp932 = "\x95\x5C";

TEST_F(InterpE2E, DoubleByteCharacterEndingInBackslashByteIsNeverCut) {
  const std::string locale = "ja_JP.UTF-8";
  const std::string D = dir;
  const std::string key = kHkcuLong + ic::kDirsKey;
  SavedRegValue desktop(*wine, "HKCU\\" + std::string(kShellFolders), "Desktop");
  SavedRegValue userDesktop(*wine, "HKCU\\" + std::string(kUserShellFolders), "Desktop");

  struct Case {
    std::string name;
    std::string value;  // the registry install-dir value, UTF-8
    std::vector<std::string> files;
    std::string expected;  // VarInstallDir as code 242 expands it
  };
  const std::vector<Case> cases = {
      // The .exe rule cuts at the real backslash before the program name.
      {"dbcs.dir_then_exe_file",
       D + "\\" + kHyo + "\\tool.exe",
       {D + "\\" + kHyo + "\\tool.exe"},
       D + "\\" + kHyo},
      {"dbcs.quoted_exe_with_arguments",
       "\"" + D + "\\" + kHyo + "\\tool.exe\" /S",
       {D + "\\" + kHyo + "\\tool.exe"},
       D + "\\" + kHyo},
      // The only backslash byte after the real one is inside the character.
      {"dbcs.exe_named_by_the_character", D + "\\sub\\" + kHyo + ".exe", {}, D + "\\sub"},
      // Code 242 keeps a last character whose second byte is 0x5C ...
      {"dbcs.value_ends_in_character", D + "\\" + kHyo, {}, D + "\\" + kHyo},
      // ... and drops a real backslash after it.
      {"dbcs.value_ends_in_character_and_backslash", D + "\\" + kHyo + "\\", {}, D + "\\" + kHyo},
  };
  RegFile presets;
  for (const Case& c : cases) {
    presets.Sz(key, c.name, c.value);
    for (const auto& f : c.files) wine->WriteFile(f, std::string("program"));
  }
  presets.Sz(kHkcuLong + kShellFolders, "Desktop", D + "\\" + kHyo);
  presets.Sz(kHkcuLong + kUserShellFolders, "Desktop", D + "\\" + kHyo);
  std::filesystem::create_directories(wine->HostPath(D + "\\" + kHyo));
  presets.Import(*wine, InDir("dbcs.reg"));

  auto installDirScript = [](const std::string& name) {
    ScriptBuilder s = ic::BaseScript();
    s.dirKeyRoot = ic::kHkcu;
    s.dirKeyName = s.Str(ic::kDirsKey);
    s.dirValueName = s.Str(name);
    ic::Record(s, name, ic::kInstallDirCode);
    s.Emit(OP_RETURN);
    s.AddSection(0);
    return s;
  };
  RunOptions o;
  o.locale = locale;
  o.timeoutSeconds = kRunTimeout;
  for (const Case& c : cases) {
    RunResult r = wine->Run({WriteInstaller(installDirScript(c.name), {}, c.name + ".exe")}, o);
    EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r;
  }

  // "/D=" ending in the character, handed over as code page 932 bytes.
  {
    std::string setup = WriteInstaller(installDirScript("dbcs.d_option"), {}, "d_option.exe");
    std::string cp932Dir = D + "\\" + kHyoCp932;
    RunResult r = wine->RunExact(setup, "\"" + setup + "\" /D=" + cp932Dir, o);
    EXPECT_EQ(r.exitCode, 0) << r;
  }

  // VarExeDir: an installer in a folder named by the character, and one
  // whose own name is the character; plus a Shell Folders value ending in it.
  ScriptBuilder exe = ic::BaseScript();
  ic::Record(exe, "dbcs.exe_dir", ic::kExeDirCode);
  ic::Record(exe, "dbcs.desktop", "\xF9");
  exe.Emit(OP_RETURN);
  exe.AddSection(0);
  ScriptBuilder named = ic::BaseScript();
  ic::Record(named, "dbcs.exe_named_by_character", ic::kExeDirCode);
  named.Emit(OP_RETURN);
  named.AddSection(0);
  std::string inFolder = D + "\\" + kHyo + "\\setup.exe";
  std::string byName = D + "\\named\\" + kHyo + ".exe";
  wine->WriteFile(inFolder, build::BuildInstaller(Stub(), exe));
  wine->WriteFile(byName, build::BuildInstaller(Stub(), named));
  for (const std::string& setup : {inFolder, byName}) {
    RunResult r = wine->Run({setup}, o);
    EXPECT_EQ(r.exitCode, 0) << setup << ": " << r;
  }

  Recorded values(*wine);
  for (const Case& c : cases) EXPECT_EQ(values.Text(c.name), c.expected) << c.name;
  EXPECT_EQ(values.Text("dbcs.d_option"), D + "\\" + kHyo);
  EXPECT_EQ(values.Text("dbcs.exe_dir"), D + "\\" + kHyo);
  EXPECT_EQ(values.Text("dbcs.exe_named_by_character"), D + "\\named");
  EXPECT_EQ(values.Text("dbcs.desktop"), D + "\\" + kHyo);
}

// ---- Message boxes on a display -------------------------------------------------

const char kInvalidText[] = "Invalid instruction \xF5";       // stored; 0xF5 is a code
const char kInvalidShown[] = "Invalid instruction \xC3\xB5";  // as shown: o with tilde

// Two tables, German first; captions and the box text show VarLanguage.
ScriptBuilder TwoLanguageScript() {
  ScriptBuilder s;
  s.AddLanguage(ic::Lang(1031, "Installation " + ic::kLanguageCode, kInvalidText));
  s.AddLanguage(ic::Lang(1033, "Setup " + ic::kLanguageCode, kInvalidText));
  return s;
}

// A Yes/No box whose buttons record different markers under `name`; the
// instruction after the box records whether the run went on from there.
ScriptBuilder YesNoScript(const std::string& name) {
  ScriptBuilder s = TwoLanguageScript();
  int yes = s.NewLabel(), no = s.NewLabel();
  constexpr int32_t kYesNoQuestion = 0x24;  // MB_YESNO | MB_ICONQUESTION
  constexpr int32_t kYesLowNoHigh = 6 | (7 << 16);
  s.Emit(OP_MESSAGE_BOX, kYesNoQuestion, s.Str("Continue with " + ic::kLanguageCode + "?"),
         kYesLowNoHigh, Arg::To(yes), Arg::To(no));
  ic::Record(s, name, "neither");
  s.Emit(OP_RETURN);
  s.Bind(yes);
  ic::Record(s, name, "yes");
  s.Emit(OP_RETURN);
  s.Bind(no);
  ic::Record(s, name, "no");
  s.Emit(OP_RETURN);
  s.AddSection(0);
  return s;
}

class InterpE2EDisplay : public InterpE2E {};

TEST_F(InterpE2EDisplay, MessageBoxesBranchAndCarryTheLanguageCaption) {
  DisplaySession display(*wine);
  struct BoxCase {
    const char* name;
    const char* locale;
    int button;  // 0 Yes, 1 No, in the order the box lists them
    const char* title;
    const char* text;
    const char* recorded;
  };
  const BoxCase boxes[] = {
      {"box.en_US_yes", "en_US.UTF-8", 0, "Setup 1033", "Continue with 1033?", "yes"},
      {"box.en_US_no", "en_US.UTF-8", 1, "Setup 1033", "Continue with 1033?", "no"},
      {"box.de_DE_yes", "de_DE.UTF-8", 0, "Installation 1031", "Continue with 1031?", "yes"},
      {"box.en_GB_no", "en_GB.UTF-8", 1, "Setup 1033", "Continue with 1033?", "no"},
      // No table for French: the first (German) one.
      {"box.fr_FR_yes", "fr_FR.UTF-8", 0, "Installation 1031", "Continue with 1031?", "yes"},
  };
  for (const BoxCase& c : boxes) {
    SCOPED_TRACE(c.name);
    std::string setup = WriteInstaller(YesNoScript(c.name), {}, std::string(c.name) + ".exe");
    RunOptions o;
    o.locale = c.locale;
    Process p = wine->Start({setup}, o);
    DisplaySession::Event ev = display.Watch(p);
    ASSERT_FALSE(ev.timedOut);
    ASSERT_FALSE(ev.exited) << "no box: " << ev.result;
    ASSERT_EQ(ev.titles, std::vector<std::string>{c.title});
    display.Screenshot(ArtifactName(c.name));
    BoxContents box = display.ReadBox(c.title);
    EXPECT_EQ(box.text, c.text);
    // The button labels follow the system's language (&Yes, &Ja, &Oui);
    // the key is the mnemonic of the one wanted.
    ASSERT_EQ(box.buttons.size(), 2u);
    std::string label = box.buttons[c.button];
    size_t amp = label.find('&');
    ASSERT_TRUE(amp != std::string::npos && amp + 1 < label.size()) << label;
    std::string key(1, static_cast<char>(std::tolower(static_cast<unsigned char>(label[amp + 1]))));
    ASSERT_TRUE(display.Answer(ev.windows[0], key));
    ev = display.Watch(p);
    ASSERT_TRUE(ev.exited) << (ev.titles.empty() ? "still running" : ev.titles[0]);
    EXPECT_TRUE(ev.windows.empty());
    EXPECT_EQ(ev.result.exitCode, 0) << ev.result;
  }

  // An invalid opcode, and a jump past the last instruction: slot 14 as
  // stored (its code byte not expanded) under the chosen caption, OK only,
  // then exit code 1 and nothing after it.
  struct StopCase {
    const char* name;
    int32_t opcode;
    int32_t p0;
  };
  for (const StopCase& c :
       {StopCase{"stop.opcode_31", 31, 0}, StopCase{"stop.jump_past_end", OP_JUMP, 500}}) {
    SCOPED_TRACE(c.name);
    ScriptBuilder s = TwoLanguageScript();
    ic::Record(s, c.name, "before");
    s.Emit(c.opcode, c.p0);
    ic::Record(s, c.name, "after");
    s.Emit(OP_RETURN);
    s.AddSection(0);
    std::string setup = WriteInstaller(s, {}, std::string(c.name) + ".exe");
    Process p = wine->Start({setup});
    DisplaySession::Event ev = display.Watch(p);
    ASSERT_FALSE(ev.timedOut);
    ASSERT_FALSE(ev.exited) << "no box: " << ev.result;
    ASSERT_EQ(ev.titles, std::vector<std::string>{"Setup 1033"});
    display.Screenshot(ArtifactName(c.name));
    BoxContents box = display.ReadBox("Setup 1033");
    EXPECT_EQ(box.text, kInvalidShown);
    EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
    ASSERT_TRUE(display.Answer(ev.windows[0], "Return"));
    ev = display.Watch(p);
    ASSERT_TRUE(ev.exited);
    EXPECT_TRUE(ev.windows.empty());
    EXPECT_EQ(ev.result.exitCode, 1) << ev.result;
  }

  Recorded values(*wine);
  for (const BoxCase& c : boxes) EXPECT_EQ(values.Text(c.name), c.recorded) << c.name;
  EXPECT_EQ(values.Text("stop.opcode_31"), "before");
  EXPECT_EQ(values.Text("stop.jump_past_end"), "before");
}

}  // namespace
}  // namespace qorv::e2e
