// Variable, arithmetic and stack instructions, run inside real installers
// built with the payload builder and started through the host start-up.
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "interp/opcodes.h"
#include "interp/run.h"
#include "interp/stack.h"
#include "platform/host/host_control.h"
#include "platform/platform.h"
#include "tests/cases/script_kit.h"
#include "tests/support/host_fixture.h"
#include "text/variables.h"

namespace qorv {
namespace {

using build::Arg;
using build::ScriptBuilder;

using cases::Set;
using cases::VarCode;

// A number parameter: the text it reads from, or a negative string offset.
using NumberText = std::optional<std::string>;
int32_t NumberArg(ScriptBuilder& s, const NumberText& text) { return text ? s.Str(*text) : -1; }

int StackDepth() {
  int n = 0;
  for (StackNode* node = g_stack.top; node; node = node->next) ++n;
  return n;
}

std::vector<std::string> StackTexts() {  // top first
  std::vector<std::string> texts;
  for (StackNode* node = g_stack.top; node; node = node->next) texts.push_back(node->text);
  return texts;
}

class ValuesTest : public testing::HostTest {
 protected:
  // Ends the script with OP_RETURN, makes it section 0, runs the installer.
  uint32_t Run() {
    script.Emit(OP_RETURN);
    script.AddSection(0);
    return RunInstaller(build::BuildInstaller(build::FakeStub(), script));
  }

  std::string Var(int k) const { return VariableAt(k); }

  void ExpectInvalidInstructionStop(uint32_t exitCode) {
    EXPECT_EQ(exitCode, 1u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Invalid");
    EXPECT_EQ(boxes[0].style, plat::kMbIconError);
  }

  ScriptBuilder script = testing::MinimalScript();
};

// ---- OP_STR_LENGTH ----------------------------------------------------------

TEST_F(ValuesTest, StrLengthCountsBytesOfTheExpandedText) {
  Set(script, 0, "hello");
  script.Emit(OP_STR_LENGTH, 1, script.Str(""));
  script.Emit(OP_STR_LENGTH, 2, script.Str("abc"));
  script.Emit(OP_STR_LENGTH, 3, script.Str(std::string(1500, 'x')));  // cut to 1023
  script.Emit(OP_STR_LENGTH, 4, script.Str("<" + VarCode(0) + ">"));
  script.Emit(OP_STR_LENGTH, 5, -1);
  script.Emit(OP_STR_LENGTH, 0, script.Str(VarCode(0)));  // measures the old value
  script.Emit(OP_STR_LENGTH, 24, script.Str("last"));  // the highest variable
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(1), "0");
  EXPECT_EQ(Var(2), "3");
  EXPECT_EQ(Var(3), "1023");
  EXPECT_EQ(Var(4), "7");
  EXPECT_EQ(Var(5), "0");
  EXPECT_EQ(Var(0), "5");
  EXPECT_EQ(Var(24), "4");
  EXPECT_EQ(g_interp.errorFlag, 0);
}

// ---- OP_STR_COPY ------------------------------------------------------------

struct StrCopyCase {
  NumberText max;    // p2
  NumberText start;  // p3
  const char* expected;
};

class ValuesStrCopyTest : public ValuesTest, public ::testing::WithParamInterface<StrCopyCase> {};

TEST_P(ValuesStrCopyTest, CopiesThePartOfAbcdef) {
  const StrCopyCase& c = GetParam();
  Set(script, 3, "previous");  // an empty result must really clear it
  script.Emit(OP_STR_COPY, 3, script.Str("abcdef"), NumberArg(script, c.max),
              NumberArg(script, c.start));
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(3), c.expected);
  EXPECT_EQ(g_interp.errorFlag, 0);
}

const std::nullopt_t kNegativeOffset = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Table, ValuesStrCopyTest,
    ::testing::Values(StrCopyCase{kNegativeOffset, kNegativeOffset, "abcdef"},
                      StrCopyCase{"3", kNegativeOffset, "abc"},
                      StrCopyCase{"3", "2", "cde"},
                      StrCopyCase{"10", "4", "ef"},
                      StrCopyCase{"-1", kNegativeOffset, "abcde"},
                      StrCopyCase{"-2", "-3", "d"},
                      StrCopyCase{"-6", "0", ""},
                      StrCopyCase{"-7", "0", ""},
                      StrCopyCase{"0", "2", ""},
                      StrCopyCase{"many", "0", ""},  // not a number, at a real offset
                      StrCopyCase{"", "0", ""},      // the empty text at a real offset
                      StrCopyCase{"2048", "0", "abcdef"},
                      StrCopyCase{kNegativeOffset, "-2", "ef"},
                      StrCopyCase{kNegativeOffset, "-6", "abcdef"},
                      StrCopyCase{kNegativeOffset, "-7", ""},
                      StrCopyCase{kNegativeOffset, "6", ""},
                      StrCopyCase{kNegativeOffset, "9", ""},
                      // Around the 1024 cut, and numbers in other bases.
                      StrCopyCase{"1023", "0", "abcdef"},
                      StrCopyCase{"0x2", "0x1", "bc"},
                      StrCopyCase{"-2147483648", "-2147483648", ""}));

