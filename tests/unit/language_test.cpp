// Choosing the language table, VarLanguage and the Caption.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "payload/language.h"
#include "launcher/startup.h"
#include "payload/loader.h"
#include "platform/host/host_control.h"
#include "tests/support/host_fixture.h"
#include "text/message_box.h"
#include "text/numbers.h"
#include "text/variables.h"

namespace qorv {
namespace {

// The fixture builds a string area and language tables in a buffer it owns, then points g_script
// and g_language into that buffer.
class LanguageTest : public testing::HostTest {
 protected:
  // A string area holding `captions` (nullptr: slot 6 left at -1) and one
  // table per id after them, starting at an odd offset so the tables are
  // unaligned. Slot s of table i holds 1000 * i + s, except slot 6.
  void UseTables(const std::vector<uint16_t>& ids, const std::vector<const char*>& captions) {
    // The leading byte keeps every caption off offset 0.
    area_.assign(1, 'x');  // so no caption sits at offset 0 by accident
    std::vector<int32_t> captionAt;
    for (const char* c : captions) {
      // A null caption gets offset -1 and adds no text to the area.
      captionAt.push_back(c ? static_cast<int32_t>(area_.size()) : -1);
      if (c) area_ += std::string(c) + '\0';
    }
    // One padding byte is added when needed so the tables start at an odd offset. For example, "x"
    // plus "cap\0" is already 5 bytes, so nothing is added.
    if (area_.size() % 2 == 0) area_ += '\0';
    const size_t tables = area_.size();
    for (size_t i = 0; i < ids.size(); ++i) {
      for (int s = 0; s < kLanguageSlotCount; ++s) {
        // Each slot is a 4-byte int in host byte order. Slot s of table i holds 1000 * i + s,
        // except the caption slot, which holds its offset.
        int32_t v = s == kSlotCaption ? captionAt[i] : static_cast<int32_t>(1000 * i + s);
        area_.append(reinterpret_cast<const char*>(&v), 4);
      }
      // The id is stored low byte first, followed by two padding bytes.
      area_ += static_cast<char>(ids[i] & 0xFF);
      area_ += static_cast<char>(ids[i] >> 8);
      area_ += "\xEE\xEE";  // not read
    }
    // These globals point into area_, so they are reset after every reassignment of the buffer.
    // The current table starts at the first one.
    g_script.stringArea = area_.data();
    g_script.stringAreaSize = static_cast<int32_t>(area_.size());
    g_language.count = static_cast<int32_t>(ids.size());
    g_language.first = area_.data() + tables;
    g_language.current = g_language.first;
  }
  const char* Table(int i) const { return g_language.first + i * kLanguageTableSize; }
  static void SetUserLanguage(const std::string& text) {
    std::strcpy(VariableAt(kVarLanguage), text.c_str());
  }

