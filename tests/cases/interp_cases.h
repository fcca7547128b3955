// Case tables that run twice: on the host backend (tests/unit/
// shared_interp_cases_test.cpp) and with the real stub under Wine
// (tests/e2e/interp_test.cpp). A case builds a whole script with the payload
// builder; the script reports what it did by writing texts with OP_REG_WRITE
// under HKCU\Software\QorvE2E, and each side reads them back from its own
// registry. Both sides must see the same values and exit codes.
//
// Header only, and only the builder and the opcode names: the Wine test
// binary does not link the runtime.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/cases/script_kit.h"

namespace qorv::interp_cases {

using build::Arg;
using build::ScriptBuilder;
using cases::kHkcu;
using cases::kHklm;
using cases::kNextAbort;
using cases::Lang;
using cases::Set;
using cases::StrOrNone;
using cases::VarCode;

// Where scripts record their observations: HKCU\Software\QorvE2E.
inline constexpr const char* kRecordKey = cases::kBaseKey;

constexpr int32_t kKindString = 1;  // OP_REG_WRITE p4: REG_SZ
constexpr int32_t kKindNone = 5;    // OP_REG_WRITE p4: creates the key, writes nothing

// String codes.
inline const std::string kInstallDirCode = "\xF2";  // 242: VarInstallDir
inline const std::string kExeDirCode = "\xF4";      // 244: VarExeDir
inline const std::string kLanguageCode = "\xF5";    // 245: VarLanguage

// Writes the expansion of `text` as REG_SZ value `name` of the record key.
inline void Record(ScriptBuilder& s, const std::string& name, const std::string& text) {
  cases::RecordText(s, kRecordKey, name, text);
}

inline ScriptBuilder BaseScript() {
  ScriptBuilder s;
  s.AddLanguage(Lang(1033, "Interp Cases"));
  return s;
}

// ---- Comparisons: OP_STR_EQUAL, OP_COMPARE_INT, OP_COMPARE_UINT -------------

struct CompareCase {
  const char* name;
  int32_t opcode;
  const char* a;  // null: a negative string offset (the empty text)
  const char* b;
  // "equal" or "differ" (OP_STR_EQUAL); "equal", "less" or "greater".
  const char* expected;
};

inline const std::string kLong1030(1030, 'x');
inline const std::string kLong1023PlusOther = std::string(1023, 'x') + "yyyyyyy";
inline const std::string kLong1023x = std::string(1023, 'a') + "x";
inline const std::string kLong1023y = std::string(1023, 'a') + "y";
inline const std::string kLong1022x = std::string(1022, 'a') + "x";
inline const std::string kLong1022y = std::string(1022, 'a') + "y";

// CompareScript sets these variables before the first case.
constexpr int kCompareTextVar = 1;    // "Hello"
constexpr int kCompareNumberVar = 2;  // "7"
inline const std::string kTextVarCode = VarCode(kCompareTextVar);
inline const std::string kTextVarBang = VarCode(kCompareTextVar) + "!";
inline const std::string kNumberVarCode = VarCode(kCompareNumberVar);

inline const std::vector<CompareCase>& CompareCases() {
  static const std::vector<CompareCase> cases = {
      {"str.case", OP_STR_EQUAL, "Setup", "SETUP", "equal"},
      {"str.both_empty", OP_STR_EQUAL, nullptr, nullptr, "equal"},
      {"str.empty_vs_text", OP_STR_EQUAL, nullptr, "a", "differ"},
      {"str.prefix", OP_STR_EQUAL, "abc", "abcd", "differ"},
      {"str.last_letter", OP_STR_EQUAL, "abc", "abd", "differ"},
      {"str.punctuation_folds_not", OP_STR_EQUAL, "[", "{", "differ"},
      {"str.hyphen_counts", OP_STR_EQUAL, "co-op", "coop", "differ"},
      {"str.trailing_space", OP_STR_EQUAL, "abc ", "abc", "differ"},
      {"str.code_expanded", OP_STR_EQUAL, "\xF5", "1033", "equal"},
      // Bytes 255 221 are the byte 221, not variable 0.
      {"str.escape_is_literal", OP_STR_EQUAL, "\xFF\xDD", "\xDD", "differ"},
      // Both sides are cut to 1023 characters before they are compared.
      {"str.cut_to_1023", OP_STR_EQUAL, kLong1030.c_str(), kLong1023PlusOther.c_str(), "equal"},
      {"str.differ_only_past_the_cut", OP_STR_EQUAL, kLong1023x.c_str(), kLong1023y.c_str(),
       "equal"},
      {"str.differ_at_the_last_kept", OP_STR_EQUAL, kLong1022x.c_str(), kLong1022y.c_str(),
       "differ"},
      {"str.none_and_empty", OP_STR_EQUAL, nullptr, "", "equal"},
      {"str.empty_and_text", OP_STR_EQUAL, "", "a", "differ"},
      {"str.longer", OP_STR_EQUAL, "abcd", "abc", "differ"},
      {"str.variable_expanded", OP_STR_EQUAL, kTextVarCode.c_str(), "HELLO", "equal"},
      {"str.variable_expanded_differs", OP_STR_EQUAL, kTextVarBang.c_str(), "HELLO", "differ"},

      {"int.minus1_vs_1", OP_COMPARE_INT, "-1", "1", "less"},
      {"uint.minus1_vs_1", OP_COMPARE_UINT, "-1", "1", "greater"},
      {"int.hex_vs_decimal", OP_COMPARE_INT, "0x10", "16", "equal"},
      {"int.word_is_zero", OP_COMPARE_INT, "abc", "0", "equal"},
      {"int.empty_is_zero", OP_COMPARE_INT, nullptr, "0", "equal"},
      {"int.octal", OP_COMPARE_INT, "017", "15", "equal"},
      {"int.leading_zero_8", OP_COMPARE_INT, "08", "8", "equal"},
      {"int.digits_then_text", OP_COMPARE_INT, "12abc", "12", "equal"},
      {"int.plus_sign_is_zero", OP_COMPARE_INT, "+5", "0", "equal"},
      {"int.space_is_zero", OP_COMPARE_INT, " 5", "0", "equal"},
      {"int.wraps", OP_COMPARE_INT, "4294967295", "-1", "equal"},
      {"int.max_vs_min", OP_COMPARE_INT, "2147483647", "-2147483648", "greater"},
      {"uint.max_vs_min", OP_COMPARE_UINT, "2147483647", "-2147483648", "less"},
      {"int.greater", OP_COMPARE_INT, "10", "9", "greater"},
      {"uint.all_bits_largest", OP_COMPARE_UINT, "0xFFFFFFFF", "0xFFFFFFFE", "greater"},
      {"uint.zero_smallest", OP_COMPARE_UINT, "0", "0x80000000", "less"},
      {"int.from_variable", OP_COMPARE_INT, "\xF5", "1033", "equal"},
      {"int.one_vs_minus1", OP_COMPARE_INT, "1", "-1", "greater"},
      {"uint.one_vs_minus1", OP_COMPARE_UINT, "1", "-1", "less"},
      {"int.one_vs_two", OP_COMPARE_INT, "1", "2", "less"},
      {"uint.one_vs_two", OP_COMPARE_UINT, "1", "2", "less"},
      {"int.equal", OP_COMPARE_INT, "5", "5", "equal"},
      {"uint.equal", OP_COMPARE_UINT, "5", "5", "equal"},
      {"uint.hex_vs_decimal", OP_COMPARE_UINT, "0x10", "16", "equal"},
      {"uint.octal", OP_COMPARE_UINT, "017", "15", "equal"},
      {"uint.word_is_zero", OP_COMPARE_UINT, "abc", "0", "equal"},
      {"uint.empty_is_zero", OP_COMPARE_UINT, nullptr, "0", "equal"},
      {"int.zero_vs_minus1", OP_COMPARE_INT, "0", "-1", "greater"},
      {"uint.zero_vs_minus1", OP_COMPARE_UINT, "0", "-1", "less"},
      {"int.sign_bit", OP_COMPARE_INT, "0x80000000", "0x7FFFFFFF", "less"},
      {"uint.sign_bit", OP_COMPARE_UINT, "0x80000000", "0x7FFFFFFF", "greater"},
      {"uint.wraps", OP_COMPARE_UINT, "4294967295", "-1", "equal"},
      {"int.from_variable_equal", OP_COMPARE_INT, kNumberVarCode.c_str(), "7", "equal"},
      {"uint.from_variable_equal", OP_COMPARE_UINT, kNumberVarCode.c_str(), "7", "equal"},
      {"int.from_variable_below", OP_COMPARE_INT, kNumberVarCode.c_str(), "0x8", "less"},
      {"uint.from_variable_below", OP_COMPARE_UINT, kNumberVarCode.c_str(), "0x8", "less"},
  };
  return cases;
}

// OP_STR_EQUAL beyond ASCII: the user's locale (1033, code page 1252)
// decides, as lstrcmpiA does: accented capitals and the letters of 0x80 to
// 0x9F fold too, sharp s equals ss, and the soft hyphen (0xAD) is ignored.
// Bytes of 220 and above are codes, so they are escaped (255).
inline const std::vector<CompareCase>& LocaleCompareCases() {
  static const std::vector<CompareCase> cases = {
      {"str.accented_case", OP_STR_EQUAL, "\xC9T\xC9", "\xFF\xE9t\xFF\xE9", "equal"},
      {"str.cp1252_s_caron", OP_STR_EQUAL, "\x8A", "\x9A", "equal"},
      {"str.sharp_s", OP_STR_EQUAL,
       "stra\xFF\xDF"
       "e",
       "STRASSE", "equal"},
      {"str.soft_hyphen", OP_STR_EQUAL,
       "a\xAD"
       "b",
       "ab", "equal"},
      {"str.times_vs_divide", OP_STR_EQUAL, "\xD7", "\xFF\xF7", "differ"},
  };
  return cases;
}

// One section with the cases of both tables: each case branches to a
// record of its outcome under its name.
inline ScriptBuilder CompareScript() {
  ScriptBuilder s = BaseScript();
  Set(s, kCompareTextVar, "Hello");
  Set(s, kCompareNumberVar, "7");
  std::vector<CompareCase> all = CompareCases();
  all.insert(all.end(), LocaleCompareCases().begin(), LocaleCompareCases().end());
  for (const CompareCase& c : all) {
    int equal = s.NewLabel(), less = s.NewLabel(), greater = s.NewLabel(), next = s.NewLabel();
    int32_t a = StrOrNone(s, c.a), b = StrOrNone(s, c.b);
    if (c.opcode == OP_STR_EQUAL) {
      s.Emit(OP_STR_EQUAL, a, b, Arg::To(equal), Arg::To(less));
    } else {
      s.Emit(c.opcode, a, b, Arg::To(equal), Arg::To(less), Arg::To(greater));
    }
    s.Bind(equal);
    Record(s, c.name, "equal");
    s.Emit(OP_JUMP, Arg::To(next));
    s.Bind(less);
    Record(s, c.name, c.opcode == OP_STR_EQUAL ? "differ" : "less");
    s.Emit(OP_JUMP, Arg::To(next));
    s.Bind(greater);
    Record(s, c.name, "greater");
    s.Bind(next);
  }
  s.Emit(OP_RETURN);
  s.AddSection(0);
  return s;
}

// ---- Flow: jumps, calls, stops, ErrorFlag, sections, exit codes ------------

// Every flow script keeps a trace in variable 9: each step appends a letter
// and records the whole trace under the case's name, so what ran before an
// abort is recorded too.
constexpr int kTraceVar = 9;

struct Flow {
  ScriptBuilder& s;
  std::string name;
  void Step(char letter) { Append(std::string(1, letter)); }
  void Append(const std::string& text) {
    Set(s, kTraceVar, VarCode(kTraceVar) + text);
    Record(s, name, VarCode(kTraceVar));
  }
  void Return() { s.Emit(OP_RETURN); }
};

struct FlowCase {
  const char* name;
  std::function<void(Flow&)> build;  // emits the instructions and sections
  uint32_t exitCode;
  const char* trace;  // null: nothing recorded
};

// A section whose instructions start here.
inline void SectionHere(ScriptBuilder& s) { s.AddSection(s.Here()); }

// Emits `op` with p0 between steps A and B, then returns; a second section
// records C, so the case shows whether the first one aborted.
inline std::function<void(Flow&)> Between(int32_t op, int32_t p0) {
  return [op, p0](Flow& f) {
    SectionHere(f.s);
    f.Step('A');
    f.s.Emit(op, p0);
    f.Step('B');
    f.Return();
    SectionHere(f.s);
    f.Step('C');
    f.Return();
  };
}

// Jumps through a target held as text in variable 2; the target stretch,
// step T, lies at the start of the script so its index is known first.
inline std::function<void(Flow&)> JumpThroughVar2(std::function<std::string(int)> text) {
  return [text](Flow& f) {
    int target = f.s.Here();
    f.Step('T');
    f.Return();
    SectionHere(f.s);
    Set(f.s, 2, text(target));
    f.Step('A');
    f.s.Emit(OP_JUMP, -3);
    f.Step('B');
    f.Return();
    SectionHere(f.s);
    f.Step('C');
    f.Return();
  };
}

// OP_CALL through variable 0; the called stretch S lies at the start.
inline std::function<void(Flow&)> CallThroughVar0(std::function<std::string(int)> text) {
  return [text](Flow& f) {
    int target = f.s.Here();
    f.Step('S');
    f.Return();
    SectionHere(f.s);
    Set(f.s, 0, text(target));
    f.Step('A');
    f.s.Emit(OP_CALL, -1);
    f.Step('B');
    f.Return();
  };
}

// An instruction that writes the variable its p0 names, between steps A and
// B, with the variable's new text appended after A. Each writes "abc" or
// what it makes of it: OP_STR_LENGTH 3, OP_STR_COPY the whole text,
// OP_INT_ARITH "abc" + "4" = 4 ("abc" reads as 0), OP_FORMAT_INT "<%d>" of
// 4, OP_STACK a pop of the "abc" pushed before. An index outside 0 to 24
// makes it an invalid instruction.
inline std::function<void(Flow&)> WriteVariable(int32_t op, int32_t index) {
  return [op, index](Flow& f) {
    ScriptBuilder& s = f.s;
    SectionHere(s);
    f.Step('A');
    int32_t abc = s.Str("abc"), four = s.Str("4");
    switch (op) {
      case OP_STR_COPY: s.Emit(op, index, abc, -1, -1); break;
      case OP_FORMAT_INT: s.Emit(op, index, s.Str("<%d>"), four); break;
      case OP_STACK:
        s.Emit(OP_STACK, abc, 0, 0);
        s.Emit(OP_STACK, index, 1, 0);
        break;
      default: s.Emit(op, index, abc, four, 0); break;  // OP_STR_LENGTH, OP_INT_ARITH
    }
    if (index >= 0 && index < kVariableCount) f.Append(VarCode(index));
    f.Step('B');
    f.Return();
  };
}

inline std::string Plus1(int index) { return std::to_string(index + 1); }

// OP_CALL whose target is the label that `place` binds somewhere: A, the
// call, B, return; the place may lie inside the caller's own code.
inline std::function<void(Flow&)> CallInto(std::function<void(Flow&, int label)> place) {
  return [place](Flow& f) {
    int target = f.s.NewLabel();
    SectionHere(f.s);
    f.Step('A');
    f.s.Emit(OP_CALL, Arg::To(target));
    place(f, target);
  };
}

// ErrorFlag set to `before`, then OP_IF_ERROR with p2 = after: E or O for
// the branch taken, then e or o for whether the flag it left is non-zero.
inline std::function<void(Flow&)> IfErrorFrom(int32_t before, int32_t after) {
  return [before, after](Flow& f) {
    int e1 = f.s.NewLabel(), o1 = f.s.NewLabel(), e2 = f.s.NewLabel(), o2 = f.s.NewLabel(),
        next = f.s.NewLabel(), end = f.s.NewLabel();
    SectionHere(f.s);
    f.s.Emit(OP_IF_ERROR, 0, 0, before);  // only sets ErrorFlag
    f.s.Emit(OP_IF_ERROR, Arg::To(e1), Arg::To(o1), after);
    f.s.Bind(e1);
    f.Step('E');
    f.s.Emit(OP_JUMP, Arg::To(next));
    f.s.Bind(o1);
    f.Step('O');
    f.s.Bind(next);
    f.s.Emit(OP_IF_ERROR, Arg::To(e2), Arg::To(o2), 0);
    f.s.Bind(e2);
    f.Step('e');
    f.s.Emit(OP_JUMP, Arg::To(end));
    f.s.Bind(o2);
    f.Step('o');
    f.s.Bind(end);
    f.Return();
  };
}

inline const std::vector<FlowCase>& FlowCases() {
  static const std::vector<FlowCase> cases = {
      {"flow.jump_zero", Between(OP_JUMP, 0), 0, "ABC"},
      {"flow.jump_next_abort", Between(OP_JUMP, kNextAbort), 1, "A"},
      {"flow.quit", Between(OP_QUIT, 0), 1, "A"},
      {"flow.abort", Between(OP_ABORT, -1), 1, "A"},
      {"flow.opcode_0", Between(OP_INVALID, 0), 1, "A"},
      {"flow.opcode_31", Between(OP_COUNT, 0), 1, "A"},
      {"flow.opcode_negative", Between(-1, 0), 1, "A"},
      {"flow.opcode_large", Between(0x1000, 0), 1, "A"},
      // Instruction 999 lies past the end of the script.
      {"flow.jump_past_end", Between(OP_JUMP, 1000), 1, "A"},
      // Variable 25 does not exist.
      {"flow.jump_variable_26", Between(OP_JUMP, -26), 1, "A"},
      {"flow.jump_forward",
       [](Flow& f) {
         int over = f.s.NewLabel();
         SectionHere(f.s);
         f.Step('A');
         f.s.Emit(OP_JUMP, Arg::To(over));
         f.Step('B');
         f.s.Bind(over);
         f.Step('C');
         f.Return();
       },
       0, "AC"},
      {"flow.jump_backward_loop_ends_by_variable",
       // The loop runs until variable 3 holds the text "xxx".
       [](Flow& f) {
         SectionHere(f.s);
         int top = f.s.NewLabel(), done = f.s.NewLabel();
         f.s.Bind(top);
         f.Step('L');
         Set(f.s, 3, VarCode(3) + "x");
         f.s.Emit(OP_STR_EQUAL, f.s.Str(VarCode(3)), f.s.Str("xxx"), Arg::To(done), Arg::To(top));
         f.s.Bind(done);
         f.Step('E');
         f.Return();
       },
       0, "LLLE"},
      {"flow.jump_via_variable", JumpThroughVar2(Plus1), 0, "ATC"},
      {"flow.jump_via_variable_hex",
       JumpThroughVar2([](int t) { return "0x" + std::to_string(t + 1); }), 0, "ATC"},
      {"flow.jump_via_empty_variable", JumpThroughVar2([](int) { return ""; }), 0, "ABC"},
      {"flow.jump_via_word", JumpThroughVar2([](int) { return "abc"; }), 0, "ABC"},
      // A negative target ends the run normally; the next section runs.
      {"flow.jump_via_negative_variable", JumpThroughVar2([](int) { return "-7"; }), 0, "AC"},
      {"flow.jump_via_variable_past_end", JumpThroughVar2([](int) { return "5000"; }), 1, "A"},
      {"flow.run_off_the_end",
       // Section 0 is the last code of the script and has no OP_RETURN:
       // the run reaches the instruction count, an invalid instruction.
       [](Flow& f) {
         int last = f.s.NewLabel(), second = f.s.NewLabel();
         f.s.Bind(second);
         f.Step('C');
         f.Return();
         f.s.AddSectionAt(last);
         f.s.AddSectionAt(second);
         f.s.Bind(last);
         f.Step('A');
       },
       1, "A"},

      {"flow.call",
       [](Flow& f) {
         int sub = f.s.NewLabel();
         SectionHere(f.s);
         f.Step('A');
         f.s.Emit(OP_CALL, Arg::To(sub));
         f.Step('B');
         f.Return();
         f.s.Bind(sub);
         f.Step('S');
         f.Step('T');
         f.Return();
       },
       0, "ASTB"},
      {"flow.call_nested",
       [](Flow& f) {
         int outer = f.s.NewLabel(), inner = f.s.NewLabel();
         SectionHere(f.s);
         f.Step('A');
         f.s.Emit(OP_CALL, Arg::To(outer));
         f.Step('B');
         f.Return();
         f.s.Bind(outer);
         f.Step('O');
         f.s.Emit(OP_CALL, Arg::To(inner));
         f.Step('P');
         f.Return();
         f.s.Bind(inner);
         f.Step('I');
         f.Return();
       },
       0, "AOIPB"},
      {"flow.call_zero", Between(OP_CALL, 0), 0, "ABC"},
      {"flow.call_via_variable", CallThroughVar0(Plus1), 0, "ASB"},
      {"flow.call_via_empty_variable", CallThroughVar0([](int) { return ""; }), 0, "AB"},
      {"flow.call_via_negative_variable", CallThroughVar0([](int) { return "-4"; }), 0, "AB"},
      {"flow.call_aborts",
       [](Flow& f) {
         int sub = f.s.NewLabel();
         SectionHere(f.s);
         f.Step('A');
         f.s.Emit(OP_CALL, Arg::To(sub));
         f.Step('B');
         f.Return();
         f.s.Bind(sub);
         f.Step('S');
         f.s.Emit(OP_ABORT, f.s.Str("bye"));
         f.Step('T');
         f.Return();
         SectionHere(f.s);
         f.Step('C');
         f.Return();
       },
       1, "AS"},
      {"flow.call_next_abort", Between(OP_CALL, kNextAbort), 1, "A"},
      {"flow.call_endless_recursion",
       [](Flow& f) {
         int self = f.s.NewLabel();
         SectionHere(f.s);
         f.Step('A');
         f.s.Bind(self);
         f.s.Emit(OP_CALL, Arg::To(self));
         f.Step('B');
         f.Return();
       },
       1, "A"},

      // Taken with the flag at -1, which it sets to 1.
      {"flow.if_error_negative_counts", IfErrorFrom(-1, 1), 0, "Ee"},
      {"flow.if_error_after_failure_in_call_and_section",
       // A registry write of kind 5 fails inside a call; the flag is seen
       // after the call, cleared, and a second failure in section 0 is
       // still seen in section 1.
       [](Flow& f) {
         int sub = f.s.NewLabel(), e1 = f.s.NewLabel(), e2 = f.s.NewLabel(), end1 = f.s.NewLabel();
         auto fail = [&f] {
           f.s.Emit(OP_REG_WRITE, kHkcu, f.s.Str("Software\\QorvE2E\\Scratch"), f.s.Str("v"),
                    f.s.Str("x"), kKindNone);
         };
         SectionHere(f.s);
         f.s.Emit(OP_CALL, Arg::To(sub));
         f.s.Emit(OP_IF_ERROR, Arg::To(e1), 0, 0);
         f.Step('N');
         f.s.Emit(OP_JUMP, Arg::To(end1));
         f.s.Bind(e1);
         f.Step('E');
         f.s.Bind(end1);
         fail();
         f.Return();
         f.s.Bind(sub);
         f.Step('S');
         fail();
         f.Return();
         SectionHere(f.s);
         f.s.Emit(OP_IF_ERROR, Arg::To(e2), 0, 0);
         f.Step('n');
         f.Return();
         f.s.Bind(e2);
         f.Step('e');
         f.Return();
       },
       0, "SEe"},
      {"flow.str_equal_target_in_variable",
       [](Flow& f) {
         int target = f.s.Here();
         f.Step('T');
         f.Return();
         SectionHere(f.s);
         Set(f.s, 0, Plus1(target));
         f.Step('A');
         f.s.Emit(OP_STR_EQUAL, f.s.Str("x"), f.s.Str("X"), -1, 0);
         f.Step('B');
         f.Return();
       },
       0, "AT"},

      {"flow.section_starting_with_return",
       [](Flow& f) {
         SectionHere(f.s);
         f.Return();
         SectionHere(f.s);
         f.Step('C');
         f.Return();
       },
       0, "C"},
      {"flow.section_with_negative_start",
       [](Flow& f) {
         f.s.AddSection(-1);
         SectionHere(f.s);
         f.Step('C');
         f.Return();
       },
       0, "C"},
      {"flow.abort_in_first_of_three_sections",
       [](Flow& f) {
         SectionHere(f.s);
         f.Step('A');
         f.s.Emit(OP_QUIT);
         SectionHere(f.s);
         f.Step('B');
         f.Return();
         SectionHere(f.s);
         f.Step('C');
         f.Return();
       },
       1, "A"},
      {"flow.three_sections_run_in_order",
       [](Flow& f) {
         int s1 = f.s.NewLabel(), s2 = f.s.NewLabel();
         // Laid out in reverse: the section list decides the order.
         f.s.Bind(s2);
         f.Step('C');
         f.Return();
         f.s.Bind(s1);
         f.Step('B');
         f.Return();
         SectionHere(f.s);
         f.Step('A');
         f.Return();
         f.s.AddSectionAt(s1);
         f.s.AddSectionAt(s2);
       },
       0, "ABC"},
      {"flow.no_sections",
       [](Flow& f) {
         f.Step('A');
         f.Return();
       },
       0, nullptr},

      // Variable 0 is empty at the start: the following instruction.
      {"flow.jump_via_unset_variable_0", Between(OP_JUMP, -1), 0, "ABC"},
      {"flow.quit_ignores_its_parameters", Between(OP_QUIT, 4), 1, "A"},
      // The nested run is not confined: it returns wherever it meets OP_RETURN.
      {"flow.call_into_the_caller",
       CallInto([](Flow& f, int label) {
         f.s.Bind(label);
         f.Step('B');
         f.Return();
       }),
       0, "ABB"},
      {"flow.call_onto_return",
       CallInto([](Flow& f, int label) {
         f.Step('B');
         f.Return();
         f.s.Bind(label);
         f.Return();
         SectionHere(f.s);
         f.Step('C');
         f.Return();
       }),
       0, "ABC"},
      {"flow.call_onto_the_last_instruction",
       CallInto([](Flow& f, int label) {
         f.Step('B');
         f.s.Bind(label);
         f.Return();
       }),
       0, "AB"},
      {"flow.call_past_end", Between(OP_CALL, 1000), 1, "A"},
      {"flow.call_variable_26", Between(OP_CALL, -26), 1, "A"},
      // Variable 2147483647 does not exist either.
      {"flow.call_smallest_value", Between(OP_CALL, INT32_MIN), 1, "A"},
      {"flow.call_via_zero_variable", CallThroughVar0([](int) { return "0"; }), 0, "AB"},
      {"flow.call_via_smallest_variable", CallThroughVar0([](int) { return "-2147483648"; }), 0,
       "AB"},
      {"flow.call_via_next_abort_variable", CallThroughVar0([](int) { return "2147483647"; }), 1,
       "A"},

      // Only variables 0 to 24 can be written.
      {"flow.str_length_into_variable_0", WriteVariable(OP_STR_LENGTH, 0), 0, "A3B"},
      {"flow.str_length_into_variable_24", WriteVariable(OP_STR_LENGTH, 24), 0, "A3B"},
      {"flow.str_copy_into_variable_24", WriteVariable(OP_STR_COPY, 24), 0, "AabcB"},
      {"flow.int_arith_into_variable_19", WriteVariable(OP_INT_ARITH, 19), 0, "A4B"},
      {"flow.format_int_into_variable_0", WriteVariable(OP_FORMAT_INT, 0), 0, "A<4>B"},
      {"flow.stack_pop_into_variable_24", WriteVariable(OP_STACK, 24), 0, "AabcB"},
      {"flow.str_length_into_variable_25", WriteVariable(OP_STR_LENGTH, 25), 1, "A"},
      {"flow.str_length_into_variable_minus_1", WriteVariable(OP_STR_LENGTH, -1), 1, "A"},
      {"flow.str_length_into_smallest_variable", WriteVariable(OP_STR_LENGTH, INT32_MIN), 1, "A"},
      {"flow.str_copy_into_variable_25", WriteVariable(OP_STR_COPY, 25), 1, "A"},
      {"flow.str_copy_into_variable_minus_1", WriteVariable(OP_STR_COPY, -1), 1, "A"},
      {"flow.str_copy_into_smallest_variable", WriteVariable(OP_STR_COPY, INT32_MIN), 1, "A"},
      {"flow.int_arith_into_variable_25", WriteVariable(OP_INT_ARITH, 25), 1, "A"},
      {"flow.int_arith_into_variable_minus_1", WriteVariable(OP_INT_ARITH, -1), 1, "A"},
      {"flow.int_arith_into_smallest_variable", WriteVariable(OP_INT_ARITH, INT32_MIN), 1, "A"},
      {"flow.format_int_into_variable_25", WriteVariable(OP_FORMAT_INT, 25), 1, "A"},
      {"flow.format_int_into_variable_minus_1", WriteVariable(OP_FORMAT_INT, -1), 1, "A"},
      {"flow.format_int_into_smallest_variable", WriteVariable(OP_FORMAT_INT, INT32_MIN), 1, "A"},
      {"flow.stack_pop_into_variable_25", WriteVariable(OP_STACK, 25), 1, "A"},
      {"flow.stack_pop_into_variable_minus_1", WriteVariable(OP_STACK, -1), 1, "A"},
      {"flow.stack_pop_into_smallest_variable", WriteVariable(OP_STACK, INT32_MIN), 1, "A"},

      {"flow.if_error_3_to_0", IfErrorFrom(3, 0), 0, "Eo"},
      {"flow.if_error_0_to_0", IfErrorFrom(0, 0), 0, "Oo"},
      {"flow.if_error_minus1_to_0", IfErrorFrom(-1, 0), 0, "Eo"},
      {"flow.if_error_smallest_to_5", IfErrorFrom(INT32_MIN, 5), 0, "Ee"},
      {"flow.if_error_1_to_1", IfErrorFrom(1, 1), 0, "Ee"},
      {"flow.if_error_0_to_1", IfErrorFrom(0, 1), 0, "Oe"},
      {"flow.if_error_0_to_minus7", IfErrorFrom(0, -7), 0, "Oe"},
  };
  return cases;
}

inline ScriptBuilder FlowScript(const FlowCase& c) {
  ScriptBuilder s = BaseScript();
  Flow f{s, c.name};
  c.build(f);
  return s;
}

// ---- The installation directory ---------------------------------------------

// "%B" in the texts below stands for the case folder: a directory of the
// case's own, without a trailing backslash (see CaseFolder).
//
// Whether start-up read the key is seen on the host only (it counts the
// registry calls made before the first instruction); Wine runs ignore it.
enum class KeyRead { kUnchecked, kRead, kUnread };

struct InstallDirCase {
  const char* name;
  const char* dOption;  // the text after "/D="; null: no option at all
  // The header names the key Software\QorvE2E\Dirs (under HKLM when
  // hklm, else HKCU) with the case's name as value name.
  bool namesKey;
  uint32_t type;      // of the stored value: 0 none, 1 REG_SZ, 2 REG_EXPAND_SZ, 4 REG_DWORD
  const char* value;  // the stored text
  std::vector<std::string> dirs;   // exist before the run
  std::vector<std::string> files;  // exist before the run
  uint8_t optionByte;
  const char* defaultDir;  // null: a negative offset
  const char* expected;    // VarInstallDir as code 242 expands it
  KeyRead keyRead;
  bool hklm = false;
};

inline constexpr const char* kDirsKey = "Software\\QorvE2E\\Dirs";

inline const std::vector<InstallDirCase>& InstallDirCases() {
  using Dirs = std::vector<std::string>;
  constexpr uint32_t kNone = 0, kSz = 1, kExpandSz = 2, kDword = 4;
  constexpr uint8_t kNoRoot = 8;
  constexpr KeyRead kRead = KeyRead::kRead, kUnread = KeyRead::kUnread;
  const char* const kReg = "%B\\FromRegistry";
  const char* const kDef = "%B\\Default";
  static const std::vector<InstallDirCase> cases = {
      // A valid /D= wins, and the key is not read at all.
      {"dir.d_valid_wins", "C:\\Apps\\Tool", true, kSz, kReg, {}, {}, 0, kDef, "C:\\Apps\\Tool", kUnread},
      {"dir.d_with_spaces", "C:\\My Apps\\Tool 2", true, kSz, kReg, {}, {}, 0, kDef, "C:\\My Apps\\Tool 2", kUnread},
      {"dir.d_share", "\\\\server\\share\\dir", true, kSz, kReg, {}, {}, 0, kDef, "\\\\server\\share\\dir", kUnread},
      {"dir.d_exe_stays_whole", "C:\\Apps\\tool.exe", false, kNone, nullptr, {}, {}, 0, kDef, "C:\\Apps\\tool.exe", kUnread},
      {"dir.d_root_accepted", "C:\\", false, kNone, nullptr, {}, {}, 0, kDef, "C:", kUnread},
      {"dir.d_subdir_with_no_root", "C:\\Apps", false, kNone, nullptr, {}, {}, kNoRoot, kDef, "C:\\Apps", kUnread},
      // An option that is not valid: the key, when the script names one.
      {"dir.d_relative_reads_registry", "Apps", true, kSz, kReg, {}, {}, 0, kDef, kReg, kRead},
      {"dir.d_drive_relative_reads_registry", "C:Apps", true, kSz, kReg, {}, {}, 0, kDef, kReg, kRead},
      {"dir.d_empty_reads_registry", "", true, kSz, kReg, {}, {}, 0, kDef, kReg, kRead},
      {"dir.d_root_refused_reads_registry", "C:\\", true, kSz, kReg, {}, {}, kNoRoot, kDef, kReg, kRead},
      {"dir.d_relative_without_key", "Apps", false, kNone, nullptr, {}, {}, 0, kDef, kDef, kUnread},
      {"dir.d_root_refused_with_no_root", "C:\\", false, kNone, nullptr, {}, {}, kNoRoot, kDef, kDef, kUnread},
      // The key's value.
      {"dir.registry_plain", nullptr, true, kSz, "%B\\Plain", {}, {}, 0, kDef, "%B\\Plain", kRead},
      {"dir.registry_hklm", nullptr, true, kSz, "%B\\Machine", {}, {}, 0, kDef, "%B\\Machine", kRead, true},
      {"dir.registry_share", nullptr, true, kSz, "\\\\server\\share", {}, {}, 0, kDef, "\\\\server\\share", kRead},
      {"dir.registry_share_refused_with_no_root", nullptr, true, kSz, "\\\\server\\share", {}, {}, kNoRoot, kDef, kDef, kRead},
      {"dir.registry_root_refused_with_no_root", nullptr, true, kSz, "C:\\", {}, {}, kNoRoot, kDef, kDef, kRead},
      {"dir.registry_relative", nullptr, true, kSz, "Apps", {}, {}, 0, kDef, kDef, kRead},
      {"dir.registry_trailing_backslash", nullptr, true, kSz, "%B\\Trail\\", {}, {}, 0, kDef, "%B\\Trail", kRead},
      // Only REG_SZ counts; any other type or no value is a missing value.
      {"dir.registry_expand_sz_missing", nullptr, true, kExpandSz, "%B\\Expand", {}, {}, 0, kDef, kDef, kRead},
      {"dir.registry_dword_missing", nullptr, true, kDword, nullptr, {}, {}, 0, kDef, kDef, kRead},
      {"dir.registry_value_missing", nullptr, true, kNone, nullptr, {}, {}, 0, kDef, kDef, kRead},
      {"dir.registry_not_named", nullptr, false, kSz, "%B\\Ignored", {}, {}, 0, kDef, kDef, kUnread},
      // Quotes: the text inside them; what follows the closing one is dropped.
      {"dir.registry_quoted_with_arguments", nullptr, true, kSz, "\"%B\\Program Files\\Tool\\uninst.exe\" /S",
       {}, {"%B\\Program Files\\Tool\\uninst.exe"}, 0, kDef, "%B\\Program Files\\Tool", kRead},
      {"dir.registry_unquoted_with_arguments", nullptr, true, kSz, "%B\\Program Files\\Tool\\uninst.exe /S",
       {}, {"%B\\Program Files\\Tool\\uninst.exe"}, 0, kDef, "%B\\Program Files\\Tool\\uninst.exe /S", kRead},
      {"dir.registry_quoted_directory", nullptr, true, kSz, "\"%B\\Apps\\Tool\" /x", {}, {}, 0, kDef, "%B\\Apps\\Tool", kRead},
      {"dir.registry_quote_never_closed", nullptr, true, kSz, "\"%B\\Open Quote", {}, {}, 0, kDef, "%B\\Open Quote", kRead},
      {"dir.registry_two_quotes", nullptr, true, kSz, "\"\"", {}, {}, 0, kDef, kDef, kRead},
      // The .exe rule and its directory test.
      {"dir.registry_exe_is_directory", nullptr, true, kSz, "%B\\Apps\\Tool.exe", Dirs{"%B\\Apps\\Tool.exe"}, {}, 0, kDef,
       "%B\\Apps\\Tool.exe", kRead},
      {"dir.registry_exe_is_file", nullptr, true, kSz, "%B\\Apps\\Tool.exe", {}, {"%B\\Apps\\Tool.exe"}, 0, kDef, "%B\\Apps", kRead},
      {"dir.registry_exe_missing", nullptr, true, kSz, "%B\\Missing\\Tool.exe", {}, {}, 0, kDef, "%B\\Missing", kRead},
      {"dir.registry_exe_capitals", nullptr, true, kSz, "%B\\Caps\\SETUP.EXE", {}, {}, 0, kDef, "%B\\Caps", kRead},
      {"dir.registry_exe_mixed_case", nullptr, true, kSz, "%B\\Mixed\\Tool.ExE", {}, {}, 0, kDef, "%B\\Mixed", kRead},
      {"dir.registry_exe_not_at_end", nullptr, true, kSz, "%B\\Apps\\Tool.exe2", {}, {}, 0, kDef, "%B\\Apps\\Tool.exe2", kRead},
      {"dir.registry_drive_root_exe", nullptr, true, kSz, "C:\\uninst.exe", {}, {}, 0, kDef, kDef, kRead},
      {"dir.registry_bare_exe", nullptr, true, kSz, "tool.exe", {}, {}, 0, kDef, kDef, kRead},
      {"dir.registry_only_dot_exe", nullptr, true, kSz, ".exe", {}, {}, 0, kDef, kDef, kRead},
      // A text that is not valid is still copied: the default can show it.
      {"dir.invalid_value_kept_for_default", nullptr, true, kSz, "Apps", {}, {}, 0, "\xF2\\x", "Apps\\x", kRead},
      {"dir.missing_value_leaves_option", "Rel", true, kNone, nullptr, {}, {}, 0, "\xF2\\x", "Rel\\x", kRead},
      {"dir.invalid_option_kept_for_default", "Rel", false, kNone, nullptr, {}, {}, 0, "\xF2\\x", "Rel\\x", kUnread},
      // The default, expanded (before VarLanguage is written), valid or not.
      // Its folder code reads the registry itself.
      {"dir.default_with_codes", nullptr, false, kNone, nullptr, {}, {}, 0, "\xF6\\Vendor[\xF5]",
       "C:\\Program Files\\Vendor[]", KeyRead::kUnchecked},
      {"dir.default_invalid_still_used", nullptr, false, kNone, nullptr, {}, {}, 0, "relative", "relative", kUnread},
      {"dir.no_default", nullptr, false, kNone, nullptr, {}, {}, 0, nullptr, "", kUnread},
      {"dir.no_default_after_invalid_option", "Apps", false, kNone, nullptr, {}, {}, 0, nullptr, "", kUnread},
      {"dir.no_default_after_invalid_value", nullptr, true, kSz, "Apps", {}, {}, 0, nullptr, "", kRead},
  };
  return cases;
}

inline std::string Subst(const std::string& text, const std::string& base) {
  std::string out = text;
  for (size_t at = out.find("%B"); at != std::string::npos; at = out.find("%B", at)) {
    out.replace(at, 2, base);
    at += base.size();
  }
  return out;
}

// The folder of one case under the test's folder.
inline std::string CaseFolder(const std::string& testFolder, const InstallDirCase& c) {
  return testFolder + "\\" + c.name;
}

inline ScriptBuilder InstallDirScript(const InstallDirCase& c, const std::string& base) {
  ScriptBuilder s = BaseScript();
  s.optionByte = c.optionByte;
  if (c.namesKey) {
    s.dirKeyRoot = c.hklm ? kHklm : kHkcu;
    s.dirKeyName = s.Str(kDirsKey);
    s.dirValueName = s.Str(c.name);
  }
  if (c.defaultDir) s.defaultDir = s.Str(Subst(c.defaultDir, base));
  Record(s, c.name, kInstallDirCode);
  s.Emit(OP_RETURN);
  s.AddSection(0);
  return s;
}

// ---- Language selection -------------------------------------------------------

struct LanguageCase {
  const char* name;
  const char* locale;  // for Wine; gives the user language below
  uint16_t userLangId;
  std::vector<uint16_t> tables;  // in array order
  const char* expected;          // VarLanguage when the first instruction runs
};

inline const std::vector<LanguageCase>& LanguageCases() {
  static const std::vector<LanguageCase> cases = {
      {"lang.exact_second_table", "en_US.UTF-8", 1033, {1031, 1033}, "1033"},
      {"lang.primary_only", "en_GB.UTF-8", 2057, {1031, 1033}, "1033"},
      {"lang.exact_german", "de_DE.UTF-8", 1031, {1033, 1031}, "1031"},
      {"lang.primary_german", "de_AT.UTF-8", 3079, {1033, 1031}, "1031"},
      {"lang.exact_beats_earlier_primary", "en_GB.UTF-8", 2057, {1033, 2057}, "2057"},
      {"lang.no_match_takes_first", "fr_FR.UTF-8", 1036, {1031, 1033}, "1031"},
      {"lang.one_table", "en_US.UTF-8", 1033, {1041}, "1041"},
  };
  return cases;
}

inline ScriptBuilder LanguageScript(const LanguageCase& c) {
  ScriptBuilder s;
  for (uint16_t id : c.tables) s.AddLanguage(Lang(id, "Caption " + std::to_string(id)));
  Record(s, c.name, kLanguageCode);
  s.Emit(OP_RETURN);
  s.AddSection(0);
  return s;
}

}  // namespace qorv::interp_cases
