// The host backend's registry store must answer as the Windows calls do:
// typed values, sizes, names without regard to case, key paths, deletion,
// enumeration order, separate roots and invalid handles.
#include "tests/support/host_platform_fixture.h"

namespace {

using namespace qorv::testing;

// Every value type goes in, along with an unnamed default value, a string without terminator and
// the unknown type 0x1234, and the same bytes must come back.
TEST_F(HostPlatformTest, RegistryStoresTypedValuesAsExactBytes) {
  plat::RegKey key = Create(kHkcu, "Software\\Qorv");
  struct Case {
    const char* name;
    uint32_t type;
    std::string bytes;
  };
  // Sizes are exactly the bytes passed: "abc\0" is 4 and the NoTerminator entry is 3, so the store
  // adds no terminator.
  const Case cases[] = {
      {"", plat::kRegSz, std::string("default\0", 8)},
      {"Text", plat::kRegSz, std::string("abc\0", 4)},
      {"NoTerminator", plat::kRegSz, "abc"},
      {"Expand", plat::kRegExpandSz, std::string("%TEMP%\\x\0", 9)},
      {"Dword", plat::kRegDword, std::string("\xFF\xFF\xFF\xFF", 4)},
      {"Binary", plat::kRegBinary, std::string("\x01\x00\x02", 3)},
      {"Empty", plat::kRegBinary, ""},
      {"Multi", plat::kRegMultiSz, std::string("a\0b\0\0", 5)},
      {"Odd type", 0x1234, "xyz"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(plat::RegSetValue(key, c.name, c.type, c.bytes.data(), static_cast<uint32_t>(c.bytes.size())),
              plat::kErrorSuccess);
  }
  for (const Case& c : cases) {
    char buf[64];
    // The 'Z' fill lets the check after each query prove that copying stops at the returned size.
    std::memset(buf, 'Z', sizeof buf);
    // Both outputs are preset, 99 for the type and the full buffer for the size, so an output left
    // unwritten would show.
    uint32_t type = 99, size = sizeof buf;
    ASSERT_EQ(plat::RegQueryValue(key, c.name, &type, buf, &size), plat::kErrorSuccess) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(std::string(buf, size), c.bytes) << c.name;
    EXPECT_EQ(buf[size], 'Z') << c.name;  // nothing past the value
  }
  // A null name is the default value.
  uint32_t size = 0;
  EXPECT_EQ(plat::RegQueryValue(key, nullptr, nullptr, nullptr, &size), plat::kErrorSuccess);
  // The default value was stored as "default\0", which is 8 bytes.
  EXPECT_EQ(size, 8u);
  plat::RegCloseKey(key);
}

TEST_F(HostPlatformTest, RegistryQuerySizes) {
  plat::RegKey key = Create(kHkcu, "K");
  // The stored value is "abcd" plus its terminator, 5 bytes.
  ASSERT_EQ(plat::RegSetValue(key, "v", plat::kRegSz, "abcd", 5), plat::kErrorSuccess);
  char buf[8];
  std::memset(buf, 'Z', sizeof buf);
  uint32_t type = 99, size = 4;
  // A 4-byte buffer is one byte short: the call reports more data, sets size to the 5 needed,
  // still reports the type and copies nothing.
  EXPECT_EQ(plat::RegQueryValue(key, "v", &type, buf, &size), plat::kErrorMoreData);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(type, plat::kRegSz);
  EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, 'Z'));  // nothing copied

  size = 5;
  // A buffer of exactly 5 bytes is enough.
  EXPECT_EQ(plat::RegQueryValue(key, "v", nullptr, buf, &size), plat::kErrorSuccess);
  EXPECT_STREQ(buf, "abcd");

  size = 0;
  type = 99;
  // Looking up "V" finds "v"; with null data and a zero size, the call only reports the size and
  // the type.
  EXPECT_EQ(plat::RegQueryValue(key, "V", &type, nullptr, &size), plat::kErrorSuccess);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(type, plat::kRegSz);
  // With every output null, the call only checks that the value exists; data without a size
  // pointer is refused.
  EXPECT_EQ(plat::RegQueryValue(key, "v", nullptr, nullptr, nullptr), plat::kErrorSuccess);
  EXPECT_EQ(plat::RegQueryValue(key, "v", nullptr, buf, nullptr), plat::kErrorInvalidParameter);

