// Start-up: the command line taken apart, the program's own file, the two
// fatal messages and the exit code.
#include "launcher/startup.h"

#include <gtest/gtest.h>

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
  };
  for (const Case& c : cases) {
    ResetRuntime();
    host::SetCommandLine(c.line);
    ParseCommandLine();
    EXPECT_EQ(std::string(VariableAt(kVarCmdLine)), c.cmdLine) << c.line;
    EXPECT_EQ(std::string(VariableAt(kVarInstallDir)), c.installDir) << c.line;
    EXPECT_EQ(g_startup.noCrcOption, c.noCrc) << c.line;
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
    EXPECT_EQ(Startup(), 0u) << c.modulePath;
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
// exit code 0, and no script loaded.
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
    EXPECT_EQ(RunInstaller(c.file), 0u) << c.what;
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
