// The real stub under Wine as deployment tools run it: exit codes for an
// installer that cannot start, the silent option on a display (no window,
// each box answered with its default button), the manifest as the system
// reads it for each execution level, the PE checksum, installers signed
// after building, and DLL planting with the manifest in place.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interp/opcodes.h"
#include "payload/builder.h"
#include "tests/cases/script_kit.h"
#include "tests/e2e/support/recorded.h"
#include "tests/e2e/support/wine_harness.h"

namespace qorv::e2e {
namespace {

const char kCaption[] = "Deploy Test";

build::ScriptBuilder BaseScript() {
  build::ScriptBuilder s;
  s.AddLanguage(cases::Lang(1033, kCaption, "Invalid instruction"));
  return s;
}

// A host command with its output in a file (never a pipe: see the harness).
struct HostResult {
  int status = -1;
  std::string output;
};
HostResult RunHost(const std::string& command, const std::string& logPath) {
  int rc = std::system((command + " >'" + logPath + "' 2>&1").c_str());
  std::ifstream in(logPath);
  std::stringstream text;
  text << in.rdbuf();
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, text.str()};
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// ---- Cannot start: exit code 2, the box, or none under /S -----------------------

class DeployDisplay : public WineTest {};

TEST_F(DeployDisplay, CannotStartExitsTwoWithTheBoxOrSilently) {
  DisplaySession display(*wine);
  build::InstallerOptions bad;
  bad.corruptChecksum = true;
  const std::string corrupted = WriteInstaller(BaseScript(), bad, "corrupted.exe");
  struct Case {
    const char* name;
    bool openable;      // else the file is renamed before the program runs
    const char* after;  // what follows the quoted program path
    const char* box;    // the message shown, or none
  } cases[] = {
      {"corrupted", true, "", "Installer corrupted or incomplete."},
      {"corrupted_silent", true, " /S", nullptr},
      {"corrupted_silent_with_dir", true, " /S /D=C:\\Apps", nullptr},
      {"corrupted_lowercase_s", true, " /s", "Installer corrupted or incomplete."},
      {"unopenable", false, "", "Error launching installer"},
      {"unopenable_silent", false, " /S", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string setup = corrupted;
    if (!c.openable) setup = WriteInstaller(BaseScript(), {}, std::string(c.name) + ".exe");
    Process p = wine->StartExact(setup, "\"" + setup + "\"" + c.after, {}, !c.openable);
    DisplaySession::Event ev = display.Watch(p);
    ASSERT_FALSE(ev.timedOut);
    if (c.box) {
      ASSERT_FALSE(ev.exited) << "no box: " << ev.result;
      ASSERT_EQ(ev.titles, std::vector<std::string>{kErrorTitle});
      EXPECT_EQ(display.ReadBox(kErrorTitle).text.rfind(c.box, 0), 0u);
      ASSERT_TRUE(display.Answer(ev.windows[0], "Return"));
      ev = display.Watch(p);
      ASSERT_TRUE(ev.exited);
    } else {
      ASSERT_TRUE(ev.exited);
      EXPECT_TRUE(ev.windows.empty()) << "a window under /S: " << ev.titles[0];
    }
    EXPECT_EQ(ev.result.exitCode, 2) << ev.result;
    if (!c.openable) {
      EXPECT_TRUE(wine->Exists(setup + ".gone"));
    }
  }
}

// ---- /S: every box answered with its default button, none shown -----------------

// The buttons of each box type, in order, as the system numbers them.
struct BoxType {
  uint32_t type;
  std::vector<int> buttons;
};
const BoxType kBoxTypes[] = {
    {0x0, {1}},         {0x1, {1, 2}},   {0x2, {3, 4, 5}},   {0x3, {6, 7, 2}},
    {0x4, {6, 7}},      {0x5, {4, 2}},   {0x6, {2, 10, 11}},
};

// A script whose one box continues at "chosen" only for `expected`: the
// run ends with 0 when the box answered `expected` and 1 otherwise.
build::ScriptBuilder BoxScript(uint32_t style, int expected) {
  build::ScriptBuilder s = BaseScript();
  int chosen = s.NewLabel();
  s.AddSection(s.Emit(OP_MESSAGE_BOX, static_cast<int32_t>(style),
                      s.Str("Which button?"), expected, build::Arg::To(chosen), 0));
  s.Emit(OP_ABORT, s.Str(""));
  s.Bind(chosen);
  s.Emit(OP_RETURN);
  return s;
}

TEST_F(DeployDisplay, SilentAnswersEveryStyleWithItsDefaultButton) {
  DisplaySession display(*wine);
  struct Run {
    std::string name;
    uint32_t style;
    int expected;
  };
  std::vector<Run> runs;
  for (const BoxType& t : kBoxTypes) {
    for (uint32_t d = 0; d < 4; ++d) {
      int expected = d < t.buttons.size() ? t.buttons[d] : t.buttons[0];
      runs.push_back({"type" + std::to_string(t.type) + "_default" + std::to_string(d + 1),
                      t.type | (d << 8) | 0x30 /* warning icon */, expected});
    }
  }
  runs.push_back({"unknown_type", 0x7 | 0x100, 1});
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name);
    std::string setup = WriteInstaller(BoxScript(r.style, r.expected), {}, r.name + ".exe");
    Process p = wine->Start({setup, "/S"});
    DisplaySession::Event ev = display.Watch(p);
    ASSERT_FALSE(ev.timedOut);
    EXPECT_TRUE(ev.windows.empty()) << "a window under /S: " << ev.titles[0];
    if (!ev.exited) ev.result = p.Wait(10);
    EXPECT_EQ(ev.result.exitCode, 0) << "the branch of another button was taken; " << ev.result;
  }