  size = sizeof buf;
  EXPECT_EQ(plat::RegQueryValue(key, "missing", &type, buf, &size), plat::kErrorFileNotFound);
  EXPECT_EQ(plat::RegDeleteValue(key, "missing"), plat::kErrorFileNotFound);
  // Deleting under a different case removes "v", as the next query shows.
  EXPECT_EQ(plat::RegDeleteValue(key, "V"), plat::kErrorSuccess);
  EXPECT_EQ(plat::RegQueryValue(key, "v", &type, buf, &size), plat::kErrorFileNotFound);
  // Data missing for a non-zero size: refused, nothing stored.
  EXPECT_EQ(plat::RegSetValue(key, "n", plat::kRegBinary, nullptr, 4), 998);
  // The refused set stored nothing under "n".
  EXPECT_EQ(plat::RegQueryValue(key, "n", nullptr, nullptr, nullptr), plat::kErrorFileNotFound);
  plat::RegCloseKey(key);
}

TEST_F(HostPlatformTest, RegistryNamesIgnoreCaseAndKeepTheFirstSpelling) {
  plat::RegKey key = Create(kHkcu, "Software\\Qorv");
  ASSERT_EQ(plat::RegSetValue(key, "Path", plat::kRegBinary, "a", 1), plat::kErrorSuccess);
  // The second set replaces the type and data of "Path" but keeps the name spelled as it was first
  // written.
  ASSERT_EQ(plat::RegSetValue(key, "PATH", plat::kRegSz, "bc", 3), plat::kErrorSuccess);
  EXPECT_EQ(EnumValues(key), std::vector<std::string>{"Path"});
  char buf[8];
  uint32_t type = 0, size = sizeof buf;
  ASSERT_EQ(plat::RegQueryValue(key, "path", &type, buf, &size), plat::kErrorSuccess);
  EXPECT_EQ(type, plat::kRegSz);
  EXPECT_STREQ(buf, "bc");

  plat::RegKey again = 0;
  // Key paths match without regard to case as well.
  ASSERT_EQ(plat::RegOpenKey(kHkcu, "SOFTWARE\\qorv", plat::kKeyRead, &again), plat::kErrorSuccess);
  EXPECT_EQ(plat::RegQueryValue(again, "PaTh", nullptr, nullptr, nullptr), plat::kErrorSuccess);
  plat::RegKey same = Create(kHkcu, "software\\QORV");  // opens, does not add
  // Only the first spelling, "Software", appears under HKCU.
  EXPECT_EQ(EnumKeys(kHkcu), std::vector<std::string>{"Software"});
  // Qorv has no subkeys; Create opened the existing key rather than adding one.
  EXPECT_EQ(EnumKeys(again), std::vector<std::string>{});
  plat::RegCloseKey(same);
  plat::RegCloseKey(again);
  plat::RegCloseKey(key);
}

