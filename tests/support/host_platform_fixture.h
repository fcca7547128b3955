// The fixture of the host backend's own tests: a fresh root directory for
// the simulated drives and a clean backend for every test, and the small
// helpers those tests share.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/host_control.h"
#include "platform/platform.h"

namespace qorv::testing {

namespace fs = std::filesystem;

class HostPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qorv-host-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    host::Reset();
    host::SetRoot(root_);
  }

  void TearDown() override {
    host::Reset();
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(root_, ec)) {
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(root_, ec);
  }

  // A path under the root exactly as it is on disk.
  std::string Disk(const std::string& relative) const { return root_ + "/" + relative; }

  void MakeFile(const std::string& relative, const std::string& content = "") {
    fs::create_directories(fs::path(Disk(relative)).parent_path());
    std::ofstream(Disk(relative), std::ios::binary) << content;
  }

  void MakeDir(const std::string& relative) { fs::create_directories(Disk(relative)); }

  std::string root_;
};

inline std::vector<std::string> FindAll(const char* pattern) {
  std::vector<std::string> names;
  plat::FindData data;
  plat::FindHandle h = plat::FindFirst(pattern, &data);
  if (h == plat::kInvalidFind) return names;
  do {
    names.push_back(data.name);
  } while (plat::FindNext(h, &data));
  plat::FindClose(h);
  return names;
}

constexpr plat::RegKey kHkcu = plat::kHkeyCurrentUser;
constexpr plat::RegKey kHklm = plat::kHkeyLocalMachine;

inline plat::RegKey Create(plat::RegKey root, const char* path) {
  plat::RegKey key = 0;
  EXPECT_EQ(plat::RegCreateKey(root, path, &key), plat::kErrorSuccess) << path;
  return key;
}

inline std::vector<std::string> EnumKeys(plat::RegKey key) {
  std::vector<std::string> names;
  char name[300];
  for (uint32_t i = 0; plat::RegEnumKey(key, i, name, sizeof name) == plat::kErrorSuccess; ++i) names.push_back(name);
  return names;
}

inline std::vector<std::string> EnumValues(plat::RegKey key) {
  std::vector<std::string> names;
  char name[300];
  uint32_t count = sizeof name;
  for (uint32_t i = 0; plat::RegEnumValue(key, i, name, &count) == plat::kErrorSuccess; ++i) {
    EXPECT_EQ(count, std::strlen(name));
    names.push_back(name);
    count = sizeof name;
  }
  return names;
}

}  // namespace qorv::testing
