// The host backend's text calls must answer as the ANSI Windows calls do:
// the one-byte character walk, copies, comparisons and wsprintf formatting.
#include "tests/support/host_platform_fixture.h"

namespace {

using namespace qorv::testing;

// ---- Text -----------------------------------------------------------------

TEST_F(HostPlatformTest, CharacterWalkIsOneByte) {
  const char text[] = "a\xE9";
  EXPECT_EQ(plat::CharNext(text), text + 1);
  EXPECT_EQ(plat::CharNext(text + 1), text + 2);
  EXPECT_EQ(plat::CharNext(text + 2), text + 2);  // stays on the terminator
  EXPECT_EQ(plat::CharPrev(text, text + 2), text + 1);
  EXPECT_EQ(plat::CharPrev(text, text + 1), text);
  EXPECT_EQ(plat::CharPrev(text, text), text);  // start stays
}

TEST_F(HostPlatformTest, StrCopyNCopiesAtMostCountMinusOne) {
  struct Case {
    int count;
    std::string expected;  // the whole buffer afterwards
  };
  const Case cases[] = {
      {-1, "ZZZZZZ"}, {0, "ZZZZZZ"}, {1, std::string("\0ZZZZZ", 6)}, {3, std::string("ab\0ZZZ", 6)},
      {4, std::string("abc\0ZZ", 6)}, {5, std::string("abc\0ZZ", 6)}, {1000, std::string("abc\0ZZ", 6)},
  };
  for (const Case& c : cases) {
    char buf[6];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(plat::StrCopyN(buf, "abc", c.count), buf);
    EXPECT_EQ(std::string(buf, sizeof buf), c.expected) << c.count;
  }
}

TEST_F(HostPlatformTest, SimpleTextCalls) {
  char buf[16];
  EXPECT_EQ(plat::StrCopy(buf, "ab"), buf);
  EXPECT_EQ(plat::StrCat(buf, "cd"), buf);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(plat::StrLen(buf), 4);
  EXPECT_EQ(plat::StrLen(""), 0);
  EXPECT_EQ(plat::StrLen(nullptr), 0);
  // lstrcpy copies byte by byte: a text copied onto itself stays as it is.
  EXPECT_EQ(plat::StrCopy(buf, buf), buf);
  EXPECT_STREQ(buf, "abcd");

  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"abc", "ABC", 0}, {"Program Files", "PROGRAM files", 0}, {"", "", 0}, {"a", "B", -1},
      {"b", "A", 1},     {"ab", "abc", -1},                      {"abc", "ab", 1}, {"a\xE9", "a\xE9", 0},
  };
  for (const Case& c : cases) {
    int r = plat::StrCmpI(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST_F(HostPlatformTest, FormatIntWritesWhatWsprintfWrites) {
  struct Case {
    const char* format;
    int32_t value;
    std::string expected;
  };
  // Seen from wsprintfA on the Windows we test against.
  const Case cases[] = {
      {"%d", 0, "0"},
      {"%d", -5, "-5"},
      {"%d", INT_MIN, "-2147483648"},
      {"%i", 255, "255"},
      {"%u", -5, "4294967291"},
      {"%x", -5, "fffffffb"},
      {"%X", 255, "FF"},
      {"%04X", 255, "00FF"},
      {"Size: %u KB", 12, "Size: 12 KB"},
      {"%5d", -5, "   -5"},
      {"%5d", INT_MIN, "-2147483648"},
      {"%-5d|", -5, "-5   |"},
      {"%05d", -5, "-0005"},
      {"%-05d|", 5, "5    |"},
      {"%00005d", 5, "00005"},
      {"%.3d", -5, "-05"},
      {"%.0d", 0, "0"},
      {"%.d", 0, "0"},
      {"%.10d", -5, "-000000005"},
      {"%08.3d", -5, "-0000005"},
      {"%3.d", 5, "  5"},
      {"%5.3x", 5, "  005"},
      {"%.5x", 255, "000ff"},
      {"%#x", 0, "0x0"},
      {"%#X", 255, "0XFF"},
      {"%#5x", 255, "   0xff"},
      {"%#05x", 255, "0x000ff"},
      {"%#05x", -5, "0xfffffffb"},
      {"%-#8x|", 255, "0xff      |"},
      {"%-#08x|", 5, "0x5       |"},
      {"%#.3x", 5, "0x005"},
      {"%#5.3x", 5, "  0x005"},
      {"%#08.3x", 5, "0x00000005"},
      {"%hd", 70000, "70000"},
      {"%hu", -5, "4294967291"},
      {"%lx", 70000, "11170"},
      {"%ld", -5, "-5"},
      {"%wd", 5, "5"},
      {"%c", 65, "A"},
      {"%c", 70000, "p"},
      {"%c", -5, "\xFB"},
      {"%5c", 65, "    A"},
      {"%05c", 65, "    A"},
      {"%-3c|", 65, "A  |"},
      {"%.2c", 65, "A"},
      {"%5.3c", 65, "    A"},
      {"%hc", 0x141, "A"},
      {"%wc", 0x141, "A"},
      {"%lc", 0x20AC, "\x80"},
      {"%lc", 0x2018, "\x91"},
      {"%lc", 0xE9, "\xE9"},
      {"%lc", 0x81, "\x81"},
      {"%lc", 0x80, "?"},
      {"%lc", 0xFFFB, "?"},
      {"%lc", 0x10041, "A"},
      // Best fit: Latin Extended-A letters that decompose give their base
      // letter, unless the code page has them itself.
      {"%lc", 0x100, "A"},
      {"%lc", 0x101, "a"},
      {"%lc", 0x10F, "d"},
      {"%lc", 0x130, "I"},
      {"%lc", 0x150, "O"},
      {"%lc", 0x15A, "S"},
      {"%lc", 0x17C, "z"},
      {"%lc", 0x160, "\x8A"},
      {"%lc", 0x161, "\x9A"},
      {"%lc", 0x178, "\x9F"},
      {"%lc", 0x17E, "\x9E"},
      {"%lc", 0x133, "?"},  // the ij ligature
      {"%lc", 0x17F, "?"},  // long s
      {"%lc", 0x1E00, "?"},
      {"%lc", 0x2126, "?"},
      {"%-3lc|", 0x100, "A  |"},
      {"%%", 5, "%"},
      {"%% %d", 5, "% 5"},
      {"%d%%", 5, "5%"},
      // Flags come in the order '-', '#', '0'; anything else ends the
      // conversion as an unknown type, which prints nothing but its padding.
      {"%0-5d|", 5, "-5d|"},
      {"%#-8x|", 5, "-8x|"},
      {"%0#5x", 5, "#5x"},
      {"%--5d|", 5, "-5d|"},
      {"%+d", 5, "+d"},
      {"% d", 5, " d"},
      {"%*d", 5, "*d"},
      {"%lld", 5, "ld"},
      {"%hhd", 5, "hd"},
      {"%y", 5, "y"},
      {"%o", 5, "o"},
      {"%5lh", 5, "     h"},
      {"%.-3d", 5, "-3d"},
      {"%5", 5, "     "},
      {"%5.", 5, "     "},
      {"%-5", 5, ""},
      {"%.3", 5, ""},
      {"%", 5, ""},
      {"abc%", 5, "abc"},
      {"%l", 5, ""},
      {"", 5, ""},
      {"plain", 5, "plain"},
  };
  for (const Case& c : cases) {
    char buf[1100];
    std::memset(buf, 'Z', sizeof buf);
    int n = plat::FormatInt(buf, c.format, c.value);
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), c.expected) << c.format << " " << c.value;
    EXPECT_EQ(buf[n], 0) << c.format;
  }
}

