// The host backend's controls: fault injection, reset, the process settings
// and the message-box hook.
#include "tests/support/host_platform_fixture.h"

namespace {

using namespace qorv::testing;

// ---- Fault injection ------------------------------------------------------

TEST_F(HostPlatformTest, TheNthReadFailsAndOnlyThatOne) {
  MakeFile("c/f", "abcdef");
  plat::FileHandle f = plat::OpenFileForRead("C:\\f");
  ASSERT_NE(f, plat::kInvalidFile);
  // Counting for an armed fault starts from the arming call, so the first ReadFile after it is
  // call 1 and succeeds, and the second is call 2 and fails.
  host::FailNth(host::Fault::kRead, 2);
  char buf[2];
  uint32_t got = 0;
  EXPECT_NE(plat::ReadFile(f, buf, 2, &got), 0);
  EXPECT_EQ(std::string(buf, got), "ab");
  // got is preset to 9 so the next check proves that a failed read writes zero into it rather than
  // leaving the old value.
  got = 9;
  EXPECT_EQ(plat::ReadFile(f, buf, 2, &got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_NE(plat::ReadFile(f, buf, 2, &got), 0);
  EXPECT_EQ(std::string(buf, got), "cd");  // the failed read consumed nothing
  // Three ReadFile calls were made, and the failed one counts too: ok, failed, ok gives 3.
  EXPECT_EQ(host::CallCount(host::Fault::kRead), 3u);

  // Arming call 1 and then arming 0 shows that 0 disarms; otherwise the read below would be call 1
  // and fail.
  host::FailNth(host::Fault::kRead, 1);
  host::FailNth(host::Fault::kRead, 0);  // switched off again
  EXPECT_NE(plat::ReadFile(f, buf, 2, &got), 0);
  plat::CloseFile(f);
}

TEST_F(HostPlatformTest, TheNthAllocationFails) {
  // Of the three AllocZeroed calls below, only call 2 returns null; calls 1 and 3 succeed.
  host::FailNth(host::Fault::kAlloc, 2);
  void* a = plat::AllocZeroed(64);
  void* b = plat::AllocZeroed(64);
  void* c = plat::AllocZeroed(64);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  ASSERT_NE(c, nullptr);
  const uint8_t* bytes = static_cast<const uint8_t*>(c);
  // All 64 bytes are checked, so the block that comes after the failure is really zeroed and not
  // just non-null.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(host::CallCount(host::Fault::kAlloc), 3u);
  plat::Free(a);
  plat::Free(c);
  // Freeing null must pass without stopping the program, unlike the double free in the next test.
  plat::Free(nullptr);
  // A zero-byte request still yields a non-null block, and that block must be freed like any
  // other.
  void* empty = plat::AllocZeroed(0);
  EXPECT_NE(empty, nullptr);
  plat::Free(empty);
}

TEST_F(HostPlatformTest, FreeingABlockTwiceStopsTheProgram) {
  void* block = plat::AllocZeroed(8);
  plat::Free(block);
  // EXPECT_DEATH runs the second Free in a child process, which must abort with a message
  // containing "not allocated".
  EXPECT_DEATH(plat::Free(block), "not allocated");
}

TEST_F(HostPlatformTest, AFailedRegistryCallChangesNothing) {
  // Value v, subkey Sub and key K form the fixed state that each failed call below must leave
  // unchanged.
  plat::RegKey key = Create(kHkcu, "K");
  ASSERT_EQ(plat::RegSetValue(key, "v", plat::kRegSz, "a", 2), plat::kErrorSuccess);
  plat::RegCloseKey(Create(key, "Sub"));
  char name[16];
  uint32_t count = sizeof name;
  plat::RegKey out = 0;
  using Call = std::function<int32_t()>;
  // Each call is wrapped in a lambda so that the loop can run it twice: once with the fault armed
  // and once for real.
  const std::pair<const char*, Call> calls[] = {
      {"open", [&] { return plat::RegOpenKey(kHkcu, "K", plat::kKeyRead, &out); }},
      {"create", [&] { return plat::RegCreateKey(kHkcu, "New", &out); }},
      {"query", [&] { return plat::RegQueryValue(key, "v", nullptr, nullptr, nullptr); }},
      {"set", [&] { return plat::RegSetValue(key, "w", plat::kRegSz, "b", 2); }},
      {"delete value", [&] { return plat::RegDeleteValue(key, "v"); }},
      {"delete key", [&] { return plat::RegDeleteKey(key, "Sub"); }},
      {"enum key", [&] { return plat::RegEnumKey(key, 0, name, sizeof name); }},
      {"enum value", [&] { return plat::RegEnumValue(key, 0, name, &count); }},
  };
  for (const auto& c : calls) {
    // before is read again on each pass because the registry count keeps growing across the loop.
    uint32_t before = host::CallCount(host::Fault::kRegistry);
    host::FailNth(host::Fault::kRegistry, 1);
    EXPECT_EQ(c.second(), plat::kErrorAccessDenied) << c.first;
    // A call that fails is still counted, exactly once.
    EXPECT_EQ(host::CallCount(host::Fault::kRegistry), before + 1) << c.first;
    // These three enumerations prove that a failed open, create, set or delete added or removed
    // nothing.
    EXPECT_EQ(EnumValues(key), std::vector<std::string>{"v"}) << c.first;
    EXPECT_EQ(EnumKeys(key), std::vector<std::string>{"Sub"}) << c.first;
    EXPECT_EQ(EnumKeys(kHkcu), std::vector<std::string>{"K"}) << c.first;
    // Running the same call again succeeds, so an armed fault fires once and then disarms itself.
    EXPECT_EQ(c.second(), plat::kErrorSuccess) << c.first << " fails only once";
    // This undoes the successful second run so that the next pass starts from v, Sub and K again;
    // for "open" the delete of New finds nothing.
    if (c.first == std::string("open") || c.first == std::string("create")) {
      plat::RegCloseKey(out);
      plat::RegDeleteKey(kHkcu, "New");
    }
    if (c.first == std::string("set")) plat::RegDeleteValue(key, "w");
    if (c.first == std::string("delete value")) plat::RegSetValue(key, "v", plat::kRegSz, "a", 2);
    if (c.first == std::string("delete key")) plat::RegCloseKey(Create(key, "Sub"));
  }
  // Closing is never counted and never fails.
  uint32_t before = host::CallCount(host::Fault::kRegistry);
  // Even with call 1 armed, RegCloseKey succeeds and the count does not move.
  host::FailNth(host::Fault::kRegistry, 1);
  EXPECT_EQ(plat::RegCloseKey(key), plat::kErrorSuccess);
  EXPECT_EQ(host::CallCount(host::Fault::kRegistry), before);
}

// ---- Reset ----------------------------------------------------------------

TEST_F(HostPlatformTest, ResetRestoresEverythingButTheRoot) {
  // Each setting and handle is made before Reset so that the checks after it can show it restored
  // or dropped.
  MakeFile("c/f", "abc");
  plat::FileHandle f = plat::OpenFileForRead("C:\\f");
  plat::FindData data;
  plat::FindHandle find = plat::FindFirst("C:\\*", &data);
  plat::RegKey key = Create(kHkcu, "K");
  host::SetCommandLine("\"C:\\x.exe\" /S");
  host::SetModulePath("C:\\x.exe");
  host::SetUserLangId(1031);
  host::SetCurrentDirectory("D:\\elsewhere");
  host::SetMessageBoxHook([](const host::MessageBoxCall&) { return 6; });
  plat::Sleep(5);
  host::FailNth(host::Fault::kRead, 1);
  host::FailNth(host::Fault::kRegistry, 1);
  // This confirms that the registry fault fired before Reset; the read fault stays armed so the
  // read at the end can prove Reset disarmed it.
  EXPECT_EQ(plat::RegSetValue(key, "v", plat::kRegSz, "", 1), plat::kErrorAccessDenied);

  host::Reset();

  // The root directory survives Reset, while everything else returns to its default.
  EXPECT_EQ(host::Root(), root_);
  EXPECT_STREQ(plat::CommandLine(), "");
  char buf[64];
  // The default path "C:\setup.exe" has 12 characters, and the returned count leaves out the
  // terminator.
  EXPECT_EQ(plat::ModuleFileName(buf, sizeof buf), 12u);
  EXPECT_STREQ(buf, "C:\\setup.exe");
  EXPECT_EQ(plat::UserDefaultLangId(), 1033);
  // A relative name resolves under the C folder again, so the current directory no longer points
  // at D:\elsewhere.
  EXPECT_EQ(host::HostPath("x"), Disk("c/x"));
  // With no hook installed, a message box answers 0.
  EXPECT_EQ(plat::MessageBox("t", "c", 0), 0);
  EXPECT_EQ(host::SleptMilliseconds(), 0u);
  for (auto kind : {host::Fault::kRead, host::Fault::kAlloc, host::Fault::kRegistry}) {
    EXPECT_EQ(host::CallCount(kind), 0u);
  }
  uint32_t got = 0;
  // Every handle taken before Reset, whether file, find or registry, is now refused.
  EXPECT_EQ(plat::ReadFile(f, buf, 1, &got), 0);  // handles from before are gone
  EXPECT_EQ(plat::FindNext(find, &data), 0);
  EXPECT_EQ(plat::RegCloseKey(key), plat::kErrorInvalidHandle);
  plat::RegKey k = 0;
  // Reset also empties the registry store: K is gone and HKCU has no subkeys.
  EXPECT_EQ(plat::RegOpenKey(kHkcu, "K", plat::kKeyRead, &k), plat::kErrorFileNotFound);
  EXPECT_TRUE(EnumKeys(kHkcu).empty());
  // No fault is left armed.
  f = plat::OpenFileForRead("C:\\f");
  // Reopening and reading the file succeeds, so no fault is armed and the file on disk remained.
  EXPECT_NE(plat::ReadFile(f, buf, 3, &got), 0);
  plat::CloseFile(f);
  EXPECT_TRUE(fs::exists(Disk("c/f")));
}

// ---- Process and message boxes --------------------------------------------

TEST_F(HostPlatformTest, ProcessSettings) {
  host::SetCommandLine("\"C:\\dl\\setup.exe\" /NCRC");
  EXPECT_STREQ(plat::CommandLine(), "\"C:\\dl\\setup.exe\" /NCRC");
  host::SetUserLangId(1031);
  EXPECT_EQ(plat::UserDefaultLangId(), 1031);
  plat::Sleep(1);
  plat::Sleep(16);
  // Sleep durations add up in a running total: 1 + 16 = 17.
  EXPECT_EQ(host::SleptMilliseconds(), 17u);
  // These two calls are only required to return.
  plat::RestrictDllSearch();
  plat::InitCommonControls();
}

TEST_F(HostPlatformTest, ModuleFileNameIsCutToTheBuffer) {
  host::SetModulePath("C:\\dl\\setup.exe");  // 15 characters
  struct Case {
    uint32_t size;
    uint32_t result;
    std::string text;
  };
  // Whole path: returns 15 without the terminator. Cut path: writes size-1 characters plus a
  // terminator and returns the buffer size, e.g. size 5 gives "C:\d" and 5.
  const Case cases[] = {
      {1024, 15, "C:\\dl\\setup.exe"},
      {16, 15, "C:\\dl\\setup.exe"},
      {15, 15, "C:\\dl\\setup.ex"},
      {5, 5, "C:\\d"},
      {1, 1, ""},
  };
  for (const Case& c : cases) {
    char buf[32];
    // The 'Z' fill lets the check below prove that nothing is written at or past size.
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(plat::ModuleFileName(buf, c.size), c.result) << c.size;
    EXPECT_EQ(std::string(buf), c.text) << c.size;
    if (c.size < sizeof buf) {
      EXPECT_EQ(std::string(buf + c.size, sizeof buf - c.size), std::string(sizeof buf - c.size, 'Z'));
    }
  }
  char z = 'Z';
  // A zero size returns 0 and leaves even the first byte untouched.
  EXPECT_EQ(plat::ModuleFileName(&z, 0), 0u);
  EXPECT_EQ(z, 'Z');
}

TEST_F(HostPlatformTest, MessageBoxesGoToTheHook) {
  // Without a hook, a message box answers 0.
  EXPECT_EQ(plat::MessageBox("text", "caption", plat::kMbYesNo), 0);  // no hook
  std::vector<host::MessageBoxCall> seen;
  host::SetMessageBoxHook([&](const host::MessageBoxCall& call) {
    seen.push_back(call);
    return plat::kIdNo;
  });
  // The hook's answer is returned unchanged, and it sees the text, the caption and the combined
  // style flags.
  EXPECT_EQ(plat::MessageBox("Install?", "Setup", plat::kMbYesNo | plat::kMbIconError), plat::kIdNo);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, "Install?");
  EXPECT_EQ(seen[0].caption, "Setup");
  EXPECT_EQ(seen[0].style, plat::kMbYesNo | plat::kMbIconError);
}


}  // namespace