 private:
  std::string area_;
};

TEST_F(LanguageTest, ExactThenPrimaryThenFirst) {
  struct Case {
    const char* name;
    const char* user;  // VarLanguage before selection
    std::vector<uint16_t> ids;
    int chosen;
    const char* language;  // VarLanguage after
  };
  // The chosen table is the first exact id if any, else the first with the same primary language
  // (low ten bits), else table 0. 66569 - 65536 = 1033 shows that only the low 16 bits count.
  // 64521 (0xFC09) shares primary 9 with 1033. An empty text reads as 0 and matches 1024 (0x400),
  // whose primary language is also 0.
  const Case cases[] = {
      {"exact", "1033", {1031, 1033}, 1, "1033"},
      {"primary", "2057", {1031, 1033}, 1, "1033"},
      {"primary, German", "3079", {1033, 1031}, 1, "1031"},
      {"exact beats an earlier primary", "2057", {1033, 2057}, 1, "2057"},
      {"exact beats an earlier primary, later in the array", "2057", {1031, 1033, 3081, 2057}, 3,
       "2057"},
      {"first primary in array order", "3081", {1031, 1033, 2057}, 1, "1033"},
      {"no match keeps the first", "1036", {1031, 1033}, 0, "1031"},
      {"duplicate ids: the first", "1033", {1031, 1033, 1033}, 1, "1033"},
      {"duplicate ids, primary: the first", "2057", {1033, 1033}, 0, "1033"},
      {"one table, no match", "1036", {1033}, 0, "1033"},
      {"one table, match", "1033", {1033}, 0, "1033"},
      {"only the low 16 bits of the wanted id", "66569", {1031, 1033}, 1, "1033"},
      {"ids above 32767 are unsigned", "64521", {1033, 64521}, 1, "64521"},
      {"primary of a high id", "1033", {1031, 64521}, 1, "64521"},
      {"negative wanted id", "-64503", {1031, 1033}, 1, "1033"},  // low 16 bits 0x0409
      {"no number reads as 0, matched by primary 0", "", {1031, 1024}, 1, "1024"},
      {"hexadecimal text", "0x409", {1031, 1033}, 1, "1033"},
  };
  for (const Case& c : cases) {
    // SelectLanguage writes both the current table and VarLanguage, so every case starts from a
    // reset runtime.
    ResetRuntime();
    UseTables(c.ids, std::vector<const char*>(c.ids.size(), "cap"));
    SetUserLanguage(c.user);
    SelectLanguage();
    EXPECT_EQ(g_language.current, Table(c.chosen)) << c.name;
    EXPECT_STREQ(VariableAt(kVarLanguage), c.language) << c.name;
  }
}

TEST_F(LanguageTest, LanguageStringReadsTheChosenTable) {
  UseTables({1031, 1033, 1036}, {"a", "b", "c"});
  // Until selection the current table is table 0, whose slot 14 holds 1000 * 0 + 14.
  EXPECT_EQ(LanguageString(14), 14) << "the first table until selection";
  SetUserLanguage("1036");
  SelectLanguage();
  // 1036 picks table 2, so slot s reads 2000 + s.
  for (int slot : {0, 13, 14, 15, 16, 17}) EXPECT_EQ(LanguageString(slot), 2000 + slot);
  // Writing VarLanguage later changes nothing.
  SetUserLanguage("1031");
  EXPECT_EQ(LanguageString(14), 2014);
}

TEST_F(LanguageTest, CaptionIsSlotSixExpandedAfterVarLanguage) {
  const std::string long1500(1500, 'L');
  struct Case {
    const char* name;
    const char* caption;  // slot 6 of the chosen table (the second)
    const char* installDir;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", "Setup", "", "Setup"},
      {"shows the chosen id", "Setup \xF5", "", "Setup 1033"},
      {"shows the install dir", "Setup \xF2!", "C:\\Apps\\", "Setup C:\\Apps!"},
      {"empty", "", "", ""},
      {"negative offset", nullptr, "", ""},
      {"longer than 1023", long1500.c_str(), "", std::string(1023, 'L')},
  };
  for (const Case& c : cases) {
    ResetRuntime();
    // The caption is preset to a leftover text. The "negative offset" case then shows that an
    // unset slot still clears the caption.
    std::strcpy(g_messageBox.caption, "QORV ERROR");
    // The user id 2057 matches 1033 by primary language, so the second caption is the one used.
    UseTables({1031, 1033}, {"other", c.caption});
    // The trailing backslash of "C:\\Apps\\" does not appear in the expected caption, so the
    // expansion of the directory drops it.
    std::strcpy(VariableAt(kVarInstallDir), c.installDir);
    SetUserLanguage("2057");
    SelectLanguage();
    EXPECT_EQ(std::string(g_messageBox.caption), c.expected) << c.name;
  }
}

// The whole start-up path: the host's user language reaches VarLanguage,
// the table is chosen and its caption titles the run's message boxes.
TEST_F(LanguageTest, InstallerRunChoosesTheTableForTheUserLanguage) {
  build::ScriptBuilder script;
  for (uint16_t id : {1031, 1033}) {
    build::Language lang;
    lang.id = id;
    lang.slots[kSlotCaption] = "Caption " + std::to_string(id) + " \xF5";
    lang.slots[kSlotInvalidInstruction] = "Invalid";
    script.AddLanguage(lang);
  }
  host::SetUserLangId(2057);
  EXPECT_EQ(RunInstaller(build::BuildInstaller(build::FakeStub(), script)), 0u);
  EXPECT_TRUE(boxes.empty());
  EXPECT_STREQ(VariableAt(kVarLanguage), "1033");
  // The "\xF5" in the caption expands to "1033", so VarLanguage is already set when the caption is
  // expanded.
  EXPECT_STREQ(g_messageBox.caption, "Caption 1033 1033");
}

}  // namespace
}  // namespace qorv