TEST_F(ValuesTest, StrCopyWhoseSourceIsTheResultVariableUsesTheOldValue) {
  Set(script, 0, "abcdef");
  script.Emit(OP_STR_COPY, 0, script.Str("[" + VarCode(0) + "]"), script.Str("3"),
              script.Str("1"));
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(0), "abc");
}

// A start past the end gives the empty text, not what an earlier, longer
// expansion left in the work buffer after the terminator.
TEST_F(ValuesTest, StrCopyStartPastTheEndIgnoresOldWorkBufferBytes) {
  script.Emit(OP_STR_LENGTH, 0, script.Str("0123456789ABCDEF"));  // fills W0
  script.Emit(OP_STR_COPY, 1, script.Str("abc"), -1, script.Str("5"));
  script.Emit(OP_STR_COPY, 2, script.Str("abc"), script.Str("-1"), script.Str("5"));
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(1), "");
  EXPECT_EQ(Var(2), "");
}

TEST_F(ValuesTest, StrCopyCutsALongSourceAt1023) {
  std::string longText(1100, 'q');
  script.Emit(OP_STR_COPY, 0, script.Str(longText), -1, -1);
  script.Emit(OP_STR_COPY, 1, script.Str(longText), script.Str("-1"), -1);
  script.Emit(OP_STR_COPY, 2, script.Str(longText), script.Str("1023"), -1);
  script.Emit(OP_STR_COPY, 3, script.Str(longText), script.Str("1022"), -1);
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(0).size(), 1023u);
  EXPECT_EQ(Var(1).size(), 1022u);
  EXPECT_EQ(Var(2).size(), 1023u);
  EXPECT_EQ(Var(3).size(), 1022u);
  EXPECT_EQ(Var(4), "");  // the next variable is untouched
}

// ---- OP_INT_ARITH -----------------------------------------------------------

struct ArithCase {
  NumberText a;
  NumberText b;
  int32_t op;  // raw p3
  const char* expected;
  int32_t errors;  // added to ErrorFlag
};

class ValuesIntArithTest : public ValuesTest, public ::testing::WithParamInterface<ArithCase> {};

