/*
 * Holds the .qs language's fixed vocabulary as constant tables, with the lookups that turn script
 * words into stored values and stored values back into words. Opcodes are found by code by
 * indexing kOps directly, and by mnemonic through a linear scan. EffectiveKind then narrows a
 * parameter's table kind using the parameter's siblings. NameValue and ParseValue work in opposite
 * directions over the same ConstantTable: mask 0 means an exact value, and a non-zero mask means
 * one choice within a bit group. Variable and text-code names are matched ignoring case, while
 * mnemonics, constant names and slot names are not.
 */
#include "tools/qorv/qs/tables.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "interp/values.h"
#include "payload/script_header.h"

namespace qorv::qs {

// Every mask is 0, so NameValue names a root only on an exact match and prints any other value as
// a signed decimal number.
const ConstantTable kRoots = {
    {"HKCR", 0x80000000u, 0}, {"HKCU", 0x80000001u, 0}, {"HKLM", 0x80000002u, 0},
    {"HKU", 0x80000003u, 0},  {"HKCC", 0x80000005u, 0},
};
// Entries that share a mask are alternatives in one bit group, and NameValue takes at most one
// name per group. The zero choice "ok" is printed only when the whole value is 0, so style 0x30
// prints as icon-warning and not as ok|icon-warning.
const ConstantTable kBoxStyles = {
    {"ok", 0, 0xF},           {"ok-cancel", 1, 0xF},   {"abort-retry-ignore", 2, 0xF},
    {"yes-no-cancel", 3, 0xF}, {"yes-no", 4, 0xF},     {"retry-cancel", 5, 0xF},
    {"cancel-try-continue", 6, 0xF},
    {"icon-error", 0x10, 0xF0}, {"icon-question", 0x20, 0xF0}, {"icon-warning", 0x30, 0xF0},
    {"icon-info", 0x40, 0xF0},
    {"default2", 0x100, 0xF00}, {"default3", 0x200, 0xF00}, {"default4", 0x300, 0xF00},
    {"system-modal", 0x1000, 0x3000}, {"task-modal", 0x2000, 0x3000},
    {"help-button", 0x4000, 0x4000}, {"foreground", 0x10000, 0x10000},
    {"default-desktop", 0x20000, 0x20000}, {"topmost", 0x40000, 0x40000},
    {"right", 0x80000, 0x80000}, {"rtl-reading", 0x100000, 0x100000},
    {"service-notification", 0x200000, 0x200000},
};
const ConstantTable kButtonIds = {
    {"ok", 1, 0},    {"cancel", 2, 0}, {"abort", 3, 0}, {"retry", 4, 0},     {"ignore", 5, 0},
    {"yes", 6, 0},   {"no", 7, 0},     {"close", 8, 0}, {"help", 9, 0},      {"try-again", 10, 0},
    {"continue", 11, 0},
};
const ConstantTable kAttributes = {
    {"readonly", 0x1, 0x1},        {"hidden", 0x2, 0x2},       {"system", 0x4, 0x4},
    {"archive", 0x20, 0x20},       {"normal", 0x80, 0x80},     {"temporary", 0x100, 0x100},
    {"offline", 0x1000, 0x1000},   {"not-indexed", 0x2000, 0x2000},
};
const ConstantTable kArithOps = {
    {"add", 0, 0}, {"sub", 1, 0}, {"mul", 2, 0},  {"div", 3, 0},  {"or", 4, 0},   {"and", 5, 0},
    {"xor", 6, 0}, {"not", 7, 0}, {"lnot", 8, 0}, {"lor", 9, 0},  {"land", 10, 0}, {"mod", 11, 0},
};
// push and swap both store 0, and NameValue returns the first exact match, so a stored 0 prints as
// push; EffectiveKind decides an exchange by p2, not by this value.
const ConstantTable kStackActions = {{"push", 0, 0}, {"pop", 1, 0}, {"swap", 0, 0}};
const ConstantTable kRegKinds = {{"expand", 0, 0}, {"string", 1, 0}, {"dword", 2, 0}, {"binary", 3, 0}};
const ConstantTable kRegExpect = {{"string", 0, 0}, {"dword", 1, 0}};
const ConstantTable kEnumWhat = {{"values", 0, 0}, {"keys", 1, 0}};
const ConstantTable kTreeModes = {{"with-subkeys", 0, 0}, {"if-no-subkeys", 1, 0}};
const ConstantTable kOnOff = {{"off", 0, 0}, {"on", 1, 0}};
const ConstantTable kCreateDirModes = {{"keep-output", 0, 0}, {"set-output", 1, 0}};
// Each option bit is its own group (mask equals value), so several names join with | and unnamed
// bits print as a number.
const ConstantTable kOptionBits = {{"window-flag", kOptionWindowFlag, kOptionWindowFlag},
                                   {"no-root-dir", kOptionNoRootDir, kOptionNoRootDir}};

namespace {

using K = Kind;
// Null table used to pad a constants list, so that a later operand's table lines up with its
// position.
const ConstantTable* const N = nullptr;

// OpByCode indexes this vector by opcode - OP_RETURN, so the entries must stay in opcode order
// with exactly one per opcode. Each entry gives the operands written, their kinds, the tables
// aligned with those kinds, and the operands the script must give. For example, message-box writes
// five operands but requires only style and text; the rest default to 0.
const std::vector<OpInfo> kOps = {
    {OP_RETURN, "return", 0, {}, {}, 0},
    {OP_JUMP, "jump", 1, {K::kNext}, {}, 1},
    {OP_ABORT, "abort", 1, {K::kText}, {}, 1},
    {OP_QUIT, "quit", 0, {}, {}, 0},
    {OP_CALL, "call", 1, {K::kNext}, {}, 1},
    {OP_DETAIL_TEXT, "detail", 2, {K::kText, K::kRaw}, {N, N}, 1},
    {OP_SLEEP, "sleep", 1, {K::kNumber}, {}, 1},
    {OP_ALL_USERS, "all-users", 1, {K::kRaw}, {&kOnOff}, 1},
    {OP_HIDE_WINDOW, "hide-window", 0, {}, {}, 0},
    {OP_BRING_TO_FRONT, "bring-to-front", 0, {}, {}, 0},
    {OP_SET_WINDOW_FLAG, "set-window-flag", 1, {K::kRaw}, {&kOnOff}, 1},
    {OP_SHOW_DETAILS, "show-details", 0, {}, {}, 0},
    {OP_SET_ATTRIBUTES, "set-attributes", 2, {K::kText, K::kRaw}, {N, &kAttributes}, 2},
    {OP_CREATE_DIR, "create-dir", 2, {K::kText, K::kRaw}, {N, &kCreateDirModes}, 1},
    {OP_IF_FILE_EXISTS, "if-exists", 3, {K::kText, K::kNext, K::kNext}, {}, 3},
    {OP_IF_ERROR, "if-error", 3, {K::kNext, K::kNext, K::kRaw}, {}, 2},
    {OP_DELETE_FILES, "delete-files", 1, {K::kText}, {}, 1},
    {OP_MESSAGE_BOX, "message-box", 5, {K::kRaw, K::kText, K::kButtons, K::kNext, K::kNext}, {&kBoxStyles, N, &kButtonIds}, 2},
    {OP_STR_LENGTH, "strlen", 2, {K::kVar, K::kText}, {}, 2},
    {OP_STR_COPY, "substr", 4, {K::kVar, K::kText, K::kNumber, K::kNumber}, {}, 4},
    {OP_STR_EQUAL, "if-equal", 4, {K::kText, K::kText, K::kNext, K::kNext}, {}, 4},
    {OP_COMPARE_INT, "compare", 5, {K::kNumber, K::kNumber, K::kNext, K::kNext, K::kNext}, {}, 5},
    {OP_COMPARE_UINT, "compare-unsigned", 5, {K::kNumber, K::kNumber, K::kNext, K::kNext, K::kNext}, {}, 5},
    {OP_INT_ARITH, "calc", 4, {K::kVar, K::kNumber, K::kNumber, K::kRaw}, {N, N, N, &kArithOps}, 4},
    {OP_FORMAT_INT, "format", 3, {K::kVar, K::kText, K::kNumber}, {}, 3},
    {OP_STACK, "stack", 3, {K::kStackItem, K::kRaw, K::kRaw}, {N, &kStackActions}, 2},
    {OP_REG_DELETE, "reg-delete", 4, {K::kRaw, K::kText, K::kRegName, K::kRaw}, {&kRoots, N, N, &kTreeModes}, 3},
    {OP_REG_WRITE, "reg-write", 5, {K::kRaw, K::kText, K::kText, K::kRegData, K::kRaw}, {&kRoots, N, N, N, &kRegKinds}, 5},
    {OP_REG_READ, "reg-read", 5, {K::kVar, K::kRaw, K::kText, K::kText, K::kRaw}, {N, &kRoots, N, N, &kRegExpect}, 4},
    {OP_REG_ENUM, "reg-enum", 5, {K::kVar, K::kRaw, K::kText, K::kNumber, K::kRaw}, {N, &kRoots, N, N, &kEnumWhat}, 4},
};

// Indexed by index - kVarCmdLine; lower indices are the numbered v<n> variables.
const char* const kFixedVariables[] = {"CmdLine", "InstallDir", "OutputDir", "ExeDir", "Language"};

struct CodeNameEntry {
  uint8_t code;
  const char* name;
};
// The variables' codes (CODE_VAR + k) are named after the variables.
const CodeNameEntry kCodeNames[] = {
    {CODE_WINDOW, "Window"},         {CODE_PROGRAM_FILES, "ProgramFiles"}, {CODE_PROGRAMS, "Programs"},
    {CODE_STARTUP, "Startup"},       {CODE_DESKTOP, "Desktop"},            {CODE_START_MENU, "StartMenu"},
    {CODE_QUICK_LAUNCH, "QuickLaunch"}, {CODE_TEMP, "Temp"},               {CODE_WINDOWS, "Windows"},
    {CODE_SYSTEM, "System"},
};

// Bytes are cast to unsigned char because passing a negative char to tolower is undefined. The
// size check comes first because three-iterator std::equal reads as many bytes of b as a has.
bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

const std::vector<OpInfo>& AllOps() { return kOps; }

const OpInfo* OpByCode(int32_t opcode) {
  if (opcode < OP_RETURN || opcode >= OP_COUNT) return nullptr;
  return &kOps[opcode - OP_RETURN];
}

Kind EffectiveKind(const OpInfo& op, int k, const int32_t p[kParamCount]) {
  switch (op.kinds[k]) {
    case Kind::kRegData:  // registry.cpp's OpRegWrite
      // p4 is reg-write's stored kind (see kRegKinds). Values of 1 or less, negatives included,
      // are text, 2 is a number and 3 is a data block; anything above 3 marks the data as not
      // read.
      if (p[4] <= 1) return Kind::kText;
      if (p[4] == 2) return Kind::kNumber;
      if (p[4] == 3) return Kind::kData;
      return Kind::kUnused;
    case Kind::kRegName:
      // With p2 = -1 (kTreeSelector), reg-delete removes the whole key and prints tree; any other
      // p2 is the string offset of a value name.
      return p[k] == kTreeSelector ? Kind::kTree : Kind::kText;
    case Kind::kStackItem:  // values.cpp's OpStack
      // A non-zero p2 is an exchange depth, and then p0 is not read. Otherwise p1 = 0 pushes the
      // text at p0, and any other p1 pops into variable p0.
      if (p[2] != 0) return Kind::kUnused;
      return p[1] == 0 ? Kind::kText : Kind::kVar;
    default:
      return op.kinds[k];
  }
}

const OpInfo* OpByMnemonic(const std::string& mnemonic) {
  for (const OpInfo& op : kOps) {
    if (mnemonic == op.mnemonic) return &op;
  }
  return nullptr;
}

NextFault CheckNext(int32_t v, int32_t count) {
  if (v == NEXT_ABORT || v == 0) return NextFault::kNone;
  // Positive values are 1-based instruction numbers. With count 10, v = 10 names index 9 and v =
  // 11 is past the end.
  if (v > 0 && v - 1 >= count) return NextFault::kPastTheEnd;
  // v = -1 reads its target from variable 0 and v = -2 from variable 1. NextVariable widens to 64
  // bits, so INT32_MIN does not overflow when it is negated.
  if (v < 0 && !IsVariableIndex(NextVariable(v))) return NextFault::kNoSuchVariable;
  return NextFault::kNone;
}

std::string VariableName(int index) {
  // Index 3 gives "v3"; an index outside both ranges falls through to its plain number.
  if (index >= 0 && index < kVarCmdLine) return "v" + std::to_string(index);
  if (index >= kVarCmdLine && index < kVariableCount) return kFixedVariables[index - kVarCmdLine];
  return std::to_string(index);
}

std::optional<int> VariableByName(const std::string& name) {
  // Tries every variable's printed name, so both "installdir" and "V3" are found.
  for (int i = 0; i < kVariableCount; ++i) {
    if (EqualNoCase(name, VariableName(i))) return i;
  }
  return std::nullopt;
}

std::string CodeName(uint8_t code) {
  // Codes CODE_VAR through CODE_VAR + kVariableCount - 1 take their variable's name. Other codes
  // come from kCodeNames, and an unlisted code gives an empty name.
  if (code >= CODE_VAR && code < CODE_VAR + kVariableCount) return VariableName(code - CODE_VAR);
  for (const CodeNameEntry& e : kCodeNames) {
    if (e.code == code) return e.name;
  }
  return "";
}

std::optional<uint8_t> CodeByName(const std::string& name) {
  for (int c = CODE_WINDOW; c <= CODE_SYSTEM; ++c) {
    if (EqualNoCase(name, CodeName(static_cast<uint8_t>(c)))) return static_cast<uint8_t>(c);
  }
  return std::nullopt;
}

std::string NameValue(uint32_t value, const ConstantTable* table) {
  auto number = [](uint32_t v) {
    // Values below 0x10000 print in decimal and larger ones in hex: 0xFFFF prints "65535", and
    // 0x80000 prints "0x80000".
    if (v < 0x10000) return std::to_string(v);
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return std::string(buf);
  };
  // Without a table the value prints as signed 32-bit decimal, so 0xFFFFFFFF gives "-1".
  if (!table) return std::to_string(static_cast<int32_t>(value));
  // One non-zero mask is enough to read the whole table as bit groups.
  bool flags = std::any_of(table->begin(), table->end(), [](const Constant& c) { return c.mask != 0; });
  if (!flags) {
    for (const Constant& c : *table) {
      if (c.value == value) return c.name;
    }
    return std::to_string(static_cast<int32_t>(value));
  }
  std::string out;
  uint32_t rest = value;
  std::vector<uint32_t> masksDone;
  for (const Constant& c : *table) {
    // Once a group has been named, its other choices are skipped.
    if (std::find(masksDone.begin(), masksDone.end(), c.mask) != masksDone.end()) continue;
    // With kBoxStyles, 0x24 matches yes-no (0x24 & 0xF = 4) and icon-question (0x24 & 0xF0 =
    // 0x20). That leaves rest at 0, giving "yes-no|icon-question".
    if ((value & c.mask) == c.value && (c.value != 0 || c.mask == 0xF)) {
      // A zero choice is named only for the group that always shows (buttons).
      if (c.value == 0 && value != 0) continue;
      out += (out.empty() ? "" : "|") + std::string(c.name);
      rest &= ~c.mask;
      masksDone.push_back(c.mask);
    }
  }
  // Bits that no name covers are appended as one number, so kAttributes 0x8001 gives
  // "readonly|32768". If nothing matched, for example 0 with kAttributes, only the number is
  // printed.
  if (rest != 0 || out.empty()) out += (out.empty() ? "" : "|") + number(rest);
  return out;
}

std::optional<int32_t> ParseInteger(const std::string& word) {
  if (word.empty()) return std::nullopt;
  size_t i = 0;
  bool negative = false;
  if (word[0] == '-') {
    negative = true;
    i = 1;
  }
  if (i >= word.size()) return std::nullopt;
  uint64_t v = 0;
  // Hex needs a digit after 0x, so "0x" alone goes to the decimal loop and fails on the x.
  if (word.size() > i + 2 && word[i] == '0' && (word[i + 1] == 'x' || word[i + 1] == 'X')) {
    for (size_t k = i + 2; k < word.size(); ++k) {
      if (!std::isxdigit(static_cast<unsigned char>(word[k]))) return std::nullopt;
      v = v * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(word[k]))
                                             ? word[k] - '0'
                                             : std::tolower(static_cast<unsigned char>(word[k])) - 'a' + 10);
      if (v > 0xFFFFFFFFull) return std::nullopt;
    }
  } else {
    for (size_t k = i; k < word.size(); ++k) {
      if (!std::isdigit(static_cast<unsigned char>(word[k]))) return std::nullopt;
      v = v * 10 + static_cast<uint64_t>(word[k] - '0');
      if (v > 0xFFFFFFFFull) return std::nullopt;
    }
  }
  if (negative) {
    // Magnitudes up to 2^31 are allowed, so "-2147483648" is the lowest. Negating in uint32 yields
    // the two's complement.
    if (v > 0x80000000ull) return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(0u - static_cast<uint32_t>(v)));
  }
  // Values up to 0xFFFFFFFF are accepted and reinterpreted, so "0xFFFFFFFF" and "4294967295" both
  // return -1.
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

