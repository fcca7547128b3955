// Layout of the compiled script as it lies in memory once loaded. The layout
// is the contract with the script compiler: every size and offset is fixed.
#pragma once

#include <cstdint>

namespace qorv {

// Little-endian 32-bit read from any address; the language tables may sit
// at any byte offset inside the string area.
inline int32_t LoadI32(const void* p) {
  int32_t v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

struct ScriptHeader {
  int32_t languageTableCount;    // 0
  int32_t instructionCount;      // 4
  int32_t languageTablesOffset;  // 8: inside the string area
  uint8_t notRead[15];           // 12
  uint8_t optionByte;            // 27
  int32_t dirKeyRoot;            // 28: predefined key handle value
  int32_t dirKeyName;            // 32: string offset, negative = no lookup
  int32_t dirValueName;          // 36: string offset
  int32_t defaultDir;            // 40: string offset, expanded
  int32_t sectionCount;          // 44
};
static_assert(sizeof(ScriptHeader) == 48, "fixed part of the script header");

constexpr uint8_t kOptionWindowFlag = 0x01;  // initial WindowFlag
constexpr uint8_t kOptionNoRootDir = 0x08;   // no drive or share root as install dir

struct SectionRecord {
  int32_t notRead0[2];
  int32_t firstInstruction;  // negative: the section has no code
  int32_t notRead1[3];
};
static_assert(sizeof(SectionRecord) == 24, "section record");

constexpr int kParamCount = 6;

struct Instruction {
  int32_t opcode;
  int32_t p[kParamCount];
};
static_assert(sizeof(Instruction) == 28, "instruction record");

constexpr int kLanguageSlotCount = 18;
constexpr int kLanguageTableSize = 76;
constexpr int kLanguageIdOffset = 72;

// Language string slots the runtime reads.
constexpr int kSlotCaption = 6;
constexpr int kSlotDeletedFile = 13;
constexpr int kSlotInvalidInstruction = 14;
constexpr int kSlotOutputDir = 15;
constexpr int kSlotCreatedDir = 16;

}  // namespace qorv