TEST_P(ValuesIntArithTest, Computes) {
  const ArithCase& c = GetParam();
  Set(script, 7, "previous");
  script.Emit(OP_INT_ARITH, 7, NumberArg(script, c.a), NumberArg(script, c.b), c.op);
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(7), c.expected);
  EXPECT_EQ(g_interp.errorFlag, c.errors);
  EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ValuesIntArithTest,
    ::testing::Values(
        ArithCase{"2", "3", 0, "5", 0},
        ArithCase{"2147483647", "1", 0, "-2147483648", 0},
        ArithCase{"4294967295", "1", 0, "0", 0},  // the text wraps to -1
        ArithCase{"5", "7", 1, "-2", 0},
        ArithCase{"-2147483648", "1", 1, "2147483647", 0},
        ArithCase{"-3", "7", 2, "-21", 0},
        ArithCase{"65536", "65536", 2, "0", 0},
        ArithCase{"65537", "65537", 2, "131073", 0},  // low 32 bits of 0x100020001
        ArithCase{"7", "2", 3, "3", 0},
        ArithCase{"-7", "2", 3, "-3", 0},
        ArithCase{"-7", "-2", 3, "3", 0},
        ArithCase{"7", "-1", 3, "-7", 0},
        ArithCase{"5", "0", 3, "0", 1},
        ArithCase{"5", kNegativeOffset, 3, "0", 1},
        ArithCase{"-2147483648", "-1", 3, "-2147483648", 0},
        ArithCase{"0x10", "3", 4, "19", 0},
        ArithCase{"12", "10", 5, "8", 0},
        ArithCase{"12", "10", 6, "6", 0},
        ArithCase{"0", "99", 7, "-1", 0},
        ArithCase{"-2147483648", kNegativeOffset, 7, "2147483647", 0},
        ArithCase{"5", "0", 8, "0", 0},
        ArithCase{"0", "5", 8, "1", 0},
        ArithCase{"0", "0", 9, "0", 0},
        ArithCase{"0", "5", 9, "1", 0},
        ArithCase{"-1", "0", 9, "1", 0},
        ArithCase{"3", "0", 10, "0", 0},
        ArithCase{"0", "7", 10, "0", 0},
        ArithCase{"3", "-4", 10, "1", 0},
        ArithCase{"-7", "2", 11, "-1", 0},
        ArithCase{"7", "-2", 11, "1", 0},
        ArithCase{"-7", "-2", 11, "-1", 0},
        ArithCase{"5", "0", 11, "0", 1},
        ArithCase{"-2147483648", "-1", 11, "0", 0},
        ArithCase{"017", "0x0F", 11, "0", 0},
        // Any other p3, compared unsigned, leaves a as it is.
        ArithCase{"42", "1", 12, "42", 0},
        ArithCase{"42", "1", -1, "42", 0},
        ArithCase{"42", "1", INT32_MIN, "42", 0},
        // Texts that are not numbers read as 0.
        ArithCase{"abc", "5", 0, "5", 0},
        ArithCase{kNegativeOffset, kNegativeOffset, 0, "0", 0}));

TEST_F(ValuesTest, IntArithReadsItsOperandsBeforeWritingAndCountsEachZeroDivision) {
  Set(script, 0, "20");
  script.Emit(OP_INT_ARITH, 0, script.Str(VarCode(0)), script.Str(VarCode(0)), 0);  // 40
  script.Emit(OP_INT_ARITH, 1, script.Str("1"), script.Str("0"), 3);
  script.Emit(OP_INT_ARITH, 2, script.Str("1"), script.Str("0"), 11);
  script.Emit(OP_INT_ARITH, 3, script.Str("9"), script.Str("0"), 3);
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(0), "40");
  EXPECT_EQ(Var(1), "0");
  EXPECT_EQ(Var(2), "0");
  EXPECT_EQ(Var(3), "0");
  EXPECT_EQ(g_interp.errorFlag, 3);
}

// ---- OP_FORMAT_INT ----------------------------------------------------------

struct FormatCase {
  const char* format;
  const char* value;
  std::string expected;
  int32_t errors;
};

class ValuesFormatIntTest : public ValuesTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(ValuesFormatIntTest, Formats) {
  const FormatCase& c = GetParam();
  Set(script, 5, "previous");
  script.Emit(OP_FORMAT_INT, 5, script.Str(c.format), script.Str(c.value));
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(5), c.expected);
  EXPECT_EQ(g_interp.errorFlag, c.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Accepted, ValuesFormatIntTest,
    ::testing::Values(FormatCase{"%d", "0x1F", "31", 0},
                      FormatCase{"%04X", "255", "00FF", 0},
                      FormatCase{"Size: %u KB", "12", "Size: 12 KB", 0},
                      FormatCase{"%i", "-42", "-42", 0},
                      FormatCase{"%u", "-1", "4294967295", 0},
                      FormatCase{"%x", "-1", "ffffffff", 0},
                      FormatCase{"%X", "48879", "BEEF", 0},
                      FormatCase{"%c", "65", "A", 0},
                      FormatCase{"[%5d]", "7", "[    7]", 0},
                      FormatCase{"[%-5d]", "7", "[7    ]", 0},
                      FormatCase{"%05d", "-42", "-0042", 0},
                      FormatCase{"%#x", "31", "0x1f", 0},
                      FormatCase{"%#X", "31", "0X1F", 0},
                      FormatCase{"%.3d", "7", "007", 0},
                      FormatCase{"%ld", "42", "42", 0},
                      FormatCase{"%lx", "255", "ff", 0},
                      FormatCase{"%hu", "42", "42", 0},
                      FormatCase{"100%%", "5", "100%", 0},
                      FormatCase{"%% %d %%", "5", "% 5 %", 0},
                      FormatCase{"%%d", "5", "%d", 0},
                      FormatCase{"no conversion", "5", "no conversion", 0},
                      FormatCase{"", "5", "", 0}));

