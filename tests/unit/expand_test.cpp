// The variables and the string expander.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "payload/loader.h"
#include "platform/platform.h"
#include "tests/cases/script_kit.h"
#include "tests/support/host_fixture.h"
#include "text/variables.h"

namespace qorv {
namespace {

// Builds a one-byte string from a raw byte value, so codes 220 and 255 can sit in a source beside
// the variable codes VarCode gives.
std::string Code(int c) { return std::string(1, static_cast<char>(c)); }
using cases::VarCode;

// Gives direct access to the variables and expand scratch, and lets a test install its own string
// area behind g_script.
class ExpandTest : public testing::HostTest {
 protected:
  static void SetVariable(int k, const std::string& text) {
    // The text and its NUL must fit in one kTextSize slot before strcpy writes it.
    ASSERT_LT(text.size(), size_t(kTextSize));
    std::strcpy(VariableAt(k), text.c_str());
  }
  // Expands source (its bytes up to the first NUL) and returns the scratch text.
  static std::string Expand(const std::string& source) {
    // Filling with 'Q' first keeps text left by an earlier case from passing for output.
    std::memset(ExpandScratch(), 'Q', kScratchSize);
    ExpandString(ExpandScratch(), source.c_str());
    return ExpandScratch();
  }
  // Makes `strings` the string area; returns their offsets.
  std::vector<int32_t> UseStringArea(const std::vector<std::string>& strings) {
    // Offsets are each string's start: {"ab", "c"} gives 0 and 3 in a five-byte area.
    area_.clear();
    std::vector<int32_t> offsets;
    for (const std::string& s : strings) {
      offsets.push_back(static_cast<int32_t>(area_.size()));
      area_ += s;
      area_ += '\0';
    }
    // The pointer is taken only after every append, since appending can move the string's buffer.
    g_script.stringArea = area_.data();
    g_script.stringAreaSize = static_cast<int32_t>(area_.size());
    return offsets;
  }