TEST_F(HostPlatformTest, FormatIntCornersKeptSafe) {
  struct Case {
    const char* format;
    int32_t value;
    std::string expected;
  };
  const Case cases[] = {
      // The Windows we test against writes two stray bytes for '#' on a
      // decimal; the prefix only means something for hexadecimal.
      {"%#d", 5, "5"},
      {"%#u", 5, "5"},
      {"%#c", 65, "A"},
      // No second argument exists: later conversions format 0.
      {"%d %x", 5, "5 0"},
      // Strings are no integer conversion: nothing is read for them.
      {"%s", 5, "s"},
      {"%S|%s", 5, "S|s"},
  };
  for (const Case& c : cases) {
    char buf[64];
    int n = plat::FormatInt(buf, c.format, c.value);
    EXPECT_EQ(std::string(buf, n), c.expected) << c.format;
  }
  // A NUL from %c is written and counted like any character.
  char buf[8];
  EXPECT_EQ(plat::FormatInt(buf, "a%cb", 0), 3);
  EXPECT_EQ(std::string(buf, 4), std::string("a\0b\0", 4));
}

TEST_F(HostPlatformTest, FormatIntStopsAt1023Characters) {
  struct Case {
    int literal;  // 'a's before the format
    const char* format;
    int32_t value;
    std::string tail;  // how the 1023 characters end
  };
  // Seen on the Windows we test against: near the end every part shrinks
  // to the room left, so a field still ends with its digits.
  const Case cases[] = {
      {2000, "", 1, "aaa"},
      {0, "%2000d", 7, "  7"},
      {0, "%-2000d", 7, "   "},
      {0, "%.2000d", 7, "007"},
      {0, "%02000d", 7, "007"},
      {0, "%99999999999d|", 7, "  7"},
      {1018, "%8d", 12345, "aa12345"},
      {1021, "%d", 12345, "aa12"},
      {1021, "%d", -5, "aa-5"},
      {1022, "%d", -5, "aa-"},
      {1010, "%20d", 7, "aa            7"},
      {1010, "%-20d|", 7, "aa7            "},
      {1010, "%020d", -5, "aa-000000000005"},
      {1018, "%.8d", 5, "aa00005"},
      {1018, "%5.3d", 5, "aa  005"},
      {1016, "%-10d|", 5, "aa5      "},
      {1020, "%-8c|", 65, "aaA  "},
      {1022, "%5", 0, "aa "},
      {1022, "%c", 'x', "aax"},
      {1023, "%d", 5, "aaa"},
      // The prefix is left out where it and a digit do not fit.
      {1019, "%#x", 255, "aa0xff"},
      {1021, "%#x", 255, "aaff"},
      {1010, "%#20x", 255, "aa           ff"},
      {1015, "%#10x", 255, "aa      ff"},
      // Here the Windows we test against writes past the 1024 bytes.
      {1020, "%#x", 255, "aa0xf"},
      {1010, "%-#20x|", 255, "aa0xff         "},
  };
  for (const Case& c : cases) {
    std::string format = std::string(c.literal, 'a') + c.format;
    char buf[1100];
    std::memset(buf, 'Z', sizeof buf);
    int n = plat::FormatInt(buf, format.c_str(), c.value);
    ASSERT_EQ(n, 1023) << c.literal << " + " << c.format;
    EXPECT_EQ(buf[1023], 0);
    EXPECT_EQ(buf[1024], 'Z');
    std::string out(buf, n);
    EXPECT_EQ(out.substr(out.size() - c.tail.size()), c.tail) << c.literal << " + " << c.format;
  }
}

TEST_F(HostPlatformTest, FormatPathJoinsWithABackslashAndCuts) {
  char buf[1100];
  EXPECT_EQ(plat::FormatPath(buf, "C:\\T", "a.txt"), 10);
  EXPECT_STREQ(buf, "C:\\T\\a.txt");
  EXPECT_EQ(plat::FormatPath(buf, "", "b"), 2);
  EXPECT_STREQ(buf, "\\b");
  std::memset(buf, 'Z', sizeof buf);
  std::string dir(1000, 'd');
  std::string name(100, 'n');
  EXPECT_EQ(plat::FormatPath(buf, dir.c_str(), name.c_str()), 1023);
  EXPECT_EQ(std::string(buf), dir + "\\" + std::string(22, 'n'));
  EXPECT_EQ(buf[1024], 'Z');
}


}  // namespace