// Formats that would make wsprintfA read an argument never passed, or one
// that is not a 32-bit integer, write the empty text and count as one error.
// (Formats it reads as text go to it unchanged: the shared table in
// tests/cases/values_cases.h, run here and under Wine.)
INSTANTIATE_TEST_SUITE_P(
    Refused, ValuesFormatIntTest,
    ::testing::Values(FormatCase{"%s", "1", "", 1},
                      FormatCase{"%S", "1", "", 1},
                      FormatCase{"%p", "1", "", 1},
                      FormatCase{"%hs", "1", "", 1},
                      FormatCase{"%ws", "1", "", 1},
                      FormatCase{"%*d", "1", "", 1},
                      FormatCase{"%.*d", "1", "", 1},
                      FormatCase{"%d%d", "1", "", 1},
                      FormatCase{"%d and %x", "1", "", 1},
                      FormatCase{"%C%c", "1", "", 1},
                      FormatCase{"%%%s", "1", "", 1},
                      FormatCase{"%q%s", "1", "", 1},
                      FormatCase{"%0%s", "1", "", 1},
                      FormatCase{"%I64d", "1", "", 1},
                      FormatCase{"%I64u", "1", "", 1},
                      FormatCase{"%I32x%x", "1", "", 1},
                      // wsprintfA looks for '%' in every byte: one after a
                      // double-byte lead byte starts a conversion too.
                      FormatCase{"\x81%s", "1", "", 1},
                      FormatCase{"\x82%d%\x83%d", "1", "", 1}));

TEST_F(ValuesTest, FormatIntRefusesATextConversionThatComesFromAVariable) {
  Set(script, 0, "%s%s%s");
  script.Emit(OP_FORMAT_INT, 1, script.Str("value " + VarCode(0)), script.Str("1"));
  script.Emit(OP_FORMAT_INT, 2, script.Str("<%d>"), script.Str("2"));  // still works after
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(1), "");
  EXPECT_EQ(Var(2), "<2>");
  EXPECT_EQ(g_interp.errorFlag, 1);
}

TEST_F(ValuesTest, FormatIntWhoseFormatIsTheResultVariableUsesTheOldValue) {
  Set(script, 0, "%d!");
  Set(script, 1, "0x7");
  script.Emit(OP_FORMAT_INT, 0, script.Str(VarCode(0)), script.Str(VarCode(1)));
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(0), "7!");
}

TEST_F(ValuesTest, FormatIntWithAWidthPastTheBufferStaysInTheVariable) {
  script.Emit(OP_FORMAT_INT, 0, script.Str("%2000d"), script.Str("5"));
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(0).size(), 1023u);
  EXPECT_EQ(Var(1), "");  // nothing ran over into the next variable
  EXPECT_EQ(g_interp.errorFlag, 0);
}

// ---- Invalid variable indices -------------------------------------------------

class ValuesBadVariableTest : public ValuesTest,
                              public ::testing::WithParamInterface<std::tuple<int32_t, int32_t>> {};

