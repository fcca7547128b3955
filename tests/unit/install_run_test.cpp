// The installation run: where the installation directory comes from, the
// window flag, the language, and what the first instruction already sees.
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "interp/interaction.h"
#include "interp/opcodes.h"
#include "interp/run.h"
#include "platform/platform.h"
#include "tests/support/script_helpers.h"
#include "text/variables.h"

namespace qorv {
namespace {

using build::ScriptBuilder;

constexpr const char* kKey = "Software\\Tool";
constexpr const char* kValueName = "InstallDir";

void SetValue(uint32_t root, const char* key, const char* name, uint32_t type, const void* data,
              uint32_t size) {
  plat::RegKey k;
  ASSERT_EQ(plat::RegCreateKey(root, key, &k), plat::kErrorSuccess);
  ASSERT_EQ(plat::RegSetValue(k, name, type, data, size), plat::kErrorSuccess);
  plat::RegCloseKey(k);
}

void SetText(uint32_t root, const char* key, const char* name, uint32_t type, const char* text) {
  SetValue(root, key, name, type, text, static_cast<uint32_t>(std::strlen(text) + 1));
}

class InstallRunFixture : public testing::ScriptTest {
 protected:
  void MakeDirectory(const std::string& windowsPath) {
    std::filesystem::create_directories(HostPath(windowsPath));
  }
};

// ---- The installation directory ----------------------------------------------

struct DirCase {
  const char* name;
  const char* args;    // after the program name
  bool namesKey;       // the header names HKLM\Software\Tool, value InstallDir
  uint32_t type;       // of the stored value; kRegNone: no value stored
  const char* value;
  std::vector<std::string> dirs;   // exist before the run
  std::vector<std::string> files;
  uint8_t optionByte;
  const char* defaultDir;  // null: a negative offset
  const char* expected;
  bool readsRegistry;
};

class InstallDirTest : public InstallRunFixture, public ::testing::WithParamInterface<DirCase> {};

TEST_P(InstallDirTest, SettlesVarInstallDir) {
  const DirCase& c = GetParam();
  if (c.type == plat::kRegDword) {
    uint32_t dword = 7;
    SetValue(plat::kHkeyLocalMachine, kKey, kValueName, c.type, &dword, sizeof dword);
  } else if (c.type != plat::kRegNone) {
    SetText(plat::kHkeyLocalMachine, kKey, kValueName, c.type, c.value);
  }
  for (const auto& d : c.dirs) MakeDirectory(d);
  for (const auto& f : c.files) WriteFile(f, "program");
  ScriptBuilder s = testing::MinimalScript();
  s.optionByte = c.optionByte;
  if (c.namesKey) {
    s.dirKeyRoot = static_cast<int32_t>(plat::kHkeyLocalMachine);
    s.dirKeyName = s.Str(kKey);
    s.dirValueName = s.Str(kValueName);
  }
  s.defaultDir = c.defaultDir ? s.Str(c.defaultDir) : -1;
  s.AddSection(-1);
  uint32_t registryCalls = host::CallCount(host::Fault::kRegistry);
  EXPECT_EQ(Run(s, c.args), 0u);
  EXPECT_STREQ(VariableAt(kVarInstallDir), c.expected);
  EXPECT_EQ(host::CallCount(host::Fault::kRegistry) > registryCalls, c.readsRegistry);
  EXPECT_TRUE(boxes.empty());
}

using Dirs = std::vector<std::string>;
constexpr uint32_t kSz = plat::kRegSz;
constexpr uint32_t kNone = plat::kRegNone;
constexpr const char* kReg = "C:\\FromReg";
constexpr const char* kDef = "C:\\Default";

INSTANTIATE_TEST_SUITE_P(
    InstallRun, InstallDirTest,
    ::testing::Values(
        // A valid /D= wins, and the registry is not read at all.
        DirCase{"DValid", "/D=C:\\Apps\\Tool", true, kSz, kReg, {}, {}, 0, kDef, "C:\\Apps\\Tool", false},
        DirCase{"DValidWithSpaces", "/D=C:\\My Apps", true, kSz, kReg, {}, {}, 0, kDef, "C:\\My Apps", false},
        DirCase{"DValidShare", "/D=\\\\server\\share\\dir", true, kSz, kReg, {}, {}, 0, kDef,
                "\\\\server\\share\\dir", false},
        DirCase{"DExeStaysWhole", "/D=C:\\Apps\\tool.exe", true, kSz, kReg, {}, {}, 0, kDef,
                "C:\\Apps\\tool.exe", false},
        DirCase{"DRootAllowed", "/D=C:\\", true, kSz, kReg, {}, {}, 0, kDef, "C:\\", false},
        // Otherwise the registry, when the script names a key.
        DirCase{"DRootRefused", "/D=C:\\", true, kSz, kReg, {}, {}, 8, kDef, kReg, true},
        DirCase{"DEmpty", "/D=", true, kSz, kReg, {}, {}, 0, kDef, kReg, true},
        DirCase{"DRelative", "/D=Apps", true, kSz, kReg, {}, {}, 0, kDef, kReg, true},
        DirCase{"DDriveRelative", "/D=C:Apps", true, kSz, kReg, {}, {}, 0, kDef, kReg, true},
        DirCase{"NoOption", "", true, kSz, kReg, {}, {}, 0, kDef, kReg, true},
        // Otherwise the default.
        DirCase{"NoKey", "", false, kSz, kReg, {}, {}, 0, kDef, kDef, false},
        DirCase{"DRelativeNoKey", "/D=Apps", false, kSz, kReg, {}, {}, 0, kDef, kDef, false},
        DirCase{"DRootRefusedNoKey", "/D=C:\\", false, kNone, "", {}, {}, 8, kDef, kDef, false},
        DirCase{"ValueMissing", "", true, kNone, "", {}, {}, 0, kDef, kDef, true},
        DirCase{"ExpandSzCountsAsMissing", "", true, plat::kRegExpandSz, kReg, {}, {}, 0, kDef, kDef, true},
        DirCase{"DwordCountsAsMissing", "", true, plat::kRegDword, "", {}, {}, 0, kDef, kDef, true},
        DirCase{"ValueNotValid", "", true, kSz, "Apps", {}, {}, 0, kDef, kDef, true},
        DirCase{"ValueRootRefused", "", true, kSz, "C:\\", {}, {}, 8, kDef, kDef, true},
        DirCase{"ValueShare", "", true, kSz, "\\\\server\\share", {}, {}, 0, kDef, "\\\\server\\share", true},
        DirCase{"ValueShareRefused", "", true, kSz, "\\\\server\\share", {}, {}, 8, kDef, kDef, true},
        // Quotes: the text inside them; what follows the closing one is dropped.
        DirCase{"QuotedProgramWithArguments", "", true, kSz, "\"C:\\Program Files\\Tool\\uninst.exe\" /S",
                {}, {"C:\\Program Files\\Tool\\uninst.exe"}, 0, kDef, "C:\\Program Files\\Tool", true},
        DirCase{"UnquotedProgramWithArguments", "", true, kSz, "C:\\Program Files\\Tool\\uninst.exe /S",
                {}, {"C:\\Program Files\\Tool\\uninst.exe"}, 0, kDef,
                "C:\\Program Files\\Tool\\uninst.exe /S", true},
        DirCase{"QuotedDirectory", "", true, kSz, "\"C:\\Apps\\Tool\" /x", {}, {}, 0, kDef, "C:\\Apps\\Tool", true},
        DirCase{"QuoteNotClosed", "", true, kSz, "\"C:\\Apps\\Tool", {}, {}, 0, kDef, "C:\\Apps\\Tool", true},
        DirCase{"TwoQuotesOnly", "", true, kSz, "\"\"", {}, {}, 0, kDef, kDef, true},
        // The .exe rule and its directory test.
        DirCase{"ExeIsDirectory", "", true, kSz, "C:\\Apps\\Tool.exe", {"C:\\Apps\\Tool.exe"}, {}, 0, kDef,
                "C:\\Apps\\Tool.exe", true},
        DirCase{"ExeIsFile", "", true, kSz, "C:\\Apps\\Tool.exe", {}, {"C:\\Apps\\Tool.exe"}, 0, kDef,
                "C:\\Apps", true},
        DirCase{"ExeMissing", "", true, kSz, "C:\\Apps\\Tool.exe", {}, {}, 0, kDef, "C:\\Apps", true},
        DirCase{"ExeCapitals", "", true, kSz, "C:\\Apps\\Tool.EXE", {}, {}, 0, kDef, "C:\\Apps", true},
        DirCase{"ExeMixedCase", "", true, kSz, "C:\\Apps\\Tool.ExE", {}, {}, 0, kDef, "C:\\Apps", true},
        DirCase{"ExeNotAtEnd", "", true, kSz, "C:\\Apps\\Tool.exe2", {}, {}, 0, kDef, "C:\\Apps\\Tool.exe2", true},
        DirCase{"ExeAtDriveRoot", "", true, kSz, "C:\\uninst.exe", {}, {}, 0, kDef, kDef, true},
        DirCase{"ExeWithoutBackslash", "", true, kSz, "tool.exe", {}, {}, 0, kDef, kDef, true},
        DirCase{"OnlyExe", "", true, kSz, ".exe", {}, {}, 0, kDef, kDef, true},
        // The registry text is copied even when not valid; the default can show it.
        DirCase{"InvalidValueKeptForDefault", "", true, kSz, "Apps", {}, {}, 0, "\xF2\\x", "Apps\\x", true},
        DirCase{"MissingValueLeavesOption", "/D=Rel", true, kNone, "", {}, {}, 0, "\xF2\\x", "Rel\\x", true},
        DirCase{"InvalidOptionKeptForDefault", "/D=Rel", false, kNone, "", {}, {}, 0, "\xF2\\x", "Rel\\x", false},
        // The default as it expands, valid or not.
        DirCase{"DefaultExpanded", "", false, kNone, "", {}, {}, 0, "\xFD\\Tool", "C:\\Windows\\Tool", false},
        DirCase{"DefaultNotValid", "", false, kNone, "", {}, {}, 0, "relative", "relative", false},
        DirCase{"NoDefault", "/D=Apps", false, kNone, "", {}, {}, 0, nullptr, "", false},
        DirCase{"NoDefaultAfterInvalidValue", "", true, kSz, "Apps", {}, {}, 0, nullptr, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallRunFixture, NegativeValueNameReadsTheKeysDefaultValue) {
  SetText(plat::kHkeyCurrentUser, kKey, "", plat::kRegSz, "C:\\Unnamed");
  SetText(plat::kHkeyCurrentUser, kKey, kValueName, plat::kRegSz, "C:\\Named");
  ScriptBuilder s = testing::MinimalScript();
  s.dirKeyRoot = static_cast<int32_t>(plat::kHkeyCurrentUser);
  s.dirKeyName = s.Str(kKey);
  s.dirValueName = -1;
  s.defaultDir = s.Str(kDef);
  s.AddSection(-1);
  EXPECT_EQ(Run(s), 0u);
  EXPECT_STREQ(VariableAt(kVarInstallDir), "C:\\Unnamed");
}

TEST_F(InstallRunFixture, KeyAndValueNamesAreUsedAsStored) {
  // 221 in a name would expand to variable 0 if the names were expanded.
  SetText(plat::kHkeyLocalMachine, "Software\\T\xDD", "V\xDD", plat::kRegSz, "C:\\Literal");
  SetText(plat::kHkeyLocalMachine, "Software\\Tx", "Vx", plat::kRegSz, "C:\\Expanded");
  ScriptBuilder s = testing::MinimalScript();
  s.dirKeyRoot = static_cast<int32_t>(plat::kHkeyLocalMachine);
  s.dirKeyName = s.Str("Software\\T\xDD");
  s.dirValueName = s.Str("V\xDD");
  s.AddSection(-1);
  std::strcpy(VariableAt(0), "x");
  EXPECT_EQ(Run(s), 0u);
  EXPECT_STREQ(VariableAt(kVarInstallDir), "C:\\Literal");
}

// ---- Window flag, sections, language ------------------------------------------

TEST_F(InstallRunFixture, WindowFlagIsBitZeroOfTheOptionByte) {
  struct {
    uint8_t option;
    uint8_t flag;
  } cases[] = {{0x00, 0}, {0x01, 1}, {0x09, 1}, {0x08, 0}, {0xFE, 0}, {0xFF, 1}};
  for (const auto& c : cases) {
    ResetRuntime();
    g_interaction.windowFlag = 0x55;
    ScriptBuilder s = testing::MinimalScript();
    s.optionByte = c.option;
    EXPECT_EQ(Run(s), 0u);
    EXPECT_EQ(g_interaction.windowFlag, c.flag) << int(c.option);
  }
}

TEST_F(InstallRunFixture, TakesTheSectionCountFromTheHeader) {
  ScriptBuilder s = testing::MinimalScript();
  s.Emit(OP_RETURN);
  for (int i = 0; i < 4; ++i) s.AddSection(0);
  EXPECT_EQ(Run(s), 0u);
  EXPECT_EQ(g_interp.sectionCount, 4);
}

struct LanguageCase {
  uint16_t user;
  const char* caption;
  const char* varLanguage;
};

class LanguageTest : public InstallRunFixture,
                     public ::testing::WithParamInterface<LanguageCase> {};

// Tables 1031 and 1033; the first instruction's box already carries the
// chosen caption.
TEST_P(LanguageTest, ChoosesTheTableBeforeTheFirstInstruction) {
  const LanguageCase& c = GetParam();
  ScriptBuilder s;
  const std::pair<uint16_t, const char*> tables[] = {{1031, "Deutsch"}, {1033, "English"}};
  for (const auto& [id, caption] : tables) {
    build::Language lang;
    lang.id = id;
    lang.slots[6] = caption;
    s.AddLanguage(lang);
  }
  s.Emit(OP_MESSAGE_BOX, 0, s.Str("lang \xF5"), 0, 0, 0);  // 245: variable 24
  s.Emit(OP_RETURN);
  s.AddSection(0);
  host::SetUserLangId(c.user);
  EXPECT_EQ(Run(s), 0u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, c.caption);
  EXPECT_EQ(boxes[0].text, std::string("lang ") + c.varLanguage);
  EXPECT_STREQ(VariableAt(kVarLanguage), c.varLanguage);
}

INSTANTIATE_TEST_SUITE_P(InstallRun, LanguageTest,
                         ::testing::Values(LanguageCase{1033, "English", "1033"},
                                           LanguageCase{1031, "Deutsch", "1031"},
                                           LanguageCase{2057, "English", "1033"},
                                           LanguageCase{3079, "Deutsch", "1031"},
                                           LanguageCase{1036, "Deutsch", "1031"},
                                           LanguageCase{0xFFFF, "Deutsch", "1031"}));

TEST_F(InstallRunFixture, CaptionShowsTheSettledInstallationDirectory) {
  SetText(plat::kHkeyLocalMachine, kKey, kValueName, plat::kRegSz,
          "\"C:\\Program Files\\Tool\\uninst.exe\" /S");
  ScriptBuilder s;
  build::Language lang;
  lang.slots[6] = "Setup: \xF2";  // 242: the installation directory
  s.AddLanguage(lang);
  s.dirKeyRoot = static_cast<int32_t>(plat::kHkeyLocalMachine);
  s.dirKeyName = s.Str(kKey);
  s.dirValueName = s.Str(kValueName);
  s.Emit(OP_MESSAGE_BOX, 0, s.Str("first"), 0, 0, 0);
  s.Emit(OP_RETURN);
  s.AddSection(0);
  EXPECT_EQ(Run(s), 0u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Setup: C:\\Program Files\\Tool");
}

// ---- Exit code ------------------------------------------------------------------

struct ExitCase {
  const char* name;
  std::vector<int32_t> lastOps;  // the last instruction before OP_RETURN, per section
  uint32_t exitCode;
};

class ExitCodeTest : public InstallRunFixture, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitCodeTest, OneWhenAnySectionAborted) {
  ScriptBuilder s = testing::MinimalScript();
  for (int32_t op : GetParam().lastOps) {
    int first = s.Emit(op, 0);
    s.Emit(OP_RETURN);
    s.AddSection(first);
  }
  EXPECT_EQ(Run(s), GetParam().exitCode);
}

INSTANTIATE_TEST_SUITE_P(
    InstallRun, ExitCodeTest,
    ::testing::Values(ExitCase{"NoSections", {}, 0},
                      ExitCase{"AllComplete", {OP_JUMP, OP_HIDE_WINDOW, OP_JUMP}, 0},
                      ExitCase{"AbortInLast", {OP_JUMP, OP_JUMP, OP_ABORT}, 1},
                      ExitCase{"QuitInFirst", {OP_QUIT, OP_JUMP}, 1},
                      ExitCase{"InvalidInMiddle", {OP_JUMP, OP_INVALID, OP_JUMP}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorv
