// The language as tables: each accepted line and the instruction or setting
// it gives; each faulty line and its exact diagnostic.
#include <gtest/gtest.h>

#include "tests/qorv/support.h"
#include "tools/qorv/qs/tables.h"

namespace qorv::testing {
namespace {

// Every line below sits at instruction 0 of this script, with the label
// `end` on instruction 1 (stored as the next-value 2).
std::string InSection(const std::string& line) {
  return "language 1033\nsection\n" + line + "\nend:\n  return\n";
}

// One row of the accepted-line table: the source line, and the instruction it must produce as
// seven space-separated fields. The opcode comes first (raw 31 1 2 3 4 5 6 reads back as exactly
// those seven numbers). Texts appear in single quotes and everything else as signed 32-bit
// numbers.
struct LineCase {
  const char* line;
  const char* expected;  // Describe() of instruction 0
};

class AcceptedLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(AcceptedLine, GivesTheInstruction) {
  qs::Assembly a = Assemble(InSection(GetParam().line));
  // ASSERT, so that a refused line ends the case with its diagnostics printed instead of loading
  // an installer from a failed assembly.
  ASSERT_TRUE(a.ok) << ::testing::PrintToString(Diagnostics(a));
  // Installer gives the built file's bytes and Load reads them back, so the expected text checks
  // what the file holds, not the assembler's own tables.
  qs::Payload p = Load(Installer(a));
  // The line is streamed with the failure so a mismatch names its row.
  EXPECT_EQ(Describe(p, 0), GetParam().expected) << GetParam().line;
}

// Worked encodings from the rows: label end becomes 2 and next 0, since jump operands hold an
// instruction index plus one. [v3] becomes -4 and [InstallDir] -22, a variable n being stored as
// -(n+1). HKCU, HKLM and 0x80000003 come out negative, read as signed 32-bit numbers. Names joined
// by | are or-ed (readonly|hidden gives 3). Buttons yes,no put the second in the high 16 bits: 7 *
// 65536 + 6 = 458758. A number in a text operand keeps its spelling ('0x10', '-1'). _ gives 0,
// none -1, and @n the raw offset n.
INSTANTIATE_TEST_SUITE_P(
    Instructions, AcceptedLine,
    ::testing::Values(
        LineCase{"return", "1 0 0 0 0 0 0"},
        LineCase{"jump end", "2 2 0 0 0 0 0"},
        LineCase{"jump next", "2 0 0 0 0 0 0"},
        LineCase{"jump abort", "2 2147483647 0 0 0 0 0"},
        LineCase{"jump [v3]", "2 -4 0 0 0 0 0"},
        LineCase{"jump [InstallDir]", "2 -22 0 0 0 0 0"},
        LineCase{"jump 7", "2 7 0 0 0 0 0"},
        LineCase{"abort \"bye\"", "3 'bye' 0 0 0 0 0"},
        LineCase{"quit", "4 0 0 0 0 0 0"},
        LineCase{"call end", "5 2 0 0 0 0 0"},
        LineCase{"detail \"x\" 2", "6 'x' 2 0 0 0 0"},
        LineCase{"detail none", "6 -1 0 0 0 0 0"},
        LineCase{"sleep 0x10", "7 '0x10' 0 0 0 0 0"},
        LineCase{"all-users on", "8 1 0 0 0 0 0"},
        LineCase{"all-users 256", "8 256 0 0 0 0 0"},
        LineCase{"hide-window", "9 0 0 0 0 0 0"},
        LineCase{"bring-to-front", "10 0 0 0 0 0 0"},
        LineCase{"set-window-flag off", "11 0 0 0 0 0 0"},
        LineCase{"show-details", "12 0 0 0 0 0 0"},
        LineCase{"set-attributes \"C:\\f\" readonly|hidden", "13 'C:\\f' 3 0 0 0 0"},
        LineCase{"create-dir \"{InstallDir}\" set-output", "14 '\xF2' 1 0 0 0 0"},
        LineCase{"create-dir \"C:\\x\"", "14 'C:\\x' 0 0 0 0 0"},
        LineCase{"if-exists \"C:\\*.txt\" end next", "15 'C:\\*.txt' 2 0 0 0 0"},
        LineCase{"if-error end next 1", "16 2 0 1 0 0 0"},
        LineCase{"delete-files \"{Temp}\\*.tmp\"", "17 '\xFC\\*.tmp' 0 0 0 0 0"},
        LineCase{"message-box yes-no|icon-question \"Go?\" yes,no end next", "18 36 'Go?' 458758 2 0 0"},
        LineCase{"message-box ok \"Hi\"", "18 0 'Hi' 0 0 0 0"},
        LineCase{"message-box 0x40034 \"Hi\" 6 end", "18 262196 'Hi' 6 2 0 0"},
        LineCase{"strlen v1 \"abc\"", "19 1 'abc' 0 0 0 0"},
        LineCase{"substr v2 \"abcdef\" 3 none", "20 2 'abcdef' '3' -1 0 0"},
        LineCase{"if-equal \"a\" \"A\" end next", "21 'a' 'A' 2 0 0 0"},
        LineCase{"compare -1 1 next end abort", "22 '-1' '1' 0 2 2147483647 0"},
        LineCase{"compare-unsigned \"{v0}\" 2 next next next", "23 '\xDD' '2' 0 0 0 0"},
        LineCase{"calc v0 6 7 mul", "24 0 '6' '7' 2 0 0"},
        LineCase{"calc Language 1 0 12", "24 24 '1' '0' 12 0 0"},
        LineCase{"format v3 \"%04X\" 255", "25 3 '%04X' '255' 0 0 0"},
        LineCase{"stack \"one\" push", "26 'one' 0 0 0 0 0"},
        LineCase{"stack v4 pop", "26 4 1 0 0 0 0"},
        LineCase{"stack _ swap 2", "26 0 0 2 0 0 0"},
        LineCase{"reg-delete HKCU \"Software\\X\" tree if-no-subkeys", "27 -2147483647 'Software\\X' -1 1 0 0"},
        LineCase{"reg-delete HKCU \"Software\\X\" \"Name\"", "27 -2147483647 'Software\\X' 'Name' 0 0 0"},
        LineCase{"reg-write HKLM \"K\" \"V\" 16 dword", "28 -2147483646 'K' 'V' '16' 2 0"},
        LineCase{"reg-write HKLM \"K\" \"V\" \"%PATH%\" expand", "28 -2147483646 'K' 'V' '%PATH%' 0 0"},
        LineCase{"reg-write 0x80000003 \"K\" \"V\" _ 7", "28 -2147483645 'K' 'V' 0 7 0"},
        LineCase{"reg-read v5 HKCU \"K\" \"V\" dword", "29 5 -2147483647 'K' 'V' 1 0"},
        LineCase{"reg-enum v6 HKCR \"K\" 0 keys", "30 6 -2147483648 'K' '0' 1 0"},
        LineCase{"raw 31 1 2 3 4 5 6", "31 1 2 3 4 5 6"},
        LineCase{"raw 0", "0 0 0 0 0 0 0"},
        LineCase{"raw 18 0 \"t\" 6 end", "18 0 't' 6 2 0 0"},
        LineCase{"raw -5 none @7", "-5 -1 7 0 0 0 0"},
        LineCase{"abort @-9", "3 -9 0 0 0 0 0"},
        // Texts: doubled quote, doubled brace, names, raw bytes, the escape.
        LineCase{"abort \"a\"\"b{{c{n}{t}{x7F}{lit:E9}{v19}{CmdLine}{Window}{System}\"",
                 "3 'a\"b{c\n\t\x7F\xFF\xE9\xF0\xF1\xDC\xFE' 0 0 0 0 0"},
        LineCase{"abort \"{installdir}\\{PROGRAMFILES}\"", "3 '\xF2\\\xF6' 0 0 0 0 0"}));

// One fault row: the line and the whole error diagnostic, including file t.qs, line and 1-based
// column. The column counts leading spaces (the indented if-exists row reports column 3). It
// points at the operand at fault, or inside the quotes for a fault within a text.
struct FaultCase {
  const char* line;
  const char* diagnostic;  // the only error expected
};

class FaultyLine : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultyLine, GivesTheDiagnostic) {
  qs::Assembly a = Assemble(InSection(GetParam().line));
  EXPECT_FALSE(a.ok);
  std::vector<std::string> errors;
  for (const std::string& d : Diagnostics(a)) {
    // Only lines holding ': error: ' are kept, so warnings the same script may draw do not affect
    // the comparison.
    if (d.find(": error: ") != std::string::npos) errors.push_back(d);
  }
  // Comparing with a one-element vector fails both when the expected error is missing and when the
  // line draws any second error.
  EXPECT_EQ(errors, std::vector<std::string>{GetParam().diagnostic}) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FaultyLine,
    ::testing::Values(
        FaultCase{"jmp end", "t.qs:3:1: error: unknown instruction or setting 'jmp'"},
        FaultCase{"jump", "t.qs:3:1: error: 'jump' takes 1 operand, got 0"},
        FaultCase{"  if-exists \"x\" end", "t.qs:3:3: error: 'if-exists' takes 3 operands, got 2"},
        FaultCase{"create-dir \"x\" 1 2", "t.qs:3:1: error: 'create-dir' takes 1 to 2 operands, got 3"},
        FaultCase{"jump nowhere", "t.qs:3:6: error: unknown label 'nowhere'"},
        FaultCase{"abort bye", "t.qs:3:7: error: expected a text in quotes, none or @offset, got 'bye'"},
        FaultCase{"sleep abc", "t.qs:3:7: error: expected a number, a text in quotes, none or @offset, got 'abc'"},
        FaultCase{"abort \"bye", "t.qs:3:7: error: text without its closing quote"},
        FaultCase{"abort \"{Nope}\"", "t.qs:3:8: error: unknown name in text: {Nope}"},
        FaultCase{"abort \"a{b\"", "t.qs:3:9: error: '{' without '}' in text (write {{ for a brace)"},
        FaultCase{"abort \"{lit:41}\"", "t.qs:3:8: error: {lit:..} is for the bytes DC to FF; write the character itself"},
        FaultCase{"abort \"{x00}\"", "t.qs:3:8: error: a text cannot hold the byte 00"},
        FaultCase{"abort \"a\"b", "t.qs:3:10: error: expected a space after the text"},
        FaultCase{"calc v0 1 2 pow",
                  "t.qs:3:13: error: unknown name 'pow' (expected a number or one of: add sub mul div or and xor "
                  "not lnot lor land mod)"},
        FaultCase{"strlen w1 \"a\"",
                  "t.qs:3:8: error: unknown variable 'w1' (expected v0 to v19, CmdLine, InstallDir, OutputDir, "
                  "ExeDir or Language)"},
        FaultCase{"jump [v99]", "t.qs:3:6: error: unknown variable 'v99'"},
        FaultCase{"message-box yes-no \"Go?\" yes,maybe",
                  "t.qs:3:26: error: expected buttons as LOW,HIGH (for example yes,no), got 'yes,maybe'"},
        FaultCase{"reg-write HKXX \"K\" \"V\" \"d\" string",
                  "t.qs:3:11: error: unknown name 'HKXX' (expected a number or one of: HKCR HKCU HKLM HKU HKCC)"},
        FaultCase{"reg-write HKCU \"K\" \"V\" blob binary", "t.qs:3:24: error: unknown data block 'blob'"},
        FaultCase{"set-attributes \"x\" \"readonly\"", "t.qs:3:20: error: expected a number or a name, not a text"},
        FaultCase{"raw 18 nowhere",
                  "t.qs:3:8: error: expected a number, a text, a label or a data block, got 'nowhere'"},
        FaultCase{"end:", "t.qs:4:1: error: label 'end' is defined twice (first at t.qs:3)"},
        FaultCase{"next:", "t.qs:3:1: error: 'next' cannot be a label name"},
        FaultCase{"caption \"x\" \"y\"", "t.qs:3:1: error: 'caption' takes one text"},
        FaultCase{"section at nowhere", "t.qs:3:12: error: unknown label 'nowhere'"},
        FaultCase{"options 0x100", "t.qs:3:9: error: the option byte holds 0 to 255"},
        FaultCase{"execution-level root",
                  "t.qs:3:17: error: unknown execution level 'root' (expected admin, user or highest)"},
        FaultCase{"execution-level", "t.qs:3:1: error: 'execution-level' takes admin, user or highest"},
        FaultCase{"checksum maybe",
                  "t.qs:3:10: error: unknown name 'maybe' (expected a number or one of: off on always)"},
        FaultCase{"data d zip \"x\"", "t.qs:3:8: error: expected file, hex or text, got 'zip'"},
        FaultCase{"data d hex \"0g\"", "t.qs:3:12: error: expected pairs of hex digits, got \"0g\""},
        FaultCase{"data d file \"missing.bin\"", "t.qs:3:13: error: cannot read data file 'missing.bin'"},
        FaultCase{"abort \"$(NAME)\"",
                  "t.qs:3:8: error: undefined name $(NAME) (define it with 'define' or -D NAME=...)"}));

// Without any language line the script is refused with a single diagnostic that names the file but
// no line or column.
TEST(Language, ScriptWithoutLanguageIsRefused) {
  qs::Assembly a = Assemble("section\n  return\n");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(Diagnostics(a), std::vector<std::string>{"t.qs: error: no language: write at least one 'language ID' line"});
}

// Three faulty lines give three diagnostics: assembly goes on past the first error and reports
// each one. Only the count is checked here; the texts are those of the FaultyLine table.
TEST(Language, EveryErrorOfARunIsReported) {
  qs::Assembly a = Assemble("language 1033\nsection\n  jmp x\n  abort bye\n  jump nowhere\n  return\n");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(Diagnostics(a).size(), 3u) << ::testing::PrintToString(Diagnostics(a));
}

// A settings row: lines placed between the language line and the single section, and a check run
// on the payload read back from the built file.
struct SettingCase {
  const char* lines;
  std::function<void(const qs::Payload&)> check;
};

class Setting : public ::testing::TestWithParam<SettingCase> {};

TEST_P(Setting, GivesTheField) {
  qs::Assembly a = Assemble(std::string("language 1033\n") + GetParam().lines + "\nsection\n  return\n");
  ASSERT_TRUE(a.ok) << ::testing::PrintToString(Diagnostics(a));
  GetParam().check(Load(Installer(a)));
}

// From the rows: with no setting lines, flags is 1; checksum off makes it 0 and checksum always 9,
// while flags 7 stores its number as is. options window-flag|no-root-dir or-es to 9. caption fills
// slot 6 and invalid-text slot 14 of the current language. A second language line starts a second
// table, and an unset slot holds -1. Each data block is written as a 4-byte little-endian length
// followed by its bytes.
INSTANTIATE_TEST_SUITE_P(
    Settings, Setting,
    ::testing::Values(
        SettingCase{"", [](const qs::Payload& p) { EXPECT_EQ(p.flags, 1u); }},
        SettingCase{"checksum off", [](const qs::Payload& p) { EXPECT_EQ(p.flags, 0u); }},
        SettingCase{"checksum always", [](const qs::Payload& p) { EXPECT_EQ(p.flags, 9u); }},
        SettingCase{"flags 7", [](const qs::Payload& p) { EXPECT_EQ(p.flags, 7u); }},
        SettingCase{"options window-flag|no-root-dir", [](const qs::Payload& p) { EXPECT_EQ(p.optionByte, 9); }},
        SettingCase{"options 0x42", [](const qs::Payload& p) { EXPECT_EQ(p.optionByte, 0x42); }},
        SettingCase{"execution-level user",
                    [](const qs::Payload& p) {
                      // The level is read back from the loaded file's bytes; the ASSERT ends this
                      // check early when none can be read.
                      build::ExecutionLevel level;
                      ASSERT_TRUE(build::ReadExecutionLevel(p.file, &level));
                      EXPECT_EQ(level, build::ExecutionLevel::User);
                    }},
        SettingCase{"install-dir \"{ProgramFiles}\\A\"",
                    [](const qs::Payload& p) { EXPECT_EQ(qs::StringAt(p, p.defaultDir), "\xF6\\A"); }},
        SettingCase{"install-dir-key HKLM \"Software\\A\" \"Dir\"",
                    [](const qs::Payload& p) {
                      // 0x80000002 cast to int32_t is the same negative number HKLM gives in the
                      // instruction table, -2147483646.
                      EXPECT_EQ(p.dirKeyRoot, static_cast<int32_t>(0x80000002u));
                      EXPECT_EQ(qs::StringAt(p, p.dirKeyName), "Software\\A");
                      EXPECT_EQ(qs::StringAt(p, p.dirValueName), "Dir");
                    }},
        SettingCase{"", [](const qs::Payload& p) {
                      // With neither install-dir nor install-dir-key given, both offsets hold -1
                      // rather than pointing at any text.
                      EXPECT_EQ(p.defaultDir, -1);
                      EXPECT_EQ(p.dirKeyName, -1);
                    }},
        SettingCase{"caption \"Cap\"\n slot 3 \"three\"\nlanguage 1031\n invalid-text \"Kaputt\"\n slot 17 @-4",
                    [](const qs::Payload& p) {
                      // One table per language line, in script order: 1033 from the script prefix,
                      // then 1031.
                      ASSERT_EQ(p.languages.size(), 2u);
                      EXPECT_EQ(p.languages[0].id, 1033);
                      EXPECT_EQ(qs::StringAt(p, p.languages[0].slots[6]), "Cap");
                      EXPECT_EQ(qs::StringAt(p, p.languages[0].slots[3]), "three");
                      // Slot 0 was never set in the first language, so it holds -1.
                      EXPECT_EQ(p.languages[0].slots[0], -1);
                      EXPECT_EQ(p.languages[1].id, 1031);
                      EXPECT_EQ(qs::StringAt(p, p.languages[1].slots[14]), "Kaputt");
                      // slot 17 @-4 stores -4 itself, not the offset of a text.
                      EXPECT_EQ(p.languages[1].slots[17], -4);
                    }},
        SettingCase{"data a hex \"01 02\"\ndata b text \"xyz\"\ndata-raw hex \"ff\"",
                    [](const qs::Payload& p) {
                      // The data area runs from dataBase up to, but not including, the file's last
                      // 4 bytes.
                      build::Bytes area(p.file.begin() + p.dataBase, p.file.end() - 4);
                      // Traced: block a is length 2 then 01 02; block b is length 3 then x y z
                      // with no NUL; data-raw adds FF with no length before it.
                      EXPECT_EQ(area, (build::Bytes{2, 0, 0, 0, 1, 2, 3, 0, 0, 0, 'x', 'y', 'z', 0xFF}));
                    }}));

// The level goes to the builder, which writes it into a real stub's
// manifest (the stand-in stub of these tests has none).
TEST(Language, ExecutionLevelSetting) {
  // Each case pairs setting lines with the level the assembly must record. The empty line shows
  // the default is Admin, and the two-line case shows that a later execution-level replaces an
  // earlier one.
  struct Case {
    const char* line;
    build::ExecutionLevel level;
  } cases[] = {
      {"", build::ExecutionLevel::Admin},
      {"execution-level admin", build::ExecutionLevel::Admin},
      {"execution-level user", build::ExecutionLevel::User},
      {"execution-level highest", build::ExecutionLevel::Highest},
      {"execution-level user\nexecution-level highest", build::ExecutionLevel::Highest},  // the last wins
  };
  // Every case assembles a fresh script, so a level never carries over from one case to the next.
  for (const Case& c : cases) {
    qs::Assembly a = Assemble(std::string("language 1033\n") + c.line + "\nsection\n  return\n");
    ASSERT_TRUE(a.ok) << c.line << ::testing::PrintToString(Diagnostics(a));
    EXPECT_EQ(a.installer.executionLevel, c.level) << c.line;
  }
}

TEST(Language, SectionsTakeTheNextInstructionOrNone) {
  qs::Assembly a = Assemble(
      "language 1033\n"
      "  return\n"          // 0: before any section
      "section first\n"
      "section second\n"    // first has no code of its own
      "  return\n"          // 1
      "section at later\n"
      "section at none\n"
      "section third\n"
      "later:\n"
      "  return\n"          // 2
      "section last\n");
  ASSERT_TRUE(a.ok) << ::testing::PrintToString(Diagnostics(a));
  qs::Payload p = Load(Installer(a));
  std::vector<int32_t> firsts;
  for (const auto& s : p.sections) firsts.push_back(s.firstInstruction);
  // Traced: the return before any section is instruction 0 and starts no section. first is
  // followed directly by another section line, so it gets -1 even though instruction 1 comes
  // later. second gets 1. section at later takes its label's instruction, 2, and section at none
  // gets -1. third gets 2, since the label line between it and the return is no instruction. last
  // has no instruction after it and gets -1.
  EXPECT_EQ(firsts, (std::vector<int32_t>{-1, 1, 2, -1, 2, -1}));
}

TEST(Language, EqualTextsAreStoredOnce) {
  qs::Assembly a = Assemble("language 1033\n caption \"x\"\nsection\n  abort \"x\"\n  detail \"x\"\n");
  ASSERT_TRUE(a.ok);
  qs::Payload p = Load(Installer(a));
  // Both abort and detail point at the caption's text: equal texts from a language slot and from
  // instructions share one offset.
  EXPECT_EQ(p.instructions[0].p[0], p.languages[0].slots[6]);
  EXPECT_EQ(p.instructions[1].p[0], p.languages[0].slots[6]);
  // The string area ends where the language tables begin, so this offset shows no second copy of x
  // was written.
  EXPECT_EQ(p.languageTablesOffset, 2);  // "x" and its NUL
}

// Warnings: what would fail or surprise at run time.
struct WarningCase {
  // The whole script, so a case can place data blocks or labels around its line.
  std::string script;
  // Every diagnostic expected, warnings included, in the order they are reported.
  std::vector<std::string> diagnostics;
};

class Warning : public ::testing::TestWithParam<WarningCase> {};

// Formats the runtime hands to the formatter draw no warning: the check is
// the runtime's own.
TEST(Warning, NoneForFormatsTheRuntimeAccepts) {
  // Each format goes into format v0 "..." 65 in a script of its own; none of them may draw even a
  // warning.
  for (const char* format : {"%C", "%o", "%0-5d", "abc%", "%5", "%lu", "%%%d"}) {
    qs::Assembly a = Assemble(std::string("language 1033\nsection\n  format v0 \"") + format +
                              "\" 65\n  return\n");
    EXPECT_TRUE(a.ok) << format;
    EXPECT_TRUE(Diagnostics(a).empty()) << format;
  }
}

TEST_P(Warning, IsReportedAndDoesNotStopTheBuild) {
  qs::Assembly a = Assemble(GetParam().script);
  // A warning alone leaves the assembly ok.
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(Diagnostics(a), GetParam().diagnostics);
  // The arguments after the script are the included files and the definitions, both empty here,
  // and the strict flag that makes any warning fail the build.
  qs::Assembly strict = Assemble(GetParam().script, {}, {}, true);
  EXPECT_FALSE(strict.ok) << "--werror";
}

// Traced: jump 9 names instruction 8, because jump operands hold an index plus one, and the script
// has only 2 instructions. A jump past the end also draws the run-off warning, reported at the
// section line. strlen 30 and jump -40 both name a variable outside 0-24; -40 is variable 39 by
// the -(n+1) rule. A 1024-character text is one over the 1023 limit. The if-error row runs off
// because the code at done has no return.
INSTANTIATE_TEST_SUITE_P(
    Warnings, Warning,
    ::testing::Values(
        WarningCase{"language 1033\nsection\n  jump 9\n  return\n",
                    {"t.qs:3:8: warning: jump target past the end: 9 names instruction 8 of 2",
                     "t.qs:2:1: warning: this section can run past the last instruction (end it with return)"}},
        WarningCase{"language 1033\nsection\n  jump end\n  return\nend:\n",
                    {"t.qs:3:8: warning: jump target past the end: label 'end' names no instruction",
                     "t.qs:2:1: warning: this section can run past the last instruction (end it with return)"}},
        WarningCase{"language 1033\nsection\n  strlen 30 \"a\"\n  return\n",
                    {"t.qs:3:10: warning: variable index 30 is outside 0-24"}},
        WarningCase{"language 1033\nsection\n  jump -40\n  return\n",
                    {"t.qs:3:8: warning: variable index 39 is outside 0-24"}},
        WarningCase{"language 1033\nsection\n  format v0 \"%s\" 1\n  return\n",
                    {"t.qs:3:13: warning: format \"%s\" is refused at run time (it reads a second argument, "
                     "or one that is not a 32-bit integer)"}},
        WarningCase{"language 1033\nsection\n  format v0 \"%d %d\" 1\n  return\n",
                    {"t.qs:3:13: warning: format \"%d %d\" is refused at run time (it reads a second "
                     "argument, or one that is not a 32-bit integer)"}},
        WarningCase{"language 1033\nsection\n  detail \"" + std::string(1024, 'a') + "\"\n  return\n",
                    {"t.qs:3:10: warning: text longer than 1023 characters (1024); it is cut at run time"}},
        WarningCase{"language 1033\nsection main\n  detail \"x\"\n",
                    {"t.qs:2:1: warning: this section can run past the last instruction (end it with return)"}},
        WarningCase{"language 1033\nsection\n  if-error done next 0\n  return\ndone:\n  detail \"x\"\n",
                    {"t.qs:2:1: warning: this section can run past the last instruction (end it with return)"}},
        WarningCase{"language 1033\nsection\nunused:\n  return\n",
                    {"t.qs:3:1: warning: label 'unused' is never used"}},
        WarningCase{"language 1033\ndata blob hex \"00\"\nsection\n  return\n",
                    {"t.qs:2:6: warning: data block 'blob' is never used"}}));

// The only way to return is compare's jump to done, yet no run-off warning is expected, so the
// check follows jumps; every label here is used as well.
TEST(Language, ALoopWithAReturnDoesNotRunOff) {
  qs::Assembly a = Assemble(
      "language 1033\nsection\nagain:\n  compare \"{v0}\" 3 done next next\n  calc v0 \"{v0}\" 1 add\n"
      "  jump again\ndone:\n  return\n");
  EXPECT_TRUE(a.ok);
  // Diagnostics are checked too, since ok alone would still allow warnings.
  EXPECT_TRUE(a.diagnostics.empty()) << ::testing::PrintToString(Diagnostics(a));
}

// deeper.qs is named without lib/ and still found as lib/deeper.qs, so an include is looked up
// beside the file that includes it. The diagnostic lists the chain with the innermost file first.
TEST(Language, IncludeChainsAppearInDiagnostics) {
  std::map<std::string, std::string> files = {
      {"lib/common.qs", "language 1033\ninclude \"deeper.qs\"\n"},
      {"lib/deeper.qs", "section\n  jmp x\n"},
  };
  qs::Assembly a = Assemble("# main\ninclude \"lib/common.qs\"\n", files);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(Diagnostics(a), std::vector<std::string>{
                                "lib/deeper.qs:2:3: error: unknown instruction or setting 'jmp'\n"
                                "  included from lib/common.qs:2\n"
                                "  included from t.qs:2"});
}

// The included caption lands in slot 6 of the language the included file opened, as if its lines
// stood in the main script.
TEST(Language, IncludedLinesBecomePartOfTheScript) {
  std::map<std::string, std::string> files = {{"common.qs", "language 1033\n  caption \"Shared\"\n"}};
  qs::Assembly a = Assemble("include \"common.qs\"\nsection\n  return\n", files);
  ASSERT_TRUE(a.ok) << ::testing::PrintToString(Diagnostics(a));
  qs::Payload p = Load(Installer(a));
  EXPECT_EQ(qs::StringAt(p, p.languages.at(0).slots[6]), "Shared");
}

// a.qs includes b.qs, which includes a.qs again; the cycle is reported at the quoted name in b.qs.
// Assembly then goes on to report the missing none.qs as well, in that order.
TEST(Language, IncludeCycleAndMissingFileAreErrors) {
  std::map<std::string, std::string> files = {{"a.qs", "include \"b.qs\"\n"}, {"b.qs", "include \"a.qs\"\n"}};
  qs::Assembly a = Assemble("language 1033\ninclude \"a.qs\"\ninclude \"none.qs\"\n", files);
  EXPECT_EQ(Diagnostics(a), (std::vector<std::string>{
                                "b.qs:1:9: error: include cycle: 'a.qs' is already being read\n"
                                "  included from a.qs:1\n"
                                "  included from t.qs:2",
                                "t.qs:3:9: error: cannot read include file 'none.qs'"}));
}

// $(NAME) is replaced by its definition and $$ leaves a single $. The third argument to Assemble
// supplies definitions like a -D option, and these replace the define line's value.
TEST(Language, CommandLineDefinitionsWinOverDefineLines) {
  const std::string script =
      "define NAME \"Script\"\nlanguage 1033\n  caption \"$(NAME) Setup $$5\"\nsection\n  return\n";
  qs::Payload fromScript = Load(Installer(Assemble(script)));
  EXPECT_EQ(qs::StringAt(fromScript, fromScript.languages[0].slots[6]), "Script Setup $5");
  qs::Payload fromOption = Load(Installer(Assemble(script, {}, {{"NAME", "Option"}})));
  EXPECT_EQ(qs::StringAt(fromOption, fromOption.languages[0].slots[6]), "Option Setup $5");
}

TEST(Language, FormatInstructionReadsBackWhatTheLineWrote) {
  // The trace notation: every accepted line prints as a line that gives the
  // same instruction again.
  for (const char* line : {"message-box yes-no|icon-question|topmost \"Go?\" yes,no end abort",
                           "reg-delete HKLM \"K\" tree with-subkeys", "stack v3 pop", "stack _ swap 3",
                           "calc v1 \"{v2}\" 0x10 mod", "if-error [v4] end 0", "set-attributes \"f\" 0x40001"}) {
    qs::Payload p = Load(Installer(Assemble(InSection(line))));
    const auto& ins = p.instructions[0];
    // The opcode, then the six parameters: the same seven values Describe prints.
    int32_t raw[7] = {ins.opcode, ins.p[0], ins.p[1], ins.p[2], ins.p[3], ins.p[4], ins.p[5]};
    qs::StringLookup lookup = qs::LookupFor(p);
    // Only instruction 1 gets a name, end, matching where InSection puts that label, so a printed
    // jump to it reassembles to the same value; any other index gets an empty name.
    lookup.label = [](int32_t index) { return index == 1 ? std::string("end") : std::string(); };
    std::string printed = qs::FormatInstruction(raw, lookup);
    // The printed line goes through the same InSection wrapper, so its label and instruction
    // numbers match the original.
    qs::Payload again = Load(Installer(Assemble(InSection(printed))));
    EXPECT_EQ(Describe(again, 0), Describe(p, 0)) << line << " printed as " << printed;
  }
}

}  // namespace
}  // namespace qorv::testing