TEST_F(HostPlatformTest, RegistryNamesBeyondAsciiIgnoreCase) {
  // The case pairs of code page 1252 beyond ASCII, and bytes that are not.
  struct Case {
    const char* first;
    const char* second;
    bool same;
  };
  // Pairs marked true must act as one name, for keys and values alike; pairs marked false must
  // stay two names, including a single byte against the two-letter "ss".
  const Case cases[] = {
      {"Caf\xC9", "caf\xE9", true},  {"\xC0", "\xE0", true},  {"\xDE", "\xFE", true},
      {"\x8A", "\x9A", true},        {"\x8C", "\x9C", true},  {"\x8E", "\x9E", true},
      {"\x9F", "\xFF", true},        {"\xD7", "\xF7", false}, {"\xDF", "\xFF", false},
      {"\xDF", "ss", false},
  };
  for (const Case& c : cases) {
    // Each case uses its own key K\first, so key-path lookup and value-name lookup are both
    // tested.
    plat::RegKey key = Create(kHkcu, (std::string("K\\") + c.first).c_str());
    ASSERT_EQ(plat::RegSetValue(key, c.first, plat::kRegSz, "1", 2), plat::kErrorSuccess);
    plat::RegKey other = 0;
    EXPECT_EQ(plat::RegOpenKey(kHkcu, (std::string("K\\") + c.second).c_str(), plat::kKeyRead, &other),
              c.same ? plat::kErrorSuccess : plat::kErrorFileNotFound)
        << c.second;
    plat::RegCloseKey(other);
    EXPECT_EQ(plat::RegQueryValue(key, c.second, nullptr, nullptr, nullptr),
              c.same ? plat::kErrorSuccess : plat::kErrorFileNotFound)
        << c.second;
    // A write under the other spelling lands on the first one.
    ASSERT_EQ(plat::RegSetValue(key, c.second, plat::kRegSz, "2", 2), plat::kErrorSuccess);
    // When the names differ, the second write adds a second value instead of replacing the first.
    EXPECT_EQ(EnumValues(key).size(), c.same ? 1u : 2u) << c.second;
    if (c.same) {
      EXPECT_EQ(EnumValues(key).front(), c.first) << c.second;
    }
    plat::RegCloseKey(key);
    // Only the leaf K\first is deleted, so the next case starts with K empty.
    ASSERT_EQ(plat::RegDeleteKey(kHkcu, (std::string("K\\") + c.first).c_str()), plat::kErrorSuccess);
  }
}

TEST_F(HostPlatformTest, RegistryKeyPaths) {
  // Creating A\B\C also makes A and A\B.
  plat::RegKey key = Create(kHkcu, "A\\B\\C");  // all intermediate keys
  plat::RegCloseKey(key);
  struct Case {
    const char* path;
    int32_t result;
  };
  // A trailing backslash and a doubled backslash still find the key, "." is treated as an ordinary
  // name that is not found, and a leading backslash is refused with 161.
  const Case cases[] = {
      {"A", plat::kErrorSuccess},          {"a\\b", plat::kErrorSuccess},
      {"A\\B\\C", plat::kErrorSuccess},    {"A\\B\\C\\", plat::kErrorSuccess},
      {"A\\\\B", plat::kErrorSuccess},     {"A\\X", plat::kErrorFileNotFound},
      {"\\A", 161},                        {"A\\.", plat::kErrorFileNotFound},
  };
  for (const Case& c : cases) {
    // k is preset to 77 so that a failed open must set it to zero.
    plat::RegKey k = 77;
    EXPECT_EQ(plat::RegOpenKey(kHkcu, c.path, plat::kKeyRead, &k), c.result) << c.path;
    if (c.result == plat::kErrorSuccess) {
      EXPECT_NE(k, 0u);
      EXPECT_EQ(plat::RegCloseKey(k), plat::kErrorSuccess);
    } else {
      EXPECT_EQ(k, 0u) << c.path;
    }
  }
  // Create refuses a leading backslash in the same way and adds nothing.
  EXPECT_EQ(plat::RegCreateKey(kHkcu, "\\Lead", &key), 161);
  EXPECT_EQ(EnumKeys(kHkcu), std::vector<std::string>{"A"});
}

TEST_F(HostPlatformTest, RegistryEmptyPathOpensTheKeyItself) {
  plat::RegKey root = 0;
  ASSERT_EQ(plat::RegOpenKey(kHklm, "", plat::kKeyRead, &root), plat::kErrorSuccess);
  // An empty path on a root returns the root handle itself.
  EXPECT_EQ(root, kHklm);

  plat::RegKey key = Create(kHklm, "K");
  plat::RegKey again = 0;
  ASSERT_EQ(plat::RegOpenKey(key, "", plat::kKeyRead, &again), plat::kErrorSuccess);
  // An empty path on an ordinary key returns a new handle to it, from both open and create.
  EXPECT_NE(again, key);
  plat::RegKey created = Create(key, "");
  EXPECT_NE(created, key);
  ASSERT_EQ(plat::RegCloseKey(key), plat::kErrorSuccess);
  // The new handles live on after the first is closed.
  EXPECT_EQ(plat::RegSetValue(again, "v", plat::kRegDword, "\1\0\0\0", 4), plat::kErrorSuccess);
  // A value set through one handle is visible through the other, so both name the same key.
  EXPECT_EQ(plat::RegQueryValue(created, "v", nullptr, nullptr, nullptr), plat::kErrorSuccess);
  plat::RegCloseKey(again);
  plat::RegCloseKey(created);
}

