// The installation run: where the installation directory comes from, the
// window flag, the language, and what the first instruction already sees.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "interp/interaction.h"
#include "interp/opcodes.h"
#include "interp/run.h"
#include "platform/platform.h"
#include "tests/support/host_records.h"
#include "tests/support/script_helpers.h"
#include "text/variables.h"

namespace qorv {
namespace {

using build::ScriptBuilder;

// Several tests below preset a value under this key and value name before a run, and read it back
// through the script's directory fields.
constexpr const char* kKey = "Software\\Tool";
constexpr const char* kValueName = "InstallDir";

class InstallRunFixture : public testing::ScriptTest {};

// ---- The installation directory (the table runs in shared_interp_cases_test) ---

TEST_F(InstallRunFixture, NegativeValueNameReadsTheKeysDefaultValue) {
  // Both the key's unnamed value (empty name) and the named value are preset, so the expected
  // result tells which one a negative value-name offset reads. The preset value also wins over
  // defaultDir.
  cases::PresetText(plat::kHkeyCurrentUser, kKey, "", "C:\\Unnamed");
  cases::PresetText(plat::kHkeyCurrentUser, kKey, kValueName, "C:\\Named");
  ScriptBuilder s = testing::MinimalScript();
  s.dirKeyRoot = static_cast<int32_t>(plat::kHkeyCurrentUser);
  s.dirKeyName = s.Str(kKey);
  s.dirValueName = -1;
  s.defaultDir = s.Str("C:\\Default");
  s.AddSection(-1);
  EXPECT_EQ(Run(s), 0u);
  EXPECT_STREQ(VariableAt(kVarInstallDir), "C:\\Unnamed");
}

TEST_F(InstallRunFixture, KeyAndValueNamesAreUsedAsStored) {
  // 221 in a name would expand to variable 0 if the names were expanded.
  cases::PresetText(plat::kHkeyLocalMachine, "Software\\T\xDD", "V\xDD", "C:\\Literal");
  // This entry sits under the key and value names as they would read after expansion with variable
  // 0 set to "x". The result "C:\\Literal" shows that the stored bytes were looked up unchanged.
  cases::PresetText(plat::kHkeyLocalMachine, "Software\\Tx", "Vx", "C:\\Expanded");
  ScriptBuilder s = testing::MinimalScript();
  s.dirKeyRoot = static_cast<int32_t>(plat::kHkeyLocalMachine);
  s.dirKeyName = s.Str("Software\\T\xDD");
  s.dirValueName = s.Str("V\xDD");
  s.AddSection(-1);
  // Variable 0 must hold "x" before the run so that any expansion would land on the "Expanded"
  // preset rather than on a missing key.
  std::strcpy(VariableAt(0), "x");
  EXPECT_EQ(Run(s), 0u);
  EXPECT_STREQ(VariableAt(kVarInstallDir), "C:\\Literal");
}

// ---- Window flag, sections, language ------------------------------------------

TEST_F(InstallRunFixture, WindowFlagIsBitZeroOfTheOptionByte) {
  // Only bit 0 of the option byte decides the flag: 0x09 gives 1 and 0x08 gives 0, and 0xFE gives
  // 0 while 0xFF gives 1.
  struct {
    uint8_t option;
    uint8_t flag;
  } cases[] = {{0x00, 0}, {0x01, 1}, {0x09, 1}, {0x08, 0}, {0xFE, 0}, {0xFF, 1}};
  for (const auto& c : cases) {
    ResetRuntime();
    // The flag is preset to 0x55, which matches neither expected value, so a run that never writes
    // the flag fails the check.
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
  // Each of the four sections starts at instruction 0 and runs the single OP_RETURN, so only the
  // header's section count tells them apart.
  for (int i = 0; i < 4; ++i) s.AddSection(0);
  EXPECT_EQ(Run(s), 0u);
  EXPECT_EQ(g_interp.sectionCount, 4);
}

// user is the id handed to the host before the run. caption and varLanguage are the expected title
// of the first box and the expected text of VarLanguage.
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
  // Each table sets only slot 6, the caption, so the box title shows which table was chosen.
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
  // The host's user language must be set before Run, because the table is chosen before the first
  // instruction executes.
  host::SetUserLangId(c.user);
  EXPECT_EQ(Run(s), 0u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, c.caption);
  EXPECT_EQ(boxes[0].text, std::string("lang ") + c.varLanguage);
  EXPECT_STREQ(VariableAt(kVarLanguage), c.varLanguage);
}

// 2057 and 3079 reach 1033 and 1031 by primary language. 1036 and 0xFFFF match nothing and get the
// first table, 1031. VarLanguage then holds the chosen table's id, not the user's.
INSTANTIATE_TEST_SUITE_P(InstallRun, LanguageTest,
                         ::testing::Values(LanguageCase{1033, "English", "1033"},
                                           LanguageCase{1031, "Deutsch", "1031"},
                                           LanguageCase{2057, "English", "1033"},
                                           LanguageCase{3079, "Deutsch", "1031"},
                                           LanguageCase{1036, "Deutsch", "1031"},
                                           LanguageCase{0xFFFF, "Deutsch", "1031"}));

TEST_F(InstallRunFixture, CaptionShowsTheSettledInstallationDirectory) {
  cases::PresetText(plat::kHkeyLocalMachine, kKey, kValueName,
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
  // Each entry becomes its own section holding this instruction with parameter 0 followed by
  // OP_RETURN.
  std::vector<int32_t> lastOps;  // the last instruction before OP_RETURN, per section
  uint32_t exitCode;
};

class ExitCodeTest : public InstallRunFixture, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitCodeTest, OneWhenAnySectionAborted) {
  ScriptBuilder s = testing::MinimalScript();
  for (int32_t op : GetParam().lastOps) {
    // Emit returns the index of the instruction it added, and that index becomes the section's
    // first instruction.
    int first = s.Emit(op, 0);
    s.Emit(OP_RETURN);
    s.AddSection(first);
  }
  EXPECT_EQ(Run(s), GetParam().exitCode);
}

// The exit code is 1 when any section holds OP_ABORT, OP_QUIT or OP_INVALID, wherever that section
// sits. It is 0 when no section does, including the case with no sections at all. The lambda names
// each case after its name field.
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
