// The fixture of the host backend's own tests (a fresh root and a clean
// backend, tests/support/host_root_fixture.h) and the small helpers those
// tests share.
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
#include "tests/support/host_root_fixture.h"

namespace qorv::testing {

namespace fs = std::filesystem;

// FindFirst already fills data with the first match, so each name is pushed before FindNext is
// asked for the next one.
inline std::vector<std::string> FindAll(const char* pattern) {
  std::vector<std::string> names;
  plat::FindData data;
  plat::FindHandle h = plat::FindFirst(pattern, &data);
  // No match gives an empty list, and there is then no handle to close.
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
  // The key starts at 0, so a failed create returns 0 and the EXPECT has already failed the test.
  plat::RegKey key = 0;
  EXPECT_EQ(plat::RegCreateKey(root, path, &key), plat::kErrorSuccess) << path;
  return key;
}

inline std::vector<std::string> EnumKeys(plat::RegKey key) {
  std::vector<std::string> names;
  char name[300];
  // Enumeration stops at the first index whose call does not return success, so an error part-way
  // through silently shortens the list.
  for (uint32_t i = 0; plat::RegEnumKey(key, i, name, sizeof name) == plat::kErrorSuccess; ++i) names.push_back(name);
  return names;
}

inline std::vector<std::string> EnumValues(plat::RegKey key) {
  std::vector<std::string> names;
  char name[300];
  // count is in and out: it goes in as the buffer size and comes back as the name's length, which
  // is checked against strlen and reset before the next call.
  uint32_t count = sizeof name;
  for (uint32_t i = 0; plat::RegEnumValue(key, i, name, &count) == plat::kErrorSuccess; ++i) {
    EXPECT_EQ(count, std::strlen(name));
    names.push_back(name);
    count = sizeof name;
  }
  return names;
}

}  // namespace qorv::testing
