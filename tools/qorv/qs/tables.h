// The language's fixed vocabulary: one entry per opcode (mnemonic and the
// kind of each parameter), the named constants, the names of the one-byte
// codes inside texts and the names of the variables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "interp/opcodes.h"
#include "interp/run.h"

namespace qorv::qs {

// reg-delete's p2 that names the whole key rather than a value.
constexpr int32_t kTreeSelector = -1;

// What a parameter holds, which decides how its operand is written.
enum class Kind {
  kUnused,    // not read: 0 (anything else needs the raw form)
  kText,      // string offset: "text", none, @offset
  kNumber,    // string offset read as a number: 42, 0x10, "text", none
  kRaw,       // value as stored: number or named constants joined by |
  kNext,      // next-value: label, next, abort, [variable], number
  kVar,       // variable index: v0..v19, CmdLine, ..., number
  kData,      // data block offset: block name or number
  kButtons,   // two button ids: low,high
  kRegData,   // reg-write data: text, number or data block, by the kind
  kRegName,   // reg-delete: tree or a value name text
  kStackItem, // stack: text to push, variable to pop into, _ for an exchange
  kTree,      // reg-delete's p2 when it is kTreeSelector: tree (only from EffectiveKind)
};

struct Constant {
  const char* name;
  uint32_t value;
  uint32_t mask;  // the bits this name is one choice of (0: exactly value)
};
using ConstantTable = std::vector<Constant>;

struct OpInfo {
  Opcode opcode;
  const char* mnemonic;
  int params;              // operands written (p0 .. p(params-1))
  Kind kinds[6];
  const ConstantTable* constants[6];  // for kRaw (and the kinds that take names)
  int required;            // operands that must be written; the rest default to 0
};

const OpInfo* OpByCode(int32_t opcode);
const OpInfo* OpByMnemonic(const std::string& mnemonic);
const std::vector<OpInfo>& AllOps();

// What parameter k holds as the runtime reads it, given the parameters it
// depends on: reg-write's data by the kind in p4 (kUnused past binary),
// reg-delete's p2 (kTree or a value name), the stack's p0 by the exchange
// depth in p2 (kUnused) and the action in p1 (text to push, variable to pop
// into). Never kRegData, kRegName or kStackItem; other kinds as the table has them.
Kind EffectiveKind(const OpInfo& op, int k, const int32_t p[kParamCount]);

// Constant tables by use.
extern const ConstantTable kRoots, kBoxStyles, kButtonIds, kAttributes, kArithOps, kStackActions,
    kRegKinds, kRegExpect, kEnumWhat, kTreeModes, kOnOff, kCreateDirModes, kOptionBits;

// A stored next-value checked against a script of `count` instructions: 0
// and NEXT_ABORT are always sound, n > 0 must name an instruction, n < 0 a
// variable that holds the target (NextVariable).
enum class NextFault { kNone, kPastTheEnd, kNoSuchVariable };
NextFault CheckNext(int32_t v, int32_t count);
// The variable a negative next-value reads its target from.
inline int64_t NextVariable(int32_t v) { return -(static_cast<int64_t>(v) + 1); }
inline bool IsVariableIndex(int64_t v) { return v >= 0 && v < kVariableCount; }

// "v0".."v19", "CmdLine", "InstallDir", "OutputDir", "ExeDir", "Language".
std::string VariableName(int index);
std::optional<int> VariableByName(const std::string& name);  // case-insensitive

// Name of a one-byte code CODE_WINDOW..CODE_SYSTEM inside texts ({InstallDir}, {Desktop}, ...).
std::string CodeName(uint8_t code);
std::optional<uint8_t> CodeByName(const std::string& name);  // case-insensitive

// Names a raw value with a table: "yes-no|icon-question"; numbers for bits no
// name covers. Empty table: the number.
std::string NameValue(uint32_t value, const ConstantTable* table);
// Reads "a|b|0x10" with a table; nullopt with *bad set to the part not known.
std::optional<uint32_t> ParseValue(const std::string& word, const ConstantTable* table, std::string* bad);

// Decimal or 0x hex, optionally negative, fitting 32 bits (as int32 or uint32).
std::optional<int32_t> ParseInteger(const std::string& word);
// Whether the runtime's number reader would take `text` as written (so that
// the disassembler may print it bare): -?digits or 0x hex.
bool IsNumberToken(const std::string& text);

// Whether OP_FORMAT_INT accepts the format (one integer conversion at most).
bool IsIntFormat(const std::string& format);

// Language slot names: caption (6), deleted-prefix (13), invalid-text (14),
// output-prefix (15), created-prefix (16).
std::optional<int> SlotByName(const std::string& name);
std::string SlotName(int slot);  // empty for slots without a name

}  // namespace qorv::qs
