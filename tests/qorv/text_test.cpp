// The text routines `qorv run`, `qorv test` and the Wine tests share: code
// page 1252, UTF-8 and UTF-16, and names compared as the runtime compares
// them (the host backend's fold, 0x8A-0x9F capitals included).
#include "tools/common/text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/host_control.h"
#include "tests/qorv/support.h"
#include "tools/qorv/run/cases.h"
#include "tools/qorv/run/runner.h"
#include "tools/qorv/run/snapshot.h"
#include "tools/qorv/run/state.h"

namespace qorv::run {
namespace {

namespace fs = std::filesystem;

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

TEST(FoldName, TheFourCapitalsAmong0x80To0x9FEqualTheirSmallLetters) {
  EXPECT_EQ(FoldName("C:\\Š"), FoldName("c:\\š"));  // 0x8A, 0x9A
  EXPECT_EQ(FoldName("Œ"), FoldName("œ"));
  EXPECT_EQ(FoldName("Ž"), FoldName("ž"));
  EXPECT_EQ(FoldName("Ÿ"), FoldName("ÿ"));
  EXPECT_EQ(FoldName("ÀZ"), "àz");
  EXPECT_NE(FoldName("×"), FoldName("÷"));  // no letters
  EXPECT_NE(FoldName("Ā"), FoldName("ā"));  // outside the code page, as the runtime sees it
}

TEST(FoldName, AgreesWithTheHostBackendForEveryByte) {
  for (int b = 0; b < 256; ++b) {
    char c = static_cast<char>(b);
    EXPECT_EQ(FoldName(AnsiToUtf8(std::string(1, c))), AnsiToUtf8(std::string(1, host::FoldCase(c)))) << b;
  }
}

TEST(FoldName, CaseExpectationsFindNamesThatDifferInTheCaseOfTheHighCapitals) {
  Case c;
  c.entries.push_back({"C:\\ŠDir", true});
  c.entries.push_back({"C:\\ŠDir\\Œuvre.txt", false});
  Snapshot after;
  after.AddEntry("C:\\šdir", true, 0x10);
  after.AddEntry("C:\\šdir\\œuvre.txt", false, 0x20);
  EXPECT_EQ(CheckCase(c, Report(), after), std::vector<std::string>{});
}

TEST(FoldName, StateFilesPlaceAFileInAFolderNamedWithAHighCapitalInOtherCase) {
  char tmpl[] = "/tmp/qorv-text-test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  std::ofstream(dir + "/s.toml") << "[[dir]]\npath = 'C:\\Šd'\n"
                                    "[[file]]\npath = 'C:\\šd\\f.txt'\ntext = \"x\"\n";
  qs::Assembly a = testing::Assemble("language 1033\n  caption \"T\"\nsection s\n  return\n");
  ASSERT_TRUE(a.ok);
  build::Bytes bytes = testing::Installer(a);
  std::ofstream(dir + "/setup.exe", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  RunOptions o;
  o.installer = dir + "/setup.exe";
  std::string error;
  ASSERT_TRUE(ParseStateFile(dir + "/s.toml", &o.state, &error)) << error;
  Snapshot after;
  EXPECT_NO_THROW(RunOnHost(o, &after));
  // One folder, spelt as the state made it first, holding the file.
  auto it = after.entries.find(FoldName("C:\\Šd\\f.txt"));
  ASSERT_NE(it, after.entries.end());
  EXPECT_EQ(it->second.path, "C:\\Šd\\f.txt");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qorv::run