  // The errors that show a box and stop the script: exit code 1, no window.
  build::ScriptBuilder invalid = BaseScript();
  invalid.AddSection(invalid.Emit(31));
  build::ScriptBuilder exchange = BaseScript();
  exchange.AddSection(exchange.Emit(OP_STACK, 0, 0, 1));
  for (auto* s : {&invalid, &exchange}) {
    std::string setup = WriteInstaller(*s, {}, s == &invalid ? "invalid.exe" : "exchange.exe");
    Process p = wine->Start({setup, "/NCRC", "/S"});
    DisplaySession::Event ev = display.Watch(p);
    ASSERT_TRUE(ev.exited) << setup;
    EXPECT_TRUE(ev.windows.empty()) << setup << ": " << ev.titles[0];
    EXPECT_EQ(ev.result.exitCode, 1) << setup << ": " << ev.result;
  }
}

// The control for the runs above: without /S the same boxes appear, and
// Enter on them takes the branch /S took. This also keeps a picture of a
// box as the manifest makes Wine draw it.
TEST_F(DeployDisplay, EnterOnTheShownBoxTakesTheSameBranch) {
  DisplaySession display(*wine);
  for (const BoxType& t : kBoxTypes) {
    uint32_t d = t.buttons.size() - 1;  // the last button, the farthest from the first
    uint32_t style = t.type | (d << 8) | 0x20 /* question icon */;
    std::string name = "type" + std::to_string(t.type);
    SCOPED_TRACE(name);
    std::string setup = WriteInstaller(BoxScript(style, t.buttons[d]), {}, name + ".exe");
    Process p = wine->Start({setup});
    DisplaySession::Event ev = display.Watch(p);
    ASSERT_FALSE(ev.exited) << "no box: " << ev.result;
    ASSERT_EQ(ev.titles, std::vector<std::string>{kCaption});
    EXPECT_EQ(display.ReadBox(kCaption).buttons.size(), t.buttons.size());
    if (t.type == 0x3 || t.type == 0x4) display.Screenshot(ArtifactName(name));
    ASSERT_TRUE(display.Answer(ev.windows[0], "Return"));
    ev = display.Watch(p);
    ASSERT_TRUE(ev.exited);
    EXPECT_EQ(ev.result.exitCode, 0) << ev.result;
  }
  // For a person comparing the pictures: a Yes/No box of a helper without a
  // manifest. Wine draws its buttons with the old controls (a heavy black
  // frame on the default button); the installer's have the flat version 6
  // look.
  Process plain = wine->Start({wine->Tool("msgbox.exe"), "Without Manifest", "Which button?"});
  DisplaySession::Event ev = display.Watch(plain);
  ASSERT_FALSE(ev.exited) << ev.result;
  display.Screenshot(ArtifactName("without-manifest"));
  ASSERT_TRUE(display.Answer(ev.windows[0], "Return"));
  EXPECT_EQ(plain.Wait(10).exitCode, 6);  // Yes, its default
}

// ---- The manifest, as the system reads it ----------------------------------------

class DeployManifest : public WineTest {
 protected:
  // The manifest helper's report on a program (see win32/manifest.c).
  std::string ReadManifest(const std::string& program) {
    std::string out = InDir("manifest.txt");
    RunResult r = wine->Run({wine->Tool("manifest.exe"), program, out});
    EXPECT_EQ(r.exitCode, 0) << r;
    return wine->Exists(out) ? wine->ReadFile(out) : "";
  }
};

TEST_F(DeployManifest, EachLevelReadBackFromABuiltInstaller) {
  struct Case {
    build::ExecutionLevel level;
    const char* element;
    int runLevel;  // as the activation context reports it
  } cases[] = {
      {build::ExecutionLevel::Admin, "<requestedExecutionLevel level=\"requireAdministrator\"/>", 3},
      {build::ExecutionLevel::User, "<requestedExecutionLevel level=\"asInvoker\"           />", 1},
      {build::ExecutionLevel::Highest, "<requestedExecutionLevel level=\"highestAvailable\"    />", 2},
  };
  std::string shippedSize;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    build::InstallerOptions o;
    o.executionLevel = c.level;
    std::string setup = WriteInstaller(BaseScript(), o, "level" + std::to_string(c.runLevel) + ".exe");
    std::string report = ReadManifest(setup);
    EXPECT_NE(report.find(c.element), std::string::npos) << report;
    EXPECT_NE(report.find("runlevel " + std::to_string(c.runLevel) + " uiaccess 0\n"),
              std::string::npos) << report;
    for (const char* os : {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",   // Windows 7
                           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",   // 8
                           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",   // 8.1
                           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})  // 10 and 11
      EXPECT_NE(report.find(std::string("os ") + os + "\n"), std::string::npos) << os;
    EXPECT_NE(report.find("dpiAware true\n"), std::string::npos) << report;
    EXPECT_NE(report.find("assembly Microsoft.Windows.Common-Controls,"), std::string::npos) << report;
    // The level's padding keeps the resource the size the stub ships.
    std::string size = report.substr(0, report.find('\n'));
    if (shippedSize.empty()) shippedSize = size;
    EXPECT_EQ(size, shippedSize);
    // The payload's checksum covers the rewritten manifest, and matches.
    RunResult r = wine->Run({setup});
    EXPECT_EQ(r.exitCode, 0) << r;
  }
}

