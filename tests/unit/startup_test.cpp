// Start-up: the command line taken apart, the program's own file, the two
// fatal messages and the exit code.
#include "launcher/startup.h"

#include <gtest/gtest.h>

#include "interp/opcodes.h"

#include <functional>
#include <string>

#include "payload/builder.h"
#include "payload/loader.h"
#include "platform/host/host_control.h"
#include "tests/support/host_fixture.h"
#include "text/message_box.h"
#include "text/variables.h"

namespace qorv {
namespace {

class StartupTest : public testing::HostTest {};

TEST_F(StartupTest, ParseCommandLineTable) {
  const std::string longDir(1100, 'a');
  struct Case {
    std::string line;
    std::string cmdLine;
    std::string installDir;
    int noCrc;
    int silent = 0;
  } cases[] = {
      {R"("C:\My Dir\setup.exe" /NCRC /D=C:\My Apps)", R"("C:\My Dir\setup.exe" /NCRC)", R"(C:\My Apps)", 1},
      {R"("C:\s.exe"  /D=C:\Apps)", R"("C:\s.exe" )", R"(C:\Apps)", 0},  // one space stays
      {R"("C:\s.exe" /ncrc)", R"("C:\s.exe" /ncrc)", "", 0},
      {R"("C:\s.exe" /NCRCX)", R"("C:\s.exe" /NCRCX)", "", 0},
      {R"("C:\s.exe" /NCRC/D=C:\x)", R"("C:\s.exe" /NCRC/D=C:\x)", "", 0},
      {R"("C:\s.exe" word /NCRC)", R"("C:\s.exe" word /NCRC)", "", 0},
      {R"("C:\s.exe" word /D=C:\x)", R"("C:\s.exe" word /D=C:\x)", "", 0},
      {R"("C:\s.exe" /D=)", R"("C:\s.exe")", "", 0},
      {R"("C:\s.exe")", R"("C:\s.exe")", "", 0},
      {R"("C:\s.exe"/D=C:\Apps)", R"("C:\s.exe)", R"(C:\Apps)", 0},
      {R"(C:\s.exe/NCRC)", R"(C:\s.exe/NCRC)", "", 0},
      {R"(C:\s.exe /NCRC /NCRC)", R"(C:\s.exe /NCRC /NCRC)", "", 2},
      {R"(C:\s.exe /X /NCRC  )", R"(C:\s.exe /X /NCRC  )", "", 1},
      {R"(C:\s.exe /D=C:\A /NCRC)", R"(C:\s.exe)", R"(C:\A /NCRC)", 0},
      {R"(C:\s.exe /d=C:\A)", R"(C:\s.exe /d=C:\A)", "", 0},
      {R"(C:\s.exe /NCRC /D="C:\x y")", R"(C:\s.exe /NCRC)", R"("C:\x y")", 1},
      {R"(C:\s.exe / /NCRC)", R"(C:\s.exe / /NCRC)", "", 1},
      {R"("C:\s.exe /NCRC)", R"("C:\s.exe /NCRC)", "", 0},  // no closing quote
      {R"(/NCRC)", R"(/NCRC)", "", 0},                       // the program's name
      {R"( /NCRC)", R"( /NCRC)", "", 1},                     // an empty name
      {"", "", "", 0},
      // 1023 characters are kept; /D= takes what is left of them.
      {R"(C:\s.exe /D=)" + longDir, R"(C:\s.exe)", longDir.substr(0, 1023 - 12), 0},
      // /S: the same run of options, the same whole-word test as /NCRC,
      // and it stays in VarCmdLine.
      {R"("C:\My Dir\setup.exe" /S)", R"("C:\My Dir\setup.exe" /S)", "", 0, 1},
      {R"(C:\s.exe /S /NCRC)", R"(C:\s.exe /S /NCRC)", "", 1, 1},
      {R"(C:\s.exe /NCRC /S)", R"(C:\s.exe /NCRC /S)", "", 1, 1},
      {R"(C:\s.exe /NCRC /S /D=C:\My Apps)", R"(C:\s.exe /NCRC /S)", R"(C:\My Apps)", 1, 1},
      {R"(C:\s.exe /D=C:\x /S)", R"(C:\s.exe)", R"(C:\x /S)", 0, 0},  // part of the directory
      {R"(C:\s.exe /s)", R"(C:\s.exe /s)", "", 0, 0},
      {R"(C:\s.exe /SX)", R"(C:\s.exe /SX)", "", 0, 0},
      {R"(C:\s.exe /S/NCRC)", R"(C:\s.exe /S/NCRC)", "", 0, 0},
      {R"(C:\s.exe word /S)", R"(C:\s.exe word /S)", "", 0, 0},
      {R"(C:\s.exe word /S /NCRC)", R"(C:\s.exe word /S /NCRC)", "", 0, 0},
      {R"(C:\s.exe /X /S  )", R"(C:\s.exe /X /S  )", "", 0, 1},
      {R"("C:\s.exe"/S)", R"("C:\s.exe"/S)", "", 0, 1},
      {R"(C:\s.exe/S)", R"(C:\s.exe/S)", "", 0, 0},  // part of the program's name
      {R"(C:\s.exe /S /S)", R"(C:\s.exe /S /S)", "", 0, 1},
  };
  for (const Case& c : cases) {
    ResetRuntime();
    host::SetCommandLine(c.line);
    ParseCommandLine();
    EXPECT_EQ(std::string(VariableAt(kVarCmdLine)), c.cmdLine) << c.line;
    EXPECT_EQ(std::string(VariableAt(kVarInstallDir)), c.installDir) << c.line;
    EXPECT_EQ(g_startup.noCrcOption, c.noCrc) << c.line;
    EXPECT_EQ(g_messageBox.silent, c.silent) << c.line;
  }
}

// Every box type with every default-button value: the button Enter would
// press. Rows are the types 0-6 and two unknown ones, columns the default
// button bits 0x000, 0x100, 0x200, 0x300.
TEST_F(StartupTest, DefaultButtonTable) {
  constexpr int OK = 1, CANCEL = 2, ABORT = 3, RETRY = 4, IGNORE = 5, YES = 6, NO = 7,
                TRYAGAIN = 10, CONTINUE = 11;
  struct Row {
    uint32_t type;
    int byDefault[4];
  } rows[] = {
      {0x0, {OK, OK, OK, OK}},                         // OK
      {0x1, {OK, CANCEL, OK, OK}},                     // OK, Cancel
      {0x2, {ABORT, RETRY, IGNORE, ABORT}},            // Abort, Retry, Ignore
      {0x3, {YES, NO, CANCEL, YES}},                   // Yes, No, Cancel
      {0x4, {YES, NO, YES, YES}},                      // Yes, No
      {0x5, {RETRY, CANCEL, RETRY, RETRY}},            // Retry, Cancel
      {0x6, {CANCEL, TRYAGAIN, CONTINUE, CANCEL}},     // Cancel, Try Again, Continue
      {0x7, {OK, OK, OK, OK}},                         // unknown types
      {0xF, {OK, OK, OK, OK}},
  };
  // Icon, modality and other bits around the two fields change nothing.
  const uint32_t others[] = {0, 0x10 /* error icon */, 0x40 | 0x2000 | 0x40000 | 0x80000000u};
  for (const Row& r : rows) {
    for (uint32_t d = 0; d < 16; ++d) {
      int expected = d < 4 ? r.byDefault[d] : r.byDefault[0];  // past every button: the first
      for (uint32_t other : others) {
        uint32_t style = r.type | (d << 8) | other;
        EXPECT_EQ(DefaultButton(style), expected) << std::hex << "style 0x" << style;
      }
    }
  }
}

TEST_F(StartupTest, SilentBoxShowsNothingAndAnswersTheDefault) {
  g_messageBox.silent = 1;
  AnswerBoxes({plat::kIdYes, plat::kIdYes});
  EXPECT_EQ(ShowMessageBox("Q", plat::kMbYesNo | 0x100), plat::kIdNo);
  EXPECT_EQ(ShowMessageBox("E", plat::kMbIconError), plat::kIdOk);
  EXPECT_TRUE(boxes.empty());
}

// Cannot start: exit code 2, with the box, or without it under /S.
TEST_F(StartupTest, CannotStartExitsTwoWithOrWithoutTheBox) {
  build::InstallerOptions bad;
  bad.corruptChecksum = true;
  const build::Bytes corrupted =
      build::BuildInstaller(build::FakeStub(), testing::MinimalScript(), bad);
  struct Case {
    const char* what;
    const char* args;
    bool openable;
    const char* text;  // the box, or none when null
  } cases[] = {
      {"corrupted", "", true, kTextCorrupted},
      {"corrupted, silent", "/S", true, nullptr},
      {"corrupted, silent and /D=", "/S /D=C:\\x", true, nullptr},
      {"corrupted, /s is not silent", "/s", true, kTextCorrupted},
      {"own file missing", "", false, kTextLaunchError},
      {"own file missing, silent", "/S", false, nullptr},
  };
  for (const Case& c : cases) {
    ResetRuntime();
    boxes.clear();
    if (c.openable) {
      EXPECT_EQ(RunInstaller(corrupted, c.args), kExitCannotStart) << c.what;
    } else {
      host::SetModulePath("C:\\missing\\setup.exe");
      host::SetCommandLine(std::string("setup.exe ") + c.args);
      EXPECT_EQ(Startup(), kExitCannotStart) << c.what;
    }
    if (c.text) {
      ASSERT_EQ(boxes.size(), 1u) << c.what;
      EXPECT_EQ(boxes[0].text, c.text) << c.what;
    } else {
      EXPECT_TRUE(boxes.empty()) << c.what;
    }
  }
}

// Under /S the script runs on as if Enter had been pressed on each box:
// message boxes branch on their default button; the invalid-instruction and
// stack errors abort with exit code 1. No box is shown.
TEST_F(StartupTest, SilentScriptTakesDefaultButtons) {
  struct Case {
    const char* what;
    int32_t style;
    int32_t exitCode;  // 1: the Yes branch (abort) was taken; 0: the No branch
  } cases[] = {
      {"Yes, No; default Yes", plat::kMbYesNo, 1},
      {"Yes, No; default No", plat::kMbYesNo | 0x100, 0},
      {"Yes, No; default past the buttons", plat::kMbYesNo | 0x200, 1},
      {"Yes, No, Cancel; default Cancel", 0x3 | 0x200, 0},
  };
  for (const Case& c : cases) {
    ResetRuntime();
    boxes.clear();
    build::ScriptBuilder s = testing::MinimalScript();
    int yes = s.NewLabel(), no = s.NewLabel();
    s.AddSection(s.Emit(OP_MESSAGE_BOX, c.style, s.Str("Go on?"),
                        plat::kIdYes | (plat::kIdNo << 16), build::Arg::To(yes),
                        build::Arg::To(no)));
    s.Emit(OP_RETURN);  // Cancel
    s.Bind(yes);
    s.Emit(OP_ABORT, s.Str(""));
    s.Bind(no);
    s.Emit(OP_RETURN);
    EXPECT_EQ(RunInstaller(build::BuildInstaller(build::FakeStub(), s), "/S"),
              static_cast<uint32_t>(c.exitCode)) << c.what;
    EXPECT_TRUE(boxes.empty()) << c.what;
  }

  struct Abort {
    const char* what;
    std::function<void(build::ScriptBuilder&)> emit;
  } aborts[] = {
      {"invalid opcode", [](build::ScriptBuilder& s) { s.AddSection(s.Emit(31)); }},
      {"exchange deeper than the stack",
       [](build::ScriptBuilder& s) { s.AddSection(s.Emit(OP_STACK, 0, 0, 1)); }},
  };
  for (const Abort& a : aborts) {
    ResetRuntime();
    boxes.clear();
    build::ScriptBuilder s = testing::MinimalScript();
    a.emit(s);
    s.Emit(OP_RETURN);
    EXPECT_EQ(RunInstaller(build::BuildInstaller(build::FakeStub(), s), "/S"), kExitAborted)
        << a.what;
    EXPECT_TRUE(boxes.empty()) << a.what;
  }
}

TEST_F(StartupTest, LongCommandLineIsCutTo1023) {
  std::string line = "C:\\s.exe " + std::string(2000, 'b');
  host::SetCommandLine(line);
  ParseCommandLine();
  EXPECT_EQ(std::string(VariableAt(kVarCmdLine)), line.substr(0, 1023));
}

TEST_F(StartupTest, FixedTexts) {
  EXPECT_STREQ(kTextLaunchError, "Error launching installer");
  EXPECT_STREQ(kTextCorrupted,
               "Installer corrupted or incomplete.\r\n\r\nThis could be the result of a failed "
               "download or corruption from a virus.\r\n\r\nIf desperate, try the /NCRC command "
               "line switch (NOT recommended)");
  EXPECT_STREQ(kDefaultCaption, "QORV ERROR");
}

TEST_F(StartupTest, ShowMessageBoxUsesTheCaptionAndReturnsTheButton) {
  plat::StrCopy(g_messageBox.caption, "My Caption");
  AnswerBoxes({plat::kIdYes});
  EXPECT_EQ(ShowMessageBox("Some text", plat::kMbYesNo), plat::kIdYes);
  EXPECT_EQ(ShowMessageBox("Again", plat::kMbIconError), 0);  // no box could be shown
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Some text");
  EXPECT_EQ(boxes[0].caption, "My Caption");
  EXPECT_EQ(boxes[0].style, plat::kMbYesNo);
  EXPECT_EQ(boxes[1].style, plat::kMbIconError);
}

TEST_F(StartupTest, ValidInstallerRunsWithoutABox) {
  build::Bytes f =
      build::BuildInstaller(build::FakeStub(), testing::MinimalScript());
  EXPECT_EQ(RunInstaller(f, "/NCRC"), 0u);
  EXPECT_TRUE(boxes.empty());
  EXPECT_STREQ(VariableAt(kVarExeDir), "C:\\dl");
  EXPECT_STREQ(VariableAt(kVarCmdLine), "\"C:\\dl\\setup.exe\" /NCRC");
  EXPECT_EQ(g_startup.noCrcOption, 1);
  EXPECT_EQ(g_startup.errorText, nullptr);
  EXPECT_NE(g_script.header, nullptr);
}

// The script's exit code reaches the caller unchanged.
TEST_F(StartupTest, ExitCodeComesFromTheInstallationRun) {
  build::ScriptBuilder s = testing::MinimalScript();
  s.AddSection(s.Emit(3 /* abort */));
  EXPECT_EQ(RunInstaller(build::BuildInstaller(build::FakeStub(), s)), 1u);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(StartupTest, OwnFileThatCannotBeOpened) {
  struct Case {
    const char* modulePath;
  } cases[] = {{"C:\\missing\\setup.exe"}, {"C:\\dl\\gone.exe"}, {""}};
  for (const Case& c : cases) {
    ResetRuntime();
    boxes.clear();
    host::SetModulePath(c.modulePath);
    host::SetCommandLine("setup.exe /D=C:\\x");
    EXPECT_EQ(Startup(), kExitCannotStart) << c.modulePath;
    ASSERT_EQ(boxes.size(), 1u) << c.modulePath;
    EXPECT_EQ(boxes[0].text, "Error launching installer");
    EXPECT_EQ(boxes[0].caption, "QORV ERROR");
    EXPECT_EQ(boxes[0].style, plat::kMbIconError);
    // Nothing after the open ran: the path is left whole.
    EXPECT_STREQ(VariableAt(kVarExeDir), c.modulePath);
    EXPECT_STREQ(VariableAt(kVarInstallDir), "C:\\x");
  }
}

// Whatever goes wrong with the payload, one box under the default caption,
// exit code 2, and no script loaded.
TEST_F(StartupTest, CorruptedInstallerShowsOneBox) {
  struct Case {
    const char* what;
    build::Bytes file;
  };
  build::InstallerOptions bad;
  bad.corruptChecksum = true;
  const Case cases[] = {
      {"no payload", build::FakeStub(4096)},
      {"bad checksum", build::BuildInstaller(build::FakeStub(), testing::MinimalScript(), bad)},
      {"empty file", {}},
  };
  for (const Case& c : cases) {
    ResetRuntime();
    boxes.clear();
    AnswerBoxes({plat::kIdOk});
    EXPECT_EQ(RunInstaller(c.file), kExitCannotStart) << c.what;
    ASSERT_EQ(boxes.size(), 1u) << c.what;
    EXPECT_EQ(boxes[0].text, kTextCorrupted) << c.what;
    EXPECT_EQ(boxes[0].caption, "QORV ERROR") << c.what;
    EXPECT_EQ(boxes[0].style, plat::kMbIconError) << c.what;
    EXPECT_EQ(g_script.header, nullptr) << c.what;
    EXPECT_STREQ(VariableAt(kVarExeDir), "C:\\dl") << c.what;
  }
}

}  // namespace
}  // namespace qorv
