// The text routines `qorv run`, `qorv test` and the Wine tests share: code
// page 1252, UTF-8 and UTF-16.
#include "tools/common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace qorv::run {
namespace {

TEST(Text, EveryCodePageByteGoesToUtf8AndBack) {
  for (int b = 0; b < 256; ++b) {
    std::string ansi(1, static_cast<char>(b)), back;
    ASSERT_TRUE(Utf8ToAnsi(AnsiToUtf8(ansi), &back)) << b;
    EXPECT_EQ(back, ansi) << b;
  }
  EXPECT_EQ(AnsiToUtf8("\x80\x8A\x9F\xE9"), "€ŠŸé");
  EXPECT_EQ(AnsiToUtf8("\x81"), "\xC2\x81");  // an undefined byte stands for itself
  std::string ansi;
  EXPECT_FALSE(Utf8ToAnsi("Ā", &ansi));
  EXPECT_FALSE(Utf8ToAnsi("\xE2\x82", &ansi));  // a cut-off sequence has no byte
}

TEST(Text, Utf16BothWays) {
  // U+1F600 is a surrogate pair; NUL units stay part of the text.
  std::string units("A\0\xE9\0=\xD8\0\xDE\0\0", 10);
  EXPECT_EQ(Utf16ToUtf8(units), std::string("Aé\xF0\x9F\x98\x80\0", 8));
  EXPECT_EQ(Utf8ToUtf16(std::string("Aé\xF0\x9F\x98\x80\0", 8)), units);
  EXPECT_EQ(Utf16ToUtf8(std::string("A\0B", 3)), "AB");  // an odd last byte stays visible
  // A cut-off sequence at the end is read no further than the text: each
  // of its bytes stands for itself.
  EXPECT_EQ(Utf8ToUtf16("a\xE2\x82"), std::string("a\0\xE2\0\x82\0", 6));
}

TEST(Text, QuoteShowsControlsAndQuotes) {
  EXPECT_EQ(Quote(std::string("C:\\a \"b\"\0\n", 10)), "\"C:\\a \\\"b\\\"\\x00\\x0a\"");
}

}  // namespace
}  // namespace qorv::run
