// Writes installer files in the exact payload format: the stub, padding to a
// 512-byte boundary, the PayloadHeader, the header block, data blocks and
// the CRC-32. Also writes deliberately broken files for tests.
// Host only; uses the standard library.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qorv::build {

using Bytes = std::vector<uint8_t>;

// An instruction parameter: a raw value, or the target of a label (stored
// as the label's instruction index + 1, the next-value encoding).
struct Arg {
  int32_t value = 0;
  int label = -1;
  Arg() = default;
  Arg(int32_t v) : value(v) {}  // NOLINT: raw values read naturally
  static Arg To(int labelId) { Arg a; a.label = labelId; return a; }
};

struct Language {
  uint16_t id = 1033;
  // Texts for slots 0 to 17; a slot not given gets offset -1 (empty).
  std::map<int, std::string> slots;
  // Slots given as a string offset as it is (wins over `slots`).
  std::map<int, int32_t> rawSlots;
};

class ScriptBuilder {
 public:
  // Adds a NUL-terminated string (bytes 220-255 are codes) and returns its
  // offset in the string area. Equal strings share one offset.
  int32_t Str(const std::string& text);
  // Appends a string even when an equal one is stored already (for string
  // areas laid out by others); later Str calls share the first copy.
  int32_t AppendString(const std::string& text);

  // Labels name instruction indices for jump targets.
  int NewLabel();
  void Bind(int labelId);  // the label names the next instruction emitted
  int Here() const { return static_cast<int>(instructions_.size()); }

  // Appends an instruction; returns its index.
  int Emit(int32_t opcode, Arg p0 = 0, Arg p1 = 0, Arg p2 = 0, Arg p3 = 0, Arg p4 = 0,
           Arg p5 = 0);

  // A section starting at an instruction index (or -1 for no code) / label.
  void AddSection(int32_t firstInstruction);
  void AddSectionAt(int labelId);

  void AddLanguage(const Language& language);

  // A data block after the header block; returns its offset from DataBase.
  int32_t AddDataBlock(const Bytes& data);
  // Bytes placed in the data area as they are, without a length in front.
  int32_t AddRawData(const Bytes& data);

  // Header fields.
  uint8_t optionByte = 0;
  int32_t dirKeyRoot = 0;
  int32_t dirKeyName = -1;  // string offsets (use Str)
  int32_t dirValueName = -1;
  int32_t defaultDir = -1;
  // Overrides for building headers that lie about their counts.
  int32_t instructionCountOverride = INT32_MIN;
  int32_t sectionCountOverride = INT32_MIN;
  int32_t languageCountOverride = INT32_MIN;
  int32_t languageTablesOffsetOverride = INT32_MIN;

  // The header block (ScriptHeader, sections, instructions, string area
  // with the language tables at its end).
  Bytes HeaderBlock() const;
  // The data blocks as they follow the header block, length-prefixed.
  Bytes DataBlocks() const;

 private:
  struct Pending {
    int32_t opcode;
    std::array<Arg, 6> args;
  };
  std::vector<Pending> instructions_;
  std::vector<Arg> sections_;
  std::vector<int> labels_;  // label id -> instruction index (-1 unbound)
  std::vector<Language> languages_;
  std::string strings_;
  std::map<std::string, int32_t> stringOffsets_;
  Bytes dataBlocks_;
};

// The execution level the installer's manifest asks Windows for.
enum class ExecutionLevel {
  Admin,    // requireAdministrator: the usual installer, writing under
            // HKEY_LOCAL_MACHINE and the program files folder
  User,     // asInvoker: a per-user installer
  Highest,  // highestAvailable: elevated when the user is an administrator
};

// How the file is put together, and the ways to break it.
struct InstallerOptions {
  ExecutionLevel executionLevel = ExecutionLevel::Admin;
  uint32_t flags = 1;                 // bit 0: checksum present and checked
  size_t stubAlignment = 512;         // the payload starts at a multiple of this
  size_t headerShift = 0;             // extra bytes before the header (off boundary)
  bool corruptChecksum = false;       // stored CRC off by one bit
  int32_t headerLengthDelta = 0;      // PayloadHeader header length vs the block
  int32_t storedBlockLengthDelta = 0; // the header block's own length prefix
  int32_t payloadLengthDelta = 0;     // PayloadHeader payload length
  size_t truncateBy = 0;              // bytes cut off the end of the file
  Bytes trailing;                     // bytes appended after the checksum
};

// The complete installer file. A real stub (a PE image) gets the execution
// level written into its manifest before the payload's checksum is
// computed, and the PE checksum of the finished file; a stand-in stub
// (FakeStub) gets neither, and asking it for a level other than Admin throws.
Bytes BuildInstaller(const Bytes& stub, const ScriptBuilder& script,
                     const InstallerOptions& options = {});

// The level as the manifest spells it: requireAdministrator, asInvoker,
// highestAvailable.
const char* ExecutionLevelText(ExecutionLevel level);
// Rewrites the requestedExecutionLevel of a stub's manifest in place,
// padded with spaces so that no byte of the stub moves. Returns false when
// the file holds no such level (exactly one is required).
bool SetExecutionLevel(Bytes& file, ExecutionLevel level);
// The level a stub's or installer's manifest asks for, if it has one.
bool ReadExecutionLevel(const Bytes& file, ExecutionLevel* level);

// Whether the file starts with a PE image's headers (MZ, then PE\0\0).
bool IsPeImage(const Bytes& file);
// The PE checksum: the file's 16-bit words summed with end-around carry,
// the checksum field counted as zero, plus the file's length. The field
// lies in the first 512 bytes, which the payload's CRC-32 does not cover.
uint32_t PeChecksum(const Bytes& file);
// Offset of the checksum field of a PE image.
size_t PeChecksumOffset(const Bytes& file);
void WritePeChecksum(Bytes& file);

// zlib's CRC-32, continued from crc; a plain byte-at-a-time version kept
// apart from the runtime's so that each checks the other.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);

// A stand-in program of `size` bytes for host tests (starts with "MZ").
Bytes FakeStub(size_t size = 1024);

}  // namespace qorv::build