// A result variable outside 0 to 24 is an invalid instruction: the slot 14
// message, the script stops, nothing after it runs.
TEST_P(ValuesBadVariableTest, StopsTheScript) {
  auto [opcode, index] = GetParam();
  int32_t text = script.Str("7");
  if (opcode == OP_STACK) {
    script.Emit(OP_STACK, script.Str("pushed"), 0, 0);
    script.Emit(OP_STACK, index, 1, 0);  // pop
  } else {
    script.Emit(opcode, index, text, text, 0);
  }
  Set(script, 0, "ran on");
  uint32_t exitCode = Run();
  ExpectInvalidInstructionStop(exitCode);
  EXPECT_EQ(Var(0), "");
  EXPECT_EQ(g_interp.errorFlag, 0);
  if (opcode == OP_STACK) {
    EXPECT_EQ(StackTexts(), std::vector<std::string>{"pushed"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, ValuesBadVariableTest,
    ::testing::Combine(::testing::Values(OP_STR_LENGTH, OP_STR_COPY, OP_INT_ARITH, OP_FORMAT_INT,
                                         OP_STACK),
                       ::testing::Values(25, -1, INT32_MIN)));

// ---- OP_STACK -----------------------------------------------------------------

void Push(ScriptBuilder& s, const std::string& text) { s.Emit(OP_STACK, s.Str(text), 0, 0); }
void Pop(ScriptBuilder& s, int k) { s.Emit(OP_STACK, k, 1, 0); }
void Exchange(ScriptBuilder& s, int32_t depth) { s.Emit(OP_STACK, 0, 0, depth); }

TEST_F(ValuesTest, PopsInReverseOrderAndAnEmptyStackCountsAnError) {
  Push(script, "one");
  Push(script, "two");
  Pop(script, 0);
  script.Emit(OP_STR_COPY, 1, script.Str(VarCode(0)), -1, -1);
  Pop(script, 0);
  Pop(script, 0);
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(1), "two");
  EXPECT_EQ(Var(0), "one");
  EXPECT_EQ(g_interp.errorFlag, 1);
  EXPECT_EQ(StackDepth(), 0);
}

TEST_F(ValuesTest, AnyNonZeroP1PopsAndAPushIsCutTo1023) {
  Push(script, std::string(1500, 'z'));
  Push(script, "");
  script.Emit(OP_STACK, 2, -7, 0);
  Pop(script, 3);
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(2), "");
  EXPECT_EQ(Var(3), std::string(1023, 'z'));
  EXPECT_EQ(g_interp.errorFlag, 0);
}

struct ExchangeCase {
  int32_t depth;
  std::vector<std::string> popped;  // three pops after the exchange
};

class ValuesExchangeTest : public ValuesTest, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(ValuesExchangeTest, SwapsTheTopWithTheNodeThatDeep) {
  Push(script, "one");
  Push(script, "two");
  Push(script, "three");
  Exchange(script, GetParam().depth);
  Pop(script, 0);
  Pop(script, 1);
  Pop(script, 2);
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ((std::vector<std::string>{Var(0), Var(1), Var(2)}), GetParam().popped);
  EXPECT_EQ(g_interp.errorFlag, 0);
  EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Depths, ValuesExchangeTest,
                         ::testing::Values(ExchangeCase{2, {"one", "two", "three"}},
                                           ExchangeCase{1, {"two", "three", "one"}}));

// p2 is looked at before p1, and only a pop reads p0 as a variable: an
// exchange with p1 = 1 and p0 = 99 is still an exchange, and a push of a
// negative string offset pushes the empty text.
TEST_F(ValuesTest, OnlyAPopTakesP0AsAVariable) {
  Push(script, "one");
  Push(script, "two");
  script.Emit(OP_STACK, 99, 1, 1);
  script.Emit(OP_STACK, -1, 0, 0);
  Set(script, 2, "previous");
  Pop(script, 2);
  Pop(script, 0);
  Pop(script, 1);
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(2), "");
  EXPECT_EQ(Var(0), "one");
  EXPECT_EQ(Var(1), "two");
  EXPECT_EQ(g_interp.errorFlag, 0);
  EXPECT_TRUE(boxes.empty());
}

struct TooDeepCase {
  int pushes;
  int32_t depth;
};

class ValuesTooDeepTest : public ValuesTest, public ::testing::WithParamInterface<TooDeepCase> {};