 private:
  // Owns the bytes g_script.stringArea points to, so they live as long as the fixture.
  std::string area_;
};

TEST_F(ExpandTest, VariablesLieOneAfterAnother) {
  for (int k = 0; k < kVariableCount; ++k) {
    // Variables are contiguous slots of kTextSize bytes; variable k starts k slots after variable
    // 0.
    EXPECT_EQ(VariableAt(k), VariableAt(0) + k * kTextSize);
    EXPECT_STREQ(VariableAt(k), "") << "every variable starts empty";
  }
  // Work buffers use the same stride, so W3 starts three slots after W0.
  EXPECT_EQ(WorkBuffer(W3), WorkBuffer(W0) + 3 * kTextSize);
  EXPECT_EQ(sizeof g_text.scratch, size_t(kScratchSize));
}

TEST_F(ExpandTest, CodesExpandAsTheTableSays) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> variables;
    std::string source;
    std::string expected;
  };
  const std::string apps = "C:\\Apps\\";
  // The table's rules: bytes below 220 copy through, codes 242 to 244 drop one trailing backslash
  // while 221 and 245 keep it, 255 copies the next byte literally, and 220 writes '0'.
  const Case cases[] = {
      {"plain text", {}, "hello, world", "hello, world"},
      {"bytes below 220 stand for themselves", {}, "\x01\x7F\xDB", "\x01\x7F\xDB"},
      {"empty variable", {}, VarCode(0) + "x", "x"},
      {"variable then text", {{1, "abc"}}, "<" + VarCode(1) + ">", "<abc>"},
      {"variable 20 keeps its backslash", {{20, "cmd\\"}}, VarCode(20), "cmd\\"},
      {"code 221 keeps the backslash", {{0, apps}}, VarCode(0), apps},
      {"code 242 drops it", {{21, apps}}, VarCode(21), "C:\\Apps"},
      {"code 243 drops it", {{22, apps}}, VarCode(22) + "|", "C:\\Apps|"},
      {"code 244 drops it", {{23, apps}}, VarCode(23), "C:\\Apps"},
      {"code 245 keeps it", {{24, "1033\\"}}, VarCode(24), "1033\\"},
      {"only one backslash dropped", {{21, "C:\\a\\\\"}}, VarCode(21), "C:\\a\\"},
      {"drive root", {{21, "C:\\"}}, VarCode(21), "C:"},
      {"lone backslash", {{21, "\\"}}, VarCode(21), ""},
      {"lone backslash then text", {{21, "\\"}}, "a" + VarCode(21) + "b", "ab"},
      {"backslash inside stays", {{21, "a\\b"}}, VarCode(21), "a\\b"},
      {"escape of a code", {}, Code(255) + VarCode(0), VarCode(0)},
      {"escape of a plain byte", {}, Code(255) + "a", "a"},
      {"escape of the escape", {}, Code(255) + Code(255) + "z", Code(255) + "z"},
      {"escape as last byte", {}, "ab" + Code(255), "ab"},
      {"code 220", {}, "a" + Code(220) + "b", "a0b"},
      {"every variable code", {{0, "v0"}, {19, "v19"}, {24, "v24"}},
       VarCode(0) + VarCode(19) + VarCode(24), "v0v19v24"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh runtime rather than from the variables of the previous case.
    ResetRuntime();
    for (const auto& [k, text] : c.variables) SetVariable(k, text);
    EXPECT_EQ(Expand(c.source), c.expected) << c.name;
  }
}

TEST_F(ExpandTest, EscapeAtTheEndReadsNothingPastTheTerminator) {
  // The bytes after the terminator would be taken as more text if the escape
  // swallowed it.
  const char source[] = "ab\xFF\0zz";
  // "ab" fills bytes 0 and 1 and the NUL byte 2, so a 'Q' still at byte 3 shows nothing after the
  // terminator was written.
  std::memset(ExpandScratch(), 'Q', kScratchSize);
  ExpandString(ExpandScratch(), source);
  EXPECT_STREQ(ExpandScratch(), "ab");
  EXPECT_EQ(ExpandScratch()[3], 'Q');
}

TEST_F(ExpandTest, StopsTakingSourceOnce1024BytesAreWritten) {
  const std::string v1000(1000, 'v');
  const std::string v1023(1023, 'w');
  struct Case {
    const char* name;
    std::string variable0;
    std::string source;
    size_t length;  // of the result in ExpandScratch
  };
  // The limit is checked before each piece is started, never inside one. With 1000 'v', the second
  // code starts at 1000 and ends at 2000; the third would start at 2000, so it is skipped. With
  // 1023 'a', a 1023-byte variable is written whole for 2046 bytes. The escape at 1023 still
  // writes its byte, which makes 1024.
  const Case cases[] = {
      {"plain text", "", std::string(1500, 'a'), 1024},
      {"second code starts below 1024", v1000, VarCode(0) + VarCode(0) + VarCode(0), 2000},
      {"code at 1023 stays whole", v1023, std::string(1023, 'a') + VarCode(0) + "tail", 2046},
      {"code at 1024 is not started", v1023, std::string(1024, 'a') + VarCode(0), 1024},
      {"escape at 1023 still written", "", std::string(1023, 'a') + Code(255) + Code(221) + "b",
       1024},
  };
  for (const Case& c : cases) {
    ResetRuntime();
    SetVariable(0, c.variable0);
    EXPECT_EQ(Expand(c.source).size(), c.length) << c.name;
  }
}

TEST_F(ExpandTest, ExpandStringAtCutsTo1023Characters) {
  const std::string v1000(1000, 'v');
  SetVariable(0, v1000);
  SetVariable(21, "C:\\Apps\\");
  const std::vector<int32_t> at = UseStringArea({
      "plain",
      VarCode(0) + VarCode(0),
      std::string(1023, 'a'),
      std::string(1024, 'b'),
      "dir=" + VarCode(21),
      "",
  });
  struct Case {
    int32_t offset;
    std::string expected;
  };
  // The result is capped at 1023 characters plus the NUL. The two 1000-byte variables give 1000 +
  // 23 'v'. Negative offsets give an empty string.
  const Case cases[] = {
      {at[0], "plain"},
      {at[1], std::string(1000, 'v') + std::string(23, 'v')},
      {at[2], std::string(1023, 'a')},
      {at[3], std::string(1023, 'b')},
      {at[4], "dir=C:\\Apps"},
      {at[5], ""},
      {-1, ""},
      {-1000, ""},
  };
  for (const Case& c : cases) {
    char destination[kTextSize + 8];
    std::memset(destination, 'Q', sizeof destination);
    // Returns the destination it was given.
    EXPECT_EQ(ExpandStringAt(destination, c.offset), destination);
    EXPECT_EQ(std::string(destination), c.expected) << "offset " << c.offset;
    // 1023 characters and the NUL fill indexes 0 to 1023, so index kTextSize must still hold the
    // 'Q' fill.
    EXPECT_EQ(destination[kTextSize], 'Q') << "nothing past 1024 bytes";
  }
}

TEST_F(ExpandTest, ExpandStringAtIntoAVariableItReads) {
  SetVariable(0, "x");
  const std::vector<int32_t> at = UseStringArea({VarCode(0) + VarCode(0) + VarCode(0)});
  // The destination is the very variable the three codes name; each code still yields the original
  // "x".
  ExpandStringAt(VariableAt(0), at[0]);
  EXPECT_STREQ(VariableAt(0), "xxx");
}

}  // namespace
}  // namespace qorv
