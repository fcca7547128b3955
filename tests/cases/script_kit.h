// What every test that writes a script needs, defined once: registry roots
// as scripts store them, the key the scripts record into, string codes,
// a language table, setting a variable, and the one instruction that records a text into the
// registry. Header only, on the builder and the opcode names alone, so that
// the Wine test binary, which does not link the runtime, can use it too.
#pragma once

#include <cstdint>
#include <string>

#include "interp/opcodes.h"
#include "payload/builder.h"
#include "text/variables.h"

namespace qorv::cases {

using build::Arg;
using build::Bytes;
using build::ScriptBuilder;

// Registry roots as 32-bit script values.
constexpr int32_t kHkcu = static_cast<int32_t>(0x80000001u);
constexpr int32_t kHklm = static_cast<int32_t>(0x80000002u);
constexpr int32_t kHkcc = static_cast<int32_t>(0x80000005u);  // HKEY_CURRENT_CONFIG

// Everything the scripts record lives below this key of HKCU, the key the
// Wine harness deletes before each test.
constexpr char kBaseKey[] = "Software\\QorvE2E";

constexpr int32_t kNextAbort = 0x7FFFFFFF;

constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;

// The code byte that expands to variable k.
inline std::string VarCode(int k) { return std::string(1, static_cast<char>(CODE_VAR + k)); }

// A text as a script string that stands for itself: bytes that would be
// codes (220 to 255) are escaped.
inline std::string Literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (static_cast<uint8_t>(c) >= CODE_WINDOW) out += static_cast<char>(CODE_ESCAPE);
    out += c;
  }
  return out;
}

// A language table with the given caption (slot 6) and invalid-instruction
// text (slot 14).
inline build::Language Lang(uint16_t id, const std::string& caption,
                            const std::string& invalid = "Invalid instruction") {
  build::Language l;
  l.id = id;
  l.slots[6] = caption;
  l.slots[14] = invalid;
  return l;
}

// A string offset, or -1 (the empty text) for null.
inline int32_t StrOrNone(ScriptBuilder& s, const char* text) { return text ? s.Str(text) : -1; }

// Sets variable k to the expansion of text: a whole copy (OP_STR_COPY with
// no maximum and from offset 0: both numbers are negative offsets, read as 0).
inline void Set(ScriptBuilder& s, int k, const std::string& text) {
  s.Emit(OP_STR_COPY, k, s.Str(text), -1, -1);
}

// Records the expansion of text as the REG_SZ value `name` of HKCU\<key>:
// the way every script in the tests reports what it saw.
inline void RecordText(ScriptBuilder& s, const std::string& key, const std::string& name,
                       const std::string& text) {
  s.Emit(OP_REG_WRITE, kHkcu, s.Str(key), s.Str(Literal(name)), s.Str(text), 1);
}

}  // namespace qorv::cases
