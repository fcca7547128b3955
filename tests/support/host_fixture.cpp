/*
 * Host-test set-up and helpers on top of the fresh root that HostPlatformTest makes. SetUp resets
 * runtime state and installs a message-box hook that records each call in boxes and answers from
 * the queue that AnswerBoxes fills. RunInstaller builds the quoted command line and hands it to
 * RunInstallerWithCommandLine, which writes the file to C:\dl\setup.exe under the root, sets the
 * module path and command line, and only then calls Startup().
 */
#include "tests/support/host_fixture.h"

#include <filesystem>
#include <fstream>

#include "launcher/startup.h"
#include "tests/cases/script_kit.h"

namespace qorv::testing {

void HostTest::SetUp() {
  HostPlatformTest::SetUp();
  // A fatal failure in the base set-up leaves no usable root, so nothing further is set up.
  if (HasFatalFailure()) return;
  ResetRuntime();
  host::SetMessageBoxHook([this](const host::MessageBoxCall& call) {
    boxes.push_back(call);
    // Answers are taken front first and 0 once the queue is empty: after AnswerBoxes({6, 7}) the
    // first box gets 6, the second 7, and the third 0.
    if (answers_.empty()) return 0;
    int32_t a = answers_.front();
    answers_.erase(answers_.begin());
    return a;
  });
}

std::string HostTest::HostPath(const std::string& windowsPath) const {
  return host::HostPath(windowsPath.c_str());
}

void HostTest::WriteFile(const std::string& windowsPath, const std::string& content) {
  std::filesystem::path p = HostPath(windowsPath);
  // Parent folders are made first, so a file can be written anywhere under the root.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

bool HostTest::Exists(const std::string& windowsPath) const {
  return std::filesystem::exists(HostPath(windowsPath));
}

uint32_t HostTest::RunInstaller(const build::Bytes& file, const std::string& arguments) {
  std::string commandLine = "\"C:\\dl\\setup.exe\"";
  if (!arguments.empty()) commandLine += " " + arguments;
  return RunInstallerWithCommandLine(file, commandLine);
}

uint32_t HostTest::RunInstallerWithCommandLine(const build::Bytes& file,
                                               const std::string& commandLine) {
  std::filesystem::create_directories(HostPath("C:\\dl"));
  build::WriteFileBytes(HostPath("C:\\dl\\setup.exe"), file);
  host::SetModulePath("C:\\dl\\setup.exe");
  host::SetCommandLine(commandLine);
  return Startup();
}

// This replaces the whole queue; it does not append to answers still pending.
void HostTest::AnswerBoxes(std::vector<int32_t> answers) { answers_ = std::move(answers); }

build::ScriptBuilder MinimalScript() {
  build::ScriptBuilder s;
  s.AddLanguage(cases::Lang(1033, "Test", "Invalid"));
  return s;
}

}  // namespace qorv::testing