bool IsNumberToken(const std::string& text) {
  if (!ParseInteger(text)) return false;
  // Only forms that name the same number as text and as a word: no "-0x".
  return !(text.size() > 1 && text[0] == '-' && text.find_first_of("xX") != std::string::npos);
}

// Each |-separated part is tried first as an integer, then as an exact, case-sensitive name, and
// the parts are ORed together: with kBoxStyles, "yes-no|icon-question|0x100" gives 0x124. The
// first unknown part fails the whole word and is stored in *bad if given. An empty part, as in
// "a||b", is never accepted.
std::optional<uint32_t> ParseValue(const std::string& word, const ConstantTable* table, std::string* bad) {
  uint32_t v = 0;
  size_t start = 0;
  for (;;) {
    size_t bar = word.find('|', start);
    std::string part = word.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    std::optional<uint32_t> one;
    if (auto n = ParseInteger(part)) one = static_cast<uint32_t>(*n);
    if (!one && table) {
      for (const Constant& c : *table) {
        if (part == c.name) {
          one = c.value;
          break;
        }
      }
    }
    if (!one) {
      if (bad) *bad = part;
      return std::nullopt;
    }
    v |= *one;
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return v;
}

bool IsIntFormat(const std::string& format) {
  // The runtime's own rule, so that the warning and the run never disagree.
  return qorv::IsIntFormat(format.c_str());
}

namespace {
// SlotByName and SlotName scan this list in both directions with exact matching.
const struct {
  int slot;
  const char* name;
} kSlotNames[] = {{kSlotCaption, "caption"},
                  {kSlotDeletedFile, "deleted-prefix"},
                  {kSlotInvalidInstruction, "invalid-text"},
                  {kSlotOutputDir, "output-prefix"},
                  {kSlotCreatedDir, "created-prefix"}};
}  // namespace

std::optional<int> SlotByName(const std::string& name) {
  for (const auto& s : kSlotNames) {
    if (name == s.name) return s.slot;
  }
  return std::nullopt;
}

std::string SlotName(int slot) {
  for (const auto& s : kSlotNames) {
    if (slot == s.slot) return s.name;
  }
  return "";
}

}  // namespace qorv::qs