// With the manifest the stub's own load of the common controls is
// redirected to version 6 (Wine's side-by-side copy); a program without a
// manifest, loading the library the same way, gets the plain one.
TEST_F(DeployManifest, CommonControlsVersion6AreLoaded) {
  RunOptions trace;
  trace.env.push_back("WINEDEBUG=+loaddll");
  std::string setup = WriteInstaller(BaseScript());
  RunResult r = wine->Run({setup}, trace);
  EXPECT_EQ(r.exitCode, 0) << r;
  EXPECT_NE(r.log.find("microsoft.windows.common-controls_6595b64144ccf1df_6."), std::string::npos)
      << r.log;
  RunResult control = wine->Run({wine->Tool("plant_probe.exe")}, trace);
  EXPECT_EQ(control.log.find("microsoft.windows.common-controls"), std::string::npos) << control.log;
  EXPECT_NE(control.log.find("comctl32"), std::string::npos) << control.log;
}

// ---- PE checksum and signing --------------------------------------------------------

class DeploySigned : public WineTest {
 protected:
  void SetUp() override {
    WineTest::SetUp();
    keys = wine->HostPath(dir);
    HostResult made = RunHost("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "
                              "'/CN=qorv throwaway test signer' -keyout " +
                                  Quote(keys + "/key.pem") + " -out " + Quote(keys + "/cert.pem"),
                              keys + "/openssl.log");
    ASSERT_EQ(made.status, 0) << made.output;
  }
  HostResult Sign(const std::string& in, const std::string& out) {
    return RunHost("osslsigncode sign -certs " + Quote(keys + "/cert.pem") + " -key " +
                       Quote(keys + "/key.pem") + " -n 'qorv test' -in " +
                       Quote(wine->HostPath(in)) + " -out " + Quote(wine->HostPath(out)),
                   keys + "/sign.log");
  }
  HostResult Verify(const std::string& file) {
    return RunHost("osslsigncode verify -CAfile " + Quote(keys + "/cert.pem") + " -in " +
                       Quote(wine->HostPath(file)),
                   keys + "/verify.log");
  }
  std::string keys;
};

// A script that shows it ran: a value under the test key.
build::ScriptBuilder RecordingScript() {
  build::ScriptBuilder s = BaseScript();
  s.AddSection(s.Here());
  cases::RecordText(s, cases::kBaseKey, "ran", "yes");
  s.Emit(OP_RETURN);
  return s;
}