TEST_F(HostPlatformTest, RegistryDeleteKeyAsWindowsNT) {
  // The deep handle stays open so the checks below can see how it behaves once its key is deleted.
  plat::RegKey deep = Create(kHkcu, "T\\Sub\\Deep");
  plat::RegKey sub = 0;
  ASSERT_EQ(plat::RegOpenKey(kHkcu, "T\\Sub", plat::kKeyAllAccess, &sub), plat::kErrorSuccess);
  ASSERT_EQ(plat::RegSetValue(sub, "v", plat::kRegSz, "x", 2), plat::kErrorSuccess);

  // A key with a subkey is refused; its values and the open handle sub do not block deletion once
  // the subkey is gone.
  EXPECT_EQ(plat::RegDeleteKey(kHkcu, "T\\Sub"), plat::kErrorAccessDenied);  // has a subkey
  EXPECT_EQ(plat::RegDeleteKey(kHkcu, "T\\Missing"), plat::kErrorFileNotFound);
  // The path to delete matches without regard to case.
  EXPECT_EQ(plat::RegDeleteKey(kHkcu, "t\\sub\\deep"), plat::kErrorSuccess);
  EXPECT_EQ(plat::RegDeleteKey(kHkcu, "T\\SUB"), plat::kErrorSuccess);

  // Handles to deleted keys fail from now on; closing them is fine, once.
  const int32_t kKeyDeleted = 1018;
  char name[16];
  uint32_t count = sizeof name;
  plat::RegKey k = 0;
  EXPECT_EQ(plat::RegSetValue(sub, "v", plat::kRegSz, "x", 2), kKeyDeleted);
  EXPECT_EQ(plat::RegQueryValue(sub, "v", nullptr, nullptr, nullptr), kKeyDeleted);
  EXPECT_EQ(plat::RegEnumValue(sub, 0, name, &count), kKeyDeleted);
  EXPECT_EQ(plat::RegEnumKey(sub, 0, name, sizeof name), kKeyDeleted);
  // Every call through a deleted key's handle returns kKeyDeleted, even an open with an empty
  // path.
  EXPECT_EQ(plat::RegOpenKey(sub, "", plat::kKeyRead, &k), kKeyDeleted);
  EXPECT_EQ(plat::RegCreateKey(sub, "x", &k), kKeyDeleted);
  EXPECT_EQ(plat::RegSetValue(deep, "v", plat::kRegSz, "x", 2), kKeyDeleted);
  EXPECT_EQ(plat::RegCloseKey(sub), plat::kErrorSuccess);
  // The first close released the handle, so the second close finds it invalid.
  EXPECT_EQ(plat::RegCloseKey(sub), plat::kErrorInvalidHandle);
  EXPECT_EQ(plat::RegCloseKey(deep), plat::kErrorSuccess);

  // Its values went with it: a key made again under the name is empty.
  plat::RegKey fresh = Create(kHkcu, "T\\Sub");
  EXPECT_EQ(plat::RegQueryValue(fresh, "v", nullptr, nullptr, nullptr), plat::kErrorFileNotFound);
  // An empty path deletes the key the handle names; a root never goes.
  EXPECT_EQ(plat::RegDeleteKey(fresh, ""), plat::kErrorSuccess);
  EXPECT_EQ(plat::RegOpenKey(kHkcu, "T\\Sub", plat::kKeyRead, &k), plat::kErrorFileNotFound);
  plat::RegCloseKey(fresh);
  // A root cannot be deleted, whether through the root value itself or through a handle made from
  // it with an empty path.
  EXPECT_EQ(plat::RegDeleteKey(kHkcu, ""), plat::kErrorAccessDenied);
  plat::RegKey rootHandle = Create(kHkcu, "");
  EXPECT_EQ(plat::RegDeleteKey(rootHandle, ""), plat::kErrorAccessDenied);
  plat::RegCloseKey(rootHandle);
  // T survives because only its descendants were deleted.
  EXPECT_EQ(EnumKeys(kHkcu), std::vector<std::string>{"T"});
}

