// Shared set-up for host tests: a fresh simulated drive and a clean host
// backend (HostPlatformTest), clean runtime state for every test, and a way
// to run a whole installer file through the real start-up path.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/runtime.h"
#include "payload/builder.h"
#include "platform/host/host_control.h"
#include "tests/support/host_root_fixture.h"

namespace qorv::testing {

class HostTest : public HostPlatformTest {
 protected:
  void SetUp() override;

  // A Linux path for a Windows path under the root.
  std::string HostPath(const std::string& windowsPath) const;
  void WriteFile(const std::string& windowsPath, const std::string& content);
  bool Exists(const std::string& windowsPath) const;

  // Writes the installer to C:\dl\setup.exe, sets the command line to the
  // quoted program path followed by `arguments` (when not empty, one space
  // between), and runs Startup(). Returns the exit code.
  uint32_t RunInstaller(const build::Bytes& file, const std::string& arguments = "");
  // Same with the exact command line given.
  uint32_t RunInstallerWithCommandLine(const build::Bytes& file, const std::string& commandLine);

  // Answers message boxes from a queue (0 when it runs dry) and records them.
  void AnswerBoxes(std::vector<int32_t> answers);
  std::vector<host::MessageBoxCall> boxes;

 private:
  std::vector<int32_t> answers_;
};

// A script with one language table (1033) whose slot 6 is "Test" and slot 14
// "Invalid", ready for instructions and sections.
build::ScriptBuilder MinimalScript();

}  // namespace qorv::testing
