// The fixture every host test starts from: a fresh root directory for the
// simulated drives and a clean host backend, both gone after the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/host/host_control.h"
#include "tests/support/scratch_dir.h"

namespace qorv::testing {

class HostPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<ScratchDir>("qorv-host-test");
    ASSERT_TRUE(scratch_->ok());
    root_ = scratch_->path();
    host::Reset();
    host::SetRoot(root_);
  }

  void TearDown() override {
    host::Reset();
    scratch_.reset();
  }

  // The Linux directory that holds the simulated drives.
  const std::string& root() const { return root_; }

  // A path under the root exactly as it is on disk.
  std::string Disk(const std::string& relative) const { return root_ + "/" + relative; }

  void MakeFile(const std::string& relative, const std::string& content = "") {
    std::filesystem::create_directories(std::filesystem::path(Disk(relative)).parent_path());
    std::ofstream(Disk(relative), std::ios::binary) << content;
  }

  void MakeDir(const std::string& relative) { std::filesystem::create_directories(Disk(relative)); }

  std::string root_;

 private:
  std::unique_ptr<ScratchDir> scratch_;
};

}  // namespace qorv::testing