TEST_F(HostPlatformTest, RegistryEnumeratesInCaseInsensitiveOrder) {
  plat::RegKey key = Create(kHkcu, "E");
  // Folded to lower case, as the Windows we test against orders them.
  const char* names[] = {"b", "_u", "A", "Z", "[x", "a1", "~t", "ZZ", "^"};
  // Folded to lower case, '[' '^' '_' come before the letters and '~' after them; "A" folds to
  // "a", a prefix of "a1", so it comes before it.
  const std::vector<std::string> sorted = {"[x", "^", "_u", "A", "a1", "b", "Z", "ZZ", "~t"};
  for (const char* n : names) {
    plat::RegCloseKey(Create(key, n));
    // Each name is both a subkey and a value, so both enumerations can be checked against one
    // list.
    ASSERT_EQ(plat::RegSetValue(key, n, plat::kRegSz, "", 1), plat::kErrorSuccess);
  }
  EXPECT_EQ(EnumKeys(key), sorted);
  EXPECT_EQ(EnumValues(key), sorted);
  ASSERT_EQ(plat::RegSetValue(key, "", plat::kRegSz, "", 1), plat::kErrorSuccess);
  EXPECT_EQ(EnumValues(key).front(), "");  // the default value comes first

  char name[8];
  std::memset(name, 'Q', sizeof name);
  // There are nine subkeys, so index 9 is one past the end; 0xFFFFFFFF does not wrap around to a
  // valid index.
  EXPECT_EQ(plat::RegEnumKey(key, 9, name, sizeof name), plat::kErrorNoMoreItems);
  EXPECT_EQ(plat::RegEnumKey(key, 0xFFFFFFFFu, name, sizeof name), plat::kErrorNoMoreItems);
  // The size counts the terminator: "[x" needs 3.
  EXPECT_EQ(plat::RegEnumKey(key, 0, name, 2), plat::kErrorMoreData);
  // When there is more data, nothing is written into the name buffer.
  EXPECT_EQ(name[0], 'Q');
  EXPECT_EQ(plat::RegEnumKey(key, 0, name, 3), plat::kErrorSuccess);
  EXPECT_STREQ(name, "[x");

  uint32_t count = 2;
  // The default value now holds index 0, so index 1 is "[x"; a count of 2 leaves no room for its
  // terminator.
  EXPECT_EQ(plat::RegEnumValue(key, 1, name, &count), plat::kErrorMoreData);
  EXPECT_EQ(count, 2u);
  count = 3;
  EXPECT_EQ(plat::RegEnumValue(key, 1, name, &count), plat::kErrorSuccess);
  EXPECT_STREQ(name, "[x");
  // On success, count is the name length without the terminator, although the capacity passed in
  // counted it.
  EXPECT_EQ(count, 2u);
  count = sizeof name;
  // Nine values plus the default make ten, so index 10 is past the end.
  EXPECT_EQ(plat::RegEnumValue(key, 10, name, &count), plat::kErrorNoMoreItems);
  plat::RegCloseKey(key);

  // Beyond ASCII the order is that of the lower-case characters, not of
  // the bytes: \x9A is U+0161 and \x80 is U+20AC, after the Latin-1 letters.
  key = Create(kHkcu, "W");
  // "\x8A" "b" joins into one two-byte name; 13 names go in, two of them reopen existing entries,
  // and 11 come out, each in its first spelling.
  const char* wide[] = {"z", "\xC0", "\xE9", "\x9F", "\x9A", "\x80", "\x8A" "b", "\xD7", "\xF7", "\xDF", "a",
                        "\xFF", "\xE0"};
  for (const char* n : wide) {
    plat::RegCloseKey(Create(key, n));
    ASSERT_EQ(plat::RegSetValue(key, n, plat::kRegSz, "", 1), plat::kErrorSuccess);
  }
  // As Wine enumerates them; \xFF and \xE0 open the keys already there.
  const std::vector<std::string> wideSorted = {"a",    "z",    "\xD7", "\xDF", "\xC0",      "\xE9",
                                               "\xF7", "\x9F", "\x9A", "\x8A" "b", "\x80"};
  EXPECT_EQ(EnumKeys(key), wideSorted);
  EXPECT_EQ(EnumValues(key), wideSorted);
  plat::RegCloseKey(key);
}