TEST_F(DeploySigned, UnsignedInstallerHasTheRightPeChecksum) {
  // osslsigncode computes the checksum itself and warns when the field
  // differs; the stub as linked is the control.
  for (const build::ExecutionLevel level :
       {build::ExecutionLevel::Admin, build::ExecutionLevel::User}) {
    build::InstallerOptions o;
    o.executionLevel = level;
    o.trailing = build::Bytes(5, 0x11);  // an odd length
    std::string setup = WriteInstaller(RecordingScript(), o);
    HostResult v = Verify(setup);
    EXPECT_NE(v.output.find("PE checksum   : "), std::string::npos) << v.output;
    EXPECT_EQ(v.output.find("invalid PE checksum"), std::string::npos) << v.output;
  }
  build::Bytes stale = build::BuildInstaller(Stub(), RecordingScript());
  stale[build::PeChecksumOffset(stale)] ^= 1;
  wine->WriteFile(InDir("stale.exe"), stale);
  EXPECT_NE(Verify(InDir("stale.exe")).output.find("invalid PE checksum"), std::string::npos);
}

TEST_F(DeploySigned, SignedInstallerRunsAndTamperingIsRefused) {
  std::string setup = WriteInstaller(RecordingScript());
  std::string signedSetup = InDir("signed.exe");
  HostResult s = Sign(setup, signedSetup);
  ASSERT_EQ(s.status, 0) << s.output;
  HostResult v = Verify(signedSetup);
  EXPECT_EQ(v.status, 0) << v.output;
  EXPECT_NE(v.output.find("Signature verification: ok"), std::string::npos) << v.output;
  EXPECT_EQ(v.output.find("invalid PE checksum"), std::string::npos) << v.output;

  // The stub finds its payload and checksum in front of the signature.
  RunResult r = wine->Run({signedSetup});
  EXPECT_EQ(r.exitCode, 0) << r;
  EXPECT_EQ(Recorded(*wine).Text("ran"), "yes") << "the signed installer's script did not run";
  wine->ResetTestKeys();

  // One payload byte changed after signing: the last byte before the
  // payload's checksum, inside what both checks cover.
  build::Bytes file = build::ReadFileBytes(wine->HostPath(signedSetup));
  const build::Bytes unsignedFile = build::ReadFileBytes(wine->HostPath(setup));
  file[unsignedFile.size() - 5] ^= 0x01;
  std::string tampered = InDir("tampered.exe");
  wine->WriteFile(tampered, file);
  HostResult tv = Verify(tampered);
  EXPECT_NE(tv.status, 0) << tv.output;
  EXPECT_EQ(tv.output.find("Signature verification: ok"), std::string::npos) << tv.output;
  RunResult tr = wine->Run({tampered, "/S"});
  EXPECT_EQ(tr.exitCode, 2) << tr;
  EXPECT_FALSE(Recorded(*wine).exists()) << "the tampered script ran";
}

// ---- DLL planting with the manifest in place ---------------------------------------

class DeployPlanting : public WineTest {};

// A comctl32.dll beside the installer and another in setup.exe.local (the
// folder Windows may take DLLs from for setup.exe): with native DLLs
// preferred, neither is ever loaded, on the run's success path and on its
// failure path.
TEST_F(DeployPlanting, NeitherBesideNorInDotLocalIsLoaded) {
  RunOptions planted;
  planted.env.push_back(kPlantOverride);
  build::InstallerOptions bad;
  bad.corruptChecksum = true;
  for (bool good : {true, false}) {
    std::string caseDir = InDir(good ? "good" : "corrupted");
    wine->FreshDir(caseDir);
    wine->FreshDir(caseDir + "\\setup.exe.local");
    PlantComctl32(*wine, caseDir);
    PlantComctl32(*wine, caseDir + "\\setup.exe.local");
    std::string setup = caseDir + "\\setup.exe";
    wine->WriteFile(setup, build::BuildInstaller(Stub(), BaseScript(), good ? build::InstallerOptions{} : bad));
    RunResult r = wine->Run({setup, "/S"}, planted);
    EXPECT_EQ(r.exitCode, good ? 0 : 2) << r;
    EXPECT_FALSE(wine->Exists(caseDir + "\\" + kPlantMarker)) << "beside: " << setup;
    EXPECT_FALSE(wine->Exists(caseDir + "\\setup.exe.local\\" + kPlantMarker))
        << "setup.exe.local: " << setup;
  }
  // The control: a program loading the library by bare name takes the one
  // beside it. (This Wine does not look into <program>.local folders at
  // all, measured with the same control; the .local half guards against a
  // system that does.)
  std::string probeDir = InDir("probe");
  wine->FreshDir(probeDir);
  PlantComctl32(*wine, probeDir);
  wine->WriteFile(probeDir + "\\probe.exe", wine->ReadFile(wine->Tool("plant_probe.exe")));
  EXPECT_EQ(wine->Run({probeDir + "\\probe.exe"}, planted).exitCode, 0);
  EXPECT_TRUE(wine->Exists(probeDir + "\\" + kPlantMarker));
}

}  // namespace
}  // namespace qorv::e2e
