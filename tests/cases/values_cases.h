// The variable, arithmetic and stack instructions as one table-driven
// installer: OP_STR_LENGTH, OP_STR_COPY, OP_INT_ARITH, OP_FORMAT_INT (the
// formats wsprintfA is handed, and the ones refused before it), and stack
// sequences. Also the installer whose stack exchange reaches too deep.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/cases/recorder.h"

namespace qorv::cases {

constexpr char kValuesKey[] = "Software\\QorvE2E\\Values";

// A number parameter: the text it reads from, or nullopt for a negative
// string offset.
using NumberText = std::optional<std::string>;
inline const std::nullopt_t kNoText = std::nullopt;
inline int32_t NumberArg(ScriptBuilder& s, const NumberText& text) {
  return text ? s.Str(*text) : -1;
}

struct StrCopyCase {
  NumberText max;    // p2
  NumberText start;  // p3
  std::string expected;
};

// The source is "abcdef".
inline const std::vector<StrCopyCase>& StrCopyCases() {
  static const std::vector<StrCopyCase> cases = {
      {kNoText, kNoText, "abcdef"},
      {"3", kNoText, "abc"},
      {"3", "2", "cde"},
      {"10", "4", "ef"},
      {"-1", kNoText, "abcde"},
      {"-2", "-3", "d"},
      {"-6", "0", ""},
      {"-7", "0", ""},
      {"0", "2", ""},
      {"many", "0", ""},  // not a number, at a real offset
      {"", "0", ""},      // the empty text at a real offset
      {"2048", "0", "abcdef"},
      {kNoText, "-2", "ef"},
      {kNoText, "-6", "abcdef"},
      {kNoText, "-7", ""},
      {kNoText, "6", ""},
      {kNoText, "9", ""},
      {"1023", "0", "abcdef"},
      {"0x2", "0x1", "bc"},
      {"-2147483648", "-2147483648", ""},
  };
  return cases;
}

struct ArithCase {
  NumberText a, b;
  int32_t op;  // raw p3
  std::string expected;
  int32_t errors;
};

inline const std::vector<ArithCase>& ArithCases() {
  static const std::vector<ArithCase> cases = {
      {"2", "3", 0, "5", 0},
      {"2147483647", "1", 0, "-2147483648", 0},
      {"4294967295", "1", 0, "0", 0},  // the text wraps to -1
      {"5", "7", 1, "-2", 0},
      {"-2147483648", "1", 1, "2147483647", 0},
      {"-3", "7", 2, "-21", 0},
      {"65536", "65536", 2, "0", 0},
      {"65537", "65537", 2, "131073", 0},
      {"7", "2", 3, "3", 0},
      {"-7", "2", 3, "-3", 0},
      {"-7", "-2", 3, "3", 0},
      {"5", "0", 3, "0", 1},
      {"5", kNoText, 3, "0", 1},
      {"-2147483648", "-1", 3, "-2147483648", 0},
      {"0x10", "3", 4, "19", 0},
      {"12", "10", 5, "8", 0},
      {"12", "10", 6, "6", 0},
      {"0", "99", 7, "-1", 0},
      {"-2147483648", kNoText, 7, "2147483647", 0},
      {"5", "0", 8, "0", 0},
      {"0", "5", 8, "1", 0},
      {"0", "0", 9, "0", 0},
      {"0", "5", 9, "1", 0},
      {"-1", "0", 9, "1", 0},
      {"3", "0", 10, "0", 0},
      {"0", "7", 10, "0", 0},
      {"3", "-4", 10, "1", 0},
      {"-7", "2", 11, "-1", 0},
      {"7", "-2", 11, "1", 0},
      {"-7", "-2", 11, "-1", 0},
      {"5", "0", 11, "0", 1},
      {"-2147483648", "-1", 11, "0", 0},
      {"017", "0x0F", 11, "0", 0},
      {"42", "1", 12, "42", 0},
      {"42", "1", -1, "42", 0},
      {"42", "1", INT32_MIN, "42", 0},
      {"abc", "5", 0, "5", 0},
      {kNoText, kNoText, 0, "0", 0},
  };
  return cases;
}

struct FormatCase {
  std::string format;
  std::string value;  // the text p2 reads from
  std::string expected;
  int32_t errors;
};

// Formats handed to wsprintfA, with what it writes. The long ones run into
// its limit of 1024 bytes, terminator included.
inline const std::vector<FormatCase>& FormatCases() {
  const std::string a1018(1018, 'a'), a1019(1019, 'a'), a1020(1020, 'a'), a1021(1021, 'a'),
      a1022(1022, 'a'), a1023(1023, 'a');
  static const std::vector<FormatCase> cases = {
      // Conversions and values.
      {"%d", "0x1F", "31", 0},
      {"%04X", "255", "00FF", 0},
      {"Size: %u KB", "12", "Size: 12 KB", 0},
      {"%i", "-42", "-42", 0},
      {"%d", "-2147483648", "-2147483648", 0},
      {"%u", "-1", "4294967295", 0},
      {"%u", "-2147483648", "2147483648", 0},
      {"%x", "-1", "ffffffff", 0},
      {"%X", "-1", "FFFFFFFF", 0},
      {"%X", "48879", "BEEF", 0},
      {"%x", "0", "0", 0},
      // Flags, widths and precision.
      {"[%5d]", "7", "[    7]", 0},
      {"[%-5d]", "7", "[7    ]", 0},
      {"[%5d]", "-7", "[   -7]", 0},
      {"[%-5d]", "-7", "[-7   ]", 0},
      {"%05d", "-42", "-0042", 0},
      {"%05d", "42", "00042", 0},
      {"[%-05d]", "42", "[42   ]", 0},
      {"%05u", "-1", "4294967295", 0},
      {"%.3d", "7", "007", 0},
      {"%.3d", "-7", "-07", 0},
      {"[%6.3d]", "-7", "[   -07]", 0},
      {"%.0d", "0", "0", 0},
      {"%.10x", "255", "00000000ff", 0},
      {"%08.3d", "5", "00000005", 0},
      {"[%10.4X]", "0xAB", "[      00AB]", 0},
      {"[%-10.4X]", "0xAB", "[00AB      ]", 0},
      {"%#x", "31", "0x1f", 0},
      {"%#X", "31", "0X1F", 0},
      {"%#x", "0", "0x0", 0},
      {"[%#8x]", "31", "[      0x1f]", 0},
      {"%#08x", "31", "0x0000001f", 0},
      {"[%-#8x]", "31", "[0x1f      ]", 0},
      {"%#d", "31", "31", 0},
      {"%#u", "31", "31", 0},
      {"[%-#010x]", "31", "[0x1f        ]", 0},  // the width leaves the prefix out
      {"%#.5x", "31", "0x0001f", 0},
      {"%#X", "-1", "0XFFFFFFFF", 0},
      {"%.0x", "0", "0", 0},
      {"%.12d", "-5", "-00000000005", 0},  // the precision counts the sign
      {"[%5.3x]", "31", "[  01f]", 0},
      // Size prefixes.
      {"%ld", "-42", "-42", 0},
      {"%ld", "42", "42", 0},
      {"%li", "42", "42", 0},
      {"%lu", "-1", "4294967295", 0},
      {"%lx", "255", "ff", 0},
      {"%lX", "255", "FF", 0},
      {"%hd", "42", "42", 0},
      {"%hu", "42", "42", 0},
      {"%hx", "255", "ff", 0},
      {"%hd", "65535", "65535", 0},  // h does not narrow an integer
      {"%hu", "-1", "4294967295", 0},
      {"%hx", "0x12345", "12345", 0},
      // Characters.
      {"%c", "65", "A", 0},
      {"%c", "321", "A", 0},
      {"%c", "233", "\xE9", 0},
      {"%c", "128", "\x80", 0},
      {"a%cb", "0", "a", 0},
      {"[%3c]", "66", "[  B]", 0},
      {"[%-3c]", "66", "[B  ]", 0},
      {"[%03c]", "66", "[  B]", 0},
      {"[%.3c]", "66", "[B]", 0},
      {"%hc", "65", "A", 0},
      {"%lc", "65", "A", 0},
      {"%lc", "233", "\xE9", 0},
      {"%lc", "8364", "\x80", 0},  // the euro sign
      {"%lc", "65601", "A", 0},    // 0x10041: only the low 16 bits
      {"%lc", "65535", "?", 0},    // no such character in the code page
      {"a%lcb", "0", "a", 0},
      {"%hc", "321", "A", 0},
      {"%#c", "65", "A", 0},
      // Literal text and percent signs.
      {"100%%", "5", "100%", 0},
      {"%% %d %%", "5", "% 5 %", 0},
      {"%%d", "5", "%d", 0},
      {"%X%%", "10", "A%", 0},
      {"no conversion", "5", "no conversion", 0},
      {"", "5", "", 0},
      {"\xC9t\xC9 %d", "3", "\xC9t\xC9 3", 0},  // bytes below the codes
      // At the limit: 1023 characters at most.
      {"%2000d", "5", std::string(1022, ' ') + "5", 0},
      {"%2000d", "-5", std::string(1021, ' ') + "-5", 0},
      {"%-2000d|", "5", "5" + std::string(1022, ' '), 0},
      {"%02000d", "5", std::string(1022, '0') + "5", 0},
      {"%02000d", "-5", "-" + std::string(1021, '0') + "5", 0},
      {"%.2000d", "5", std::string(1022, '0') + "5", 0},
      {a1020 + "%d", "12345", a1020 + "123", 0},
      {a1020 + "%d", "-12345", a1020 + "-12", 0},
      {a1021 + "%d", "123", a1021 + "12", 0},
      {a1021 + "%%", "1", a1021 + "%", 0},
      {a1023 + "%d", "7", a1023, 0},  // the expansion cut the conversion off
      {a1022 + "%d", "7", a1022, 0},  // cut to a lone '%', which prints nothing
      {a1018 + "%5d", "7", a1018 + "    7", 0},
      {a1019 + "%5d", "7", a1019 + "   7", 0},
      {a1019 + "%-5d|", "7", a1019 + "7   ", 0},
      {a1019 + "%#x", "4095", a1019 + "0xff", 0},
      {"%#1021x", "255", std::string(1019, ' ') + "0xff", 0},
      {"%#1022x", "255", std::string(1020, ' ') + "0xf", 0},
      {"%#1023x", "255", std::string(1021, ' ') + "ff", 0},   // no room for the prefix
      {"%#02000x", "255", "0x" + std::string(1021, '0'), 0},  // no room for the digits
      // What wsprintfA reads as text: an unknown conversion character
      // prints nothing but the padding to its left and is then copied; the
      // end of the format ends a conversion the same way. No argument is
      // read, so these go to wsprintfA unchanged.
      {"%o", "65", "o", 0},
      {"%#o", "65", "o", 0},
      {"[%8.3o]", "65", "[     o]", 0},
      {"[%-5o]", "65", "[o]", 0},
      {"%n", "65", "n", 0},
      {"%f", "65", "f", 0},
      {"%z", "65", "z", 0},
      {"%+d", "65", "+d", 0},
      {"% d", "65", " d", 0},
      {"%0-5d", "65", "-5d", 0},  // flags only in the order - # 0
      {"abc%", "65", "abc", 0},
      {"%", "65", "", 0},
      {"%5", "65", "     ", 0},
      {"[%05]", "65", "[     ]", 0},
      {"[%-8]", "65", "[]", 0},
      {"[%.5]", "65", "[]", 0},
      {"%l", "65", "", 0},
      {"%lld", "65", "ld", 0},
      {"%hhd", "65", "hd", 0},
      {"%Lf", "65", "Lf", 0},
      {"%d%o", "65", "65o", 0},
      {"%o%d", "65", "o65", 0},
      {"%d%5", "65", "65     ", 0},
      {"%d%", "65", "65", 0},
      {"%-%d", "65", "65", 0},  // the '%' after a flag starts the next conversion
      {"%0%d", "65", "65", 0},
      {"%ld%%", "65", "65%", 0},
      // Wide characters: %C is wide unless h makes it narrow; %c only with l.
      {"%C", "65", "A", 0},
      {"%C", "8364", "\x80", 0},
      {"%C", "321", "L", 0},  // best fit: the letter without its stroke
      {"%C", "65535", "?", 0},
      {"%C", "65601", "A", 0},
      {"%hC", "8364", "\xAC", 0},
      {"%lC", "8364", "\x80", 0},
      {"%wC", "8364", "\x80", 0},
      {"%wc", "8364", "\xAC", 0},
      {"%#C", "65", "A", 0},
      {"[%05C]", "65", "[    A]", 0},
      {"[%-5C]", "65", "[A    ]", 0},
      {"%lc", "272", "\xD0", 0},  // U+0110 best fits to the code page's own letter
      // Sizes that keep a 32-bit argument.
      {"%wd", "65", "65", 0},
      {"%I32d", "65", "65", 0},
      {"%Id", "65", "65", 0},
      {"%I64o", "65", "o", 0},  // a 64-bit size, but nothing read
      {"%I", "65", "", 0},
      {"%I3d", "65", "3d", 0},
      // Widths and precisions are added up in 32 bits.
      {"[%4294967301d]", "65", "[   65]", 0},
      {"[%.4294967299d]", "65", "[065]", 0},
      {"[%4294967295d]", "65", "[" + std::string(1020, ' ') + "65", 0},
      // Refused before wsprintfA sees them: they would read an argument
      // that was never passed, or one that is not a 32-bit integer.
      {"%s", "1", "", 1},
      {"%S", "1", "", 1},
      {"%ls", "1", "", 1},
      {"%hs", "1", "", 1},
      {"%ws", "1", "", 1},
      {"%p", "1", "", 1},
      {"%*d", "1", "", 1},
      {"%.*d", "1", "", 1},
      {"%-*d", "1", "", 1},
      {"%d%d", "1", "", 1},
      {"%d and %x", "1", "", 1},
      {"%c%C", "1", "", 1},
      {"%C%c", "1", "", 1},
      {"%I32d%d", "1", "", 1},
      {"%%%s", "1", "", 1},
      {"%o%s", "1", "", 1},
      {"%-%s", "1", "", 1},
      {"%q%s", "1", "", 1},
      {"%0%s", "1", "", 1},
      {"%I64d", "1", "", 1},
      {"%I64x", "1", "", 1},
      {"%I64u", "1", "", 1},
      {"%I32x%x", "1", "", 1},
      // wsprintfA looks for '%' in every byte: one after a double-byte lead
      // byte starts a conversion too.
      {"\x81%s", "1", "", 1},
      {"\x82%d%\x83%d", "1", "", 1},
  };
  return cases;
}

inline void Push(ScriptBuilder& s, const std::string& text) { s.Emit(OP_STACK, s.Str(text), 0, 0); }
inline void Pop(ScriptBuilder& s, int k) { s.Emit(OP_STACK, k, 1, 0); }
inline void Exchange(ScriptBuilder& s, int32_t depth) { s.Emit(OP_STACK, 0, 0, depth); }

inline void AddValueCases(ScriptBuilder& s, Recorder& r) {
  // OP_STR_LENGTH.
  Set(s, 0, "hello");
  struct Length {
    int32_t text;
    const char* expected;
  };
  const Length lengths[] = {
      {s.Str(""), "0"},
      {s.Str("abc"), "3"},
      {s.Str(std::string(1500, 'x')), "1023"},
      {s.Str("<" + VarCode(0) + ">"), "7"},
      {-1, "0"},
      {s.Str("\xC9t\xC9"), "3"},
  };
  for (size_t i = 0; i < std::size(lengths); ++i) {
    r.Case(Numbered("length", i), 0, [&] { s.Emit(OP_STR_LENGTH, 1, lengths[i].text); },
           {{1, lengths[i].expected}});
  }
  r.Case("length of its own variable", 0,
         [&] { s.Emit(OP_STR_LENGTH, 0, s.Str(VarCode(0) + VarCode(0))); }, {{0, "10"}});

  // OP_STR_COPY: the table, the source naming the result, the 1023 cut.
  for (size_t i = 0; i < StrCopyCases().size(); ++i) {
    const StrCopyCase& c = StrCopyCases()[i];
    Set(s, 3, "previous");
    r.Case(Numbered("copy", i), 0,
           [&] {
             s.Emit(OP_STR_COPY, 3, s.Str("abcdef"), NumberArg(s, c.max), NumberArg(s, c.start));
           },
           {{3, c.expected}});
  }
  Set(s, 0, "abcdef");
  r.Case("copy from itself", 0,
         [&] { s.Emit(OP_STR_COPY, 0, s.Str("[" + VarCode(0) + "]"), s.Str("3"), s.Str("1")); },
         {{0, "abc"}});
  const std::string longText(1100, 'q');
  r.Case("copy long", 0,
         [&] {
           s.Emit(OP_STR_COPY, 0, s.Str(longText), -1, -1);
           s.Emit(OP_STR_COPY, 1, s.Str(longText), s.Str("-1"), -1);
           s.Emit(OP_STR_COPY, 2, s.Str(longText), s.Str("1022"), s.Str("-5"));
         },
         {{0, std::string(1023, 'q')}, {1, std::string(1022, 'q')}, {2, "qqqqq"}});

  // OP_INT_ARITH.
  for (size_t i = 0; i < ArithCases().size(); ++i) {
    const ArithCase& c = ArithCases()[i];
    Set(s, 7, "previous");
    r.Case(Numbered("arith", i), c.errors,
           [&] { s.Emit(OP_INT_ARITH, 7, NumberArg(s, c.a), NumberArg(s, c.b), c.op); },
           {{7, c.expected}});
  }
  Set(s, 0, "20");
  r.Case("arith operands first", 3,
         [&] {
           s.Emit(OP_INT_ARITH, 0, s.Str(VarCode(0)), s.Str(VarCode(0)), 0);
           s.Emit(OP_INT_ARITH, 1, s.Str("1"), s.Str("0"), 3);
           s.Emit(OP_INT_ARITH, 2, s.Str("1"), s.Str("0"), 11);
           s.Emit(OP_INT_ARITH, 3, s.Str("9"), s.Str("0"), 3);
         },
         {{0, "40"}, {1, "0"}, {2, "0"}, {3, "0"}});

  // OP_FORMAT_INT.
  for (size_t i = 0; i < FormatCases().size(); ++i) {
    const FormatCase& c = FormatCases()[i];
    Set(s, 5, "previous");
    r.Case(Numbered("format", i), c.errors,
           [&] { s.Emit(OP_FORMAT_INT, 5, s.Str(c.format), s.Str(c.value)); }, {{5, c.expected}});
  }
  Set(s, 0, "%s%s%s");
  r.Case("format from a variable", 1,
         [&] {
           s.Emit(OP_FORMAT_INT, 1, s.Str("value " + VarCode(0)), s.Str("1"));
           s.Emit(OP_FORMAT_INT, 2, s.Str("<%d>"), s.Str("2"));
         },
         {{1, ""}, {2, "<2>"}});
  Set(s, 0, "%d!");
  Set(s, 1, "0x7");
  r.Case("format into its own variable", 0,
         [&] { s.Emit(OP_FORMAT_INT, 0, s.Str(VarCode(0)), s.Str(VarCode(1))); }, {{0, "7!"}});

  // OP_STACK. Every sequence leaves the stack empty for the next.
  Set(s, 2, "keep");
  r.Case("stack lifo", 1,
         [&] {
           Push(s, "one");
           Push(s, "two");
           Pop(s, 0);
           Pop(s, 1);
           Pop(s, 2);  // empty: the variable keeps its text
         },
         {{0, "two"}, {1, "one"}, {2, "keep"}});
  r.Case("stack exchange 2", 0,
         [&] {
           Push(s, "one");
           Push(s, "two");
           Push(s, "three");
           Exchange(s, 2);
           Pop(s, 0);
           Pop(s, 1);
           Pop(s, 2);
         },
         {{0, "one"}, {1, "two"}, {2, "three"}});
  r.Case("stack exchange 1", 0,
         [&] {
           Push(s, "one");
           Push(s, "two");
           Push(s, "three");
           Exchange(s, 1);
           Pop(s, 0);
           Pop(s, 1);
           Pop(s, 2);
         },
         {{0, "two"}, {1, "three"}, {2, "one"}});
  // p2 decides before p1, and only a pop takes p0 as a variable.
  r.Case("stack p2 before p1", 0,
         [&] {
           Push(s, "one");
           Push(s, "two");
           s.Emit(OP_STACK, 99, 1, 1);  // an exchange, not a pop
           s.Emit(OP_STACK, -1, 0, 0);  // pushes the empty text
           Set(s, 2, "previous");
           Pop(s, 2);
           Pop(s, 0);
           s.Emit(OP_STACK, 1, -7, 0);  // any non-zero p1 pops
         },
         {{2, ""}, {0, "one"}, {1, "two"}});
  Set(s, 0, "early");
  r.Case("stack push expands at once", 0,
         [&] {
           Push(s, "<" + VarCode(0) + ">");
           Push(s, std::string(1500, 'z'));
           Set(s, 0, "late");
           Pop(s, 2);
           Pop(s, 1);
         },
         {{1, "<early>"}, {2, std::string(1023, 'z')}});
}

// An installer that records one case, pushes one text and then asks for an
// exchange one link below it: the slot 14 box, exit code 1, and nothing
// after it runs.
inline void AddFailingExchange(ScriptBuilder& s, Recorder& r) {
  Set(s, 0, "before");
  r.Case("before the exchange", 0, [&] { Push(s, "only"); }, {{0, "before"}});
  Exchange(s, 1);
  r.Never("after the exchange");
}

}  // namespace qorv::cases