TEST_F(HostPlatformTest, RegistryRootsAreSeparateStores) {
  // Each of the six root values gets a key named "Same", holding its own number as text, so any
  // sharing between roots would show.
  for (uint32_t root = 0x80000000u; root <= 0x80000005u; ++root) {
    plat::RegKey key = Create(root, "Same");
    std::string data = std::to_string(root);
    ASSERT_EQ(plat::RegSetValue(key, "v", plat::kRegSz, data.c_str(), static_cast<uint32_t>(data.size() + 1)),
              plat::kErrorSuccess);
    plat::RegCloseKey(key);
  }
  for (uint32_t root = 0x80000000u; root <= 0x80000005u; ++root) {
    plat::RegKey key = 0;
    // RootKey turns the signed root number into the handle used to reopen the key.
    ASSERT_EQ(plat::RegOpenKey(plat::RootKey(static_cast<int32_t>(root)), "Same", plat::kKeyRead, &key),
              plat::kErrorSuccess);
    char buf[16];
    uint32_t size = sizeof buf;
    ASSERT_EQ(plat::RegQueryValue(key, "v", nullptr, buf, &size), plat::kErrorSuccess);
    EXPECT_EQ(std::string(buf), std::to_string(root));
    EXPECT_EQ(plat::RegCloseKey(key), plat::kErrorSuccess);
    EXPECT_EQ(plat::RegCloseKey(root), plat::kErrorSuccess);  // closing a root is harmless
  }
}

TEST_F(HostPlatformTest, RegistryRejectsInvalidHandles) {
  plat::RegKey closed = Create(kHkcu, "K");
  ASSERT_EQ(plat::RegCloseKey(closed), plat::kErrorSuccess);
  // The bad handles are zero, an arbitrary small value, one past the last root, one below the root
  // range, a closed handle and all ones.
  const plat::RegKey bad[] = {0, 0x1234, 0x80000006u, 0x7FFFFFFFu, closed, ~plat::RegKey{0}};
  using Call = std::function<int32_t(plat::RegKey)>;
  char name[16];
  uint32_t count = sizeof name;
  plat::RegKey out = 0;
  const std::pair<const char*, Call> calls[] = {
      {"open", [&](plat::RegKey k) { return plat::RegOpenKey(k, "x", plat::kKeyRead, &out); }},
      {"open empty", [&](plat::RegKey k) { return plat::RegOpenKey(k, "", plat::kKeyRead, &out); }},
      {"create", [&](plat::RegKey k) { return plat::RegCreateKey(k, "x", &out); }},
      {"query", [&](plat::RegKey k) { return plat::RegQueryValue(k, "v", nullptr, nullptr, nullptr); }},
      {"set", [&](plat::RegKey k) { return plat::RegSetValue(k, "v", plat::kRegSz, "", 1); }},
      {"delete value", [&](plat::RegKey k) { return plat::RegDeleteValue(k, "v"); }},
      {"delete key", [&](plat::RegKey k) { return plat::RegDeleteKey(k, "x"); }},
      {"enum key", [&](plat::RegKey k) { return plat::RegEnumKey(k, 0, name, sizeof name); }},
      {"enum value", [&](plat::RegKey k) { return plat::RegEnumValue(k, 0, name, &count); }},
      {"close", [&](plat::RegKey k) { return plat::RegCloseKey(k); }},
  };
  for (plat::RegKey k : bad) {
    // Every call, close included, must report invalid handle for each of them; "open empty" is
    // included because an empty path on a root returns the handle unchecked otherwise.
    for (const auto& c : calls) EXPECT_EQ(c.second(k), plat::kErrorInvalidHandle) << c.first << " " << k;
  }
}


}  // namespace