TEST_P(ValuesTooDeepTest, ShowsSlot14StopsAndLeavesTheStack) {
  static const char* const kTexts[] = {"a", "b", "c"};
  for (int i = 0; i < GetParam().pushes; ++i) Push(script, kTexts[i]);
  Exchange(script, GetParam().depth);
  Set(script, 0, "ran on");
  uint32_t exitCode = Run();
  ExpectInvalidInstructionStop(exitCode);
  EXPECT_EQ(Var(0), "");
  std::vector<std::string> expected(std::rbegin(kTexts) + (3 - GetParam().pushes),
                                    std::rend(kTexts));
  EXPECT_EQ(StackTexts(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ValuesTooDeepTest,
                         ::testing::Values(TooDeepCase{1, 1}, TooDeepCase{0, 1},
                                           TooDeepCase{0, 5}, TooDeepCase{3, 3},
                                           TooDeepCase{3, -1}, TooDeepCase{3, INT32_MIN},
                                           TooDeepCase{0, -1}));

TEST_F(ValuesTest, TooDeepExchangeStopsEveryLaterSection) {
  Push(script, "a");
  Exchange(script, 1);
  script.Emit(OP_RETURN);
  int second = script.Here();
  Set(script, 0, "second section ran");
  script.Emit(OP_RETURN);
  script.AddSection(0);
  script.AddSection(second);
  EXPECT_EQ(RunInstaller(build::BuildInstaller(build::FakeStub(), script)), 1u);
  EXPECT_EQ(Var(0), "");
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(ValuesTest, APushExpandsItsCodesAtThePush) {
  Set(script, 0, "early");
  Push(script, "<" + VarCode(0) + ">");
  Set(script, 0, "late");
  Pop(script, 1);
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(1), "<early>");
}

TEST_F(ValuesTest, AStackLeftByOneSectionIsThereForTheNext) {
  Push(script, "kept");
  script.Emit(OP_RETURN);
  int second = script.Here();
  Pop(script, 4);
  script.Emit(OP_RETURN);
  script.AddSection(0);
  script.AddSection(second);
  EXPECT_EQ(RunInstaller(build::BuildInstaller(build::FakeStub(), script)), 0u);
  EXPECT_EQ(Var(4), "kept");
}

// The allocation of the second push fails: that push adds 1 to ErrorFlag
// and leaves the stack as it was. A message box right before it arms the
// fault, so it hits exactly that allocation.
TEST_F(ValuesTest, APushWhoseNodeCannotBeAllocatedPushesNothing) {
  host::SetMessageBoxHook([](const host::MessageBoxCall&) {
    host::FailNth(host::Fault::kAlloc, 1);
    return plat::kIdOk;
  });
  Set(script, 2, "keep");
  Push(script, "a");
  script.Emit(OP_MESSAGE_BOX, plat::kMbOk, script.Str("arm"), 0, 0, 0);
  Push(script, "b");
  Push(script, "c");
  Pop(script, 0);
  Pop(script, 1);
  Pop(script, 2);
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Var(0), "c");
  EXPECT_EQ(Var(1), "a");
  EXPECT_EQ(Var(2), "keep");
  EXPECT_EQ(g_interp.errorFlag, 2);  // the failed push and the pop from the empty stack
}

// A script that pushes without end stops growing at 65,536 texts: the next
// push fails as a failed allocation does (nothing pushed, ErrorFlag + 1),
// asks for no memory, and a pop makes room again.
TEST_F(ValuesTest, APushOntoAFullStackFailsAndAsksForNoMemory) {
  // Variable 0 counts 65,538 pushes down; variable 1 remembers the
  // allocations made when the stack is full.
  Set(script, 0, "65538");
  const int32_t loop = script.Here();
  Push(script, "x" + VarCode(0));
  script.Emit(OP_INT_ARITH, 0, script.Str(VarCode(0)), script.Str("1"), 1);
  // OP_COMPARE_INT: loop while variable 0 > 0.
  script.Emit(OP_COMPARE_INT, script.Str(VarCode(0)), script.Str("0"), 0, 0, loop + 1);
  Pop(script, 2);
  Push(script, "again");
  Pop(script, 3);
  Pop(script, 4);
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(g_interp.errorFlag, 2);  // the 65,537th and 65,538th pushes
  EXPECT_EQ(StackDepth(), static_cast<int>(kMaxStackDepth) - 2);
  EXPECT_EQ(g_stack.depth, kMaxStackDepth - 2);
  EXPECT_EQ(Var(2), "x3");  // the last push that fitted
  EXPECT_EQ(Var(3), "again");
  EXPECT_EQ(Var(4), "x4");
  // Pushes, one pop and one push more: no allocation for the refused two.
  EXPECT_EQ(host::CallCount(host::Fault::kAlloc), 1u + kMaxStackDepth + 1u);
}

}  // namespace
}  // namespace qorv
