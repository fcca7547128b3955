/*
 * Builds installer files. ScriptBuilder gathers strings, labels, instructions, sections, languages
 * and data blocks, and HeaderBlock turns them into one little-endian block; labels are resolved
 * only there, so Bind may come after the Emit that names the label. BuildInstaller copies a stub,
 * rewrites its manifest execution level, pads it, and appends the payload header, the block, the
 * data blocks, an optional CRC-32 and any trailing bytes. It writes the PE checksum last. Override
 * and delta options let a caller write counts, lengths and checksums that disagree with the
 * content, which produces damaged files on purpose. The remaining helpers read and write files and
 * read or patch the manifest level.
 */
#include "payload/builder.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qorv::build {
namespace {

// These sizes match what HeaderBlock writes. The fixed header is three 32-bit fields, 15 zero
// bytes, the option byte and five more 32-bit fields, 48 bytes in all. A section is 8+4+12 bytes.
// An instruction is an opcode plus six parameters, 28 bytes. A language is 18 slots of 4 bytes
// plus a 16-bit id and 2 pad bytes, 76 bytes.
constexpr size_t kFixedHeaderSize = 48;
constexpr size_t kSectionSize = 24;
constexpr size_t kInstructionSize = 28;
constexpr size_t kLanguageTableSize = 76;
constexpr int kLanguageSlots = 18;
// The payload header is flags, signature, the 12 magic bytes and two lengths: 4+4+12+4+4 = 28.
constexpr size_t kPayloadHeaderSize = 28;
constexpr size_t kChecksumSize = 4;
constexpr size_t kUncoveredPrefix = 512;  // the checksum never covers the first piece
constexpr uint32_t kSignature = 0xDEADBEEFu;
constexpr char kMagic[] = "VarnwickInst";  // 12 bytes, written without the NUL

// Lowest byte first: PutU32(out, 0x01020304) appends 04 03 02 01.
void PutU32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutI32(Bytes& out, int32_t v) { PutU32(out, static_cast<uint32_t>(v)); }
void PutU16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutZeros(Bytes& out, size_t n) { out.insert(out.end(), n, 0); }

// The manifest's level, as the stub ships it: the longest of the three, so
// every other level fits in its place with padding.
constexpr char kLevelAttribute[] = "level=\"";
// This is 28 characters: 7 for the attribute name, 20 for the level and 1 for the closing quote.
constexpr char kShippedLevel[] = "level=\"requireAdministrator\"";
// The attribute follows the element's name within this many bytes.
constexpr std::ptrdiff_t kLevelWindow = 64;
// From the PE signature: the signature, the file header (20 bytes), then
// the checksum at offset 64 of the optional header.
constexpr size_t kPeChecksumAt = 4 + 20 + 64;

// The caller must ensure at + 3 is inside b.
uint32_t GetU32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Where the requestedExecutionLevel's level attribute starts; npos when
// there is not exactly one.
size_t FindLevel(const Bytes& file) {
  // The whole file is searched as bytes. A second copy of the element anywhere after the first
  // makes the level ambiguous, so npos is returned.
  static const std::string element = "<requestedExecutionLevel ";
  auto it = std::search(file.begin(), file.end(), element.begin(), element.end());
  if (it == file.end()) return std::string::npos;
  if (std::search(it + 1, file.end(), element.begin(), element.end()) != file.end()) {
    return std::string::npos;
  }
  const std::string attr = kLevelAttribute;
  // The window is clamped to the file's end so the search never runs past it.
  const auto limit = file.end() - it > kLevelWindow ? it + kLevelWindow : file.end();
  auto at = std::search(it, limit, attr.begin(), attr.end());
  return at == limit ? std::string::npos : static_cast<size_t>(at - file.begin());
}

// A level's attribute as it stands in the stub: padded with spaces to the
// shipped one's width (spaces before "/>" are XML's own).
std::string PaddedLevel(const char* levelText) {
  std::string text = std::string(kLevelAttribute) + levelText + "\"";
  // This pads to 28 characters: "level=\"asInvoker\"" has 17, so 11 spaces follow. A longer text
  // would be cut, but the three known levels all fit.
  text.resize(sizeof(kShippedLevel) - 1, ' ');
  return text;
}

// INT32_MIN means no override. Any other value is written as given, even when it contradicts the
// real count.
int32_t Pick(int32_t override, size_t actual) {
  return override != INT32_MIN ? override : static_cast<int32_t>(actual);
}

}  // namespace

// Texts are interned. Equal texts share the first offset, and an offset is the byte position in
// strings_ with a NUL after each text. For example, Str("a") gives 0, Str("bc") gives 2, and
// Str("a") again gives 0.
int32_t ScriptBuilder::Str(const std::string& text) {
  if (text.find('\0') != std::string::npos) {
    throw std::invalid_argument("a script string cannot hold a NUL byte");
  }
  auto it = stringOffsets_.find(text);
  if (it != stringOffsets_.end()) return it->second;
  int32_t offset = static_cast<int32_t>(strings_.size());
  strings_ += text;
  strings_ += '\0';
  stringOffsets_.emplace(text, offset);
  return offset;
}

// Always appends a fresh copy at a new offset. emplace leaves an existing entry alone, so a later
// Str of the same text still returns the earlier offset.
int32_t ScriptBuilder::AppendString(const std::string& text) {
  if (text.find('\0') != std::string::npos) {
    throw std::invalid_argument("a script string cannot hold a NUL byte");
  }
  int32_t offset = static_cast<int32_t>(strings_.size());
  strings_ += text;
  strings_ += '\0';
  stringOffsets_.emplace(text, offset);  // keeps an earlier copy
  return offset;
}

// A new label is unbound (-1), and its id is its index in labels_.
int ScriptBuilder::NewLabel() {
  labels_.push_back(-1);
  return static_cast<int>(labels_.size()) - 1;
}

void ScriptBuilder::Bind(int labelId) {
  if (labelId < 0 || static_cast<size_t>(labelId) >= labels_.size()) {
    throw std::out_of_range("unknown label");
  }
  if (labels_[labelId] != -1) throw std::logic_error("label bound twice");
  labels_[labelId] = Here();
}

// Arguments are stored as given, labels unresolved. The returned value is the new instruction's
// index.
int ScriptBuilder::Emit(int32_t opcode, Arg p0, Arg p1, Arg p2, Arg p3, Arg p4, Arg p5) {
  instructions_.push_back(Pending{opcode, {p0, p1, p2, p3, p4, p5}});
  return static_cast<int>(instructions_.size()) - 1;
}

void ScriptBuilder::AddSection(int32_t firstInstruction) { sections_.push_back(Arg(firstInstruction)); }

void ScriptBuilder::AddSectionAt(int labelId) { sections_.push_back(Arg::To(labelId)); }

// Each slot's text is interned here so that HeaderBlock's stringOffsets_.at finds it. A bad slot
// throws before the language is stored, but texts of slots checked before it stay in the string
// area.
void ScriptBuilder::AddLanguage(const Language& language) {
  for (const auto& [slot, text] : language.slots) {
    if (slot < 0 || slot >= kLanguageSlots) throw std::out_of_range("language slot");
    Str(text);
  }
  languages_.push_back(language);
}

// Stores a 32-bit length and then the bytes, and returns the offset of the length. AddRawData
// below writes no length.
int32_t ScriptBuilder::AddDataBlock(const Bytes& data) {
  int32_t offset = static_cast<int32_t>(dataBlocks_.size());
  PutI32(dataBlocks_, static_cast<int32_t>(data.size()));
  dataBlocks_.insert(dataBlocks_.end(), data.begin(), data.end());
  return offset;
}

int32_t ScriptBuilder::AddRawData(const Bytes& data) {
  int32_t offset = static_cast<int32_t>(dataBlocks_.size());
  dataBlocks_.insert(dataBlocks_.end(), data.begin(), data.end());
  return offset;
}

Bytes ScriptBuilder::HeaderBlock() const {
  // An unknown or unbound label throws, so no block is produced with a dangling reference.
  auto labelIndex = [this](int labelId) -> int32_t {
    if (labelId < 0 || static_cast<size_t>(labelId) >= labels_.size()) {
      throw std::out_of_range("unknown label");
    }
    if (labels_[labelId] < 0) throw std::logic_error("label never bound");
    return labels_[labelId];
  };

  Bytes out;
  PutI32(out, Pick(languageCountOverride, languages_.size()));
  PutI32(out, Pick(instructionCountOverride, instructions_.size()));
  // The language tables follow the string area directly, so their offset is the string area's
  // size.
  PutI32(out, Pick(languageTablesOffsetOverride, strings_.size()));
  PutZeros(out, 15);
  out.push_back(optionByte);
  PutI32(out, dirKeyRoot);
  PutI32(out, dirKeyName);
  PutI32(out, dirValueName);
  PutI32(out, defaultDir);
  PutI32(out, Pick(sectionCountOverride, sections_.size()));

  for (const Arg& s : sections_) {
    PutZeros(out, 8);
    // A section names its first instruction by plain index.
    PutI32(out, s.label >= 0 ? labelIndex(s.label) : s.value);
    PutZeros(out, 12);
  }
  // For example, a label bound to instruction 3 is written as 4.
  for (const Pending& ins : instructions_) {
    PutI32(out, ins.opcode);
    // A parameter naming a label holds a next-value: the index plus one.
    for (const Arg& a : ins.args) PutI32(out, a.label >= 0 ? labelIndex(a.label) + 1 : a.value);
  }
  out.insert(out.end(), strings_.begin(), strings_.end());
  // Each slot is a raw value if one is set, else -1 for an empty slot, else the interned text's
  // offset.
  for (const Language& lang : languages_) {
    for (int slot = 0; slot < kLanguageSlots; ++slot) {
      auto raw = lang.rawSlots.find(slot);
      auto it = lang.slots.find(slot);
      PutI32(out, raw != lang.rawSlots.end() ? raw->second
                  : it == lang.slots.end()   ? -1
                                             : stringOffsets_.at(it->second));
    }
    PutU16(out, lang.id);
    PutZeros(out, 2);
  }
  return out;
}

Bytes ScriptBuilder::DataBlocks() const { return dataBlocks_; }

// This is the reflected CRC-32 with a table built once on first use. Inverting on entry and exit
// lets a previous result be passed as crc to continue over the next bytes.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

const char* ExecutionLevelText(ExecutionLevel level) {
  switch (level) {
    case ExecutionLevel::Admin: return "requireAdministrator";
    case ExecutionLevel::User: return "asInvoker";
    case ExecutionLevel::Highest: return "highestAvailable";
  }
  // Reached only for a value outside the three enumerators.
  throw std::invalid_argument("unknown execution level");
}

namespace {

// Where the level attribute starts and which known level it holds; false
// when there is not exactly one or its text is none this builder writes.
bool FindExecutionLevel(const Bytes& file, size_t* at, ExecutionLevel* level) {
  *at = FindLevel(file);
  if (*at == std::string::npos) return false;
  for (ExecutionLevel l : {ExecutionLevel::Admin, ExecutionLevel::User, ExecutionLevel::Highest}) {
    const std::string text = PaddedLevel(ExecutionLevelText(l));
    // The bounds test keeps the comparison inside the file when the attribute sits near its end.
    if (*at + text.size() <= file.size() && std::equal(text.begin(), text.end(), file.begin() + *at)) {
      *level = l;
      return true;
    }
  }
  return false;
}

}  // namespace

bool SetExecutionLevel(Bytes& file, ExecutionLevel level) {
  // Only a level this builder knows is replaced: the room is exactly the
  // shipped text's length, whatever level it holds now.
  size_t at;
  ExecutionLevel old;
  // On false the file is left unchanged.
  if (!FindExecutionLevel(file, &at, &old)) return false;
  const std::string text = PaddedLevel(ExecutionLevelText(level));
  std::copy(text.begin(), text.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

bool ReadExecutionLevel(const Bytes& file, ExecutionLevel* level) {
  size_t at;
  return FindExecutionLevel(file, &at, level);
}

bool IsPeImage(const Bytes& file) {
  if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') return false;
  uint32_t pe = GetU32(file, 0x3C);
  // pe <= size is checked first, so size - pe cannot wrap. The room required reaches the end of
  // the checksum field.
  return pe <= file.size() && file.size() - pe >= kPeChecksumAt + 4 && file[pe] == 'P' &&
         file[pe + 1] == 'E' && file[pe + 2] == 0 && file[pe + 3] == 0;
}

size_t PeChecksumOffset(const Bytes& file) {
  if (!IsPeImage(file)) throw std::invalid_argument("not a PE image");
  return GetU32(file, 0x3C) + kPeChecksumAt;
}

uint32_t PeChecksum(const Bytes& file) {
  const size_t field = PeChecksumOffset(file);
  uint64_t sum = 0;
  // Sums 16-bit little-endian words, skipping the 4-byte checksum field, and folds the carry back
  // in after each word. The file length is then added.
  for (size_t i = 0; i < file.size(); i += 2) {
    if (i >= field && i < field + 4) continue;
    // The last byte of an odd-length file is paired with a zero.
    uint32_t word = file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0);
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + file.size());
}

void WritePeChecksum(Bytes& file) {
  const size_t field = PeChecksumOffset(file);
  const uint32_t sum = PeChecksum(file);
  for (int i = 0; i < 4; ++i) file[field + i] = static_cast<uint8_t>(sum >> (8 * i));
}

Bytes BuildInstaller(const Bytes& stub, const ScriptBuilder& script,
                     const InstallerOptions& options) {
  Bytes file = stub;
  // Decided on the untouched stub, before any padding or payload is added.
  const bool pe = IsPeImage(file);
  // The level is part of the stub's bytes, which the checksum covers from
  // byte 512 on: it is written first.
  if (!SetExecutionLevel(file, options.executionLevel)) {
    // Without a level to rewrite, a PE stub is an error. Any other stub is accepted only with the
    // Admin level, which is the one shipped.
    if (pe) throw std::invalid_argument("the stub has no manifest execution level to set");
    if (options.executionLevel != ExecutionLevel::Admin) {
      throw std::invalid_argument("a stand-in stub has no manifest to take an execution level");
    }
  }
  if (options.stubAlignment > 1) {
    // For example, with size 1000 and alignment 512, rest is 488 and 24 zeros bring the size to
    // 1024.
    size_t rest = file.size() % options.stubAlignment;
    if (rest != 0) PutZeros(file, options.stubAlignment - rest);
  }
  PutZeros(file, options.headerShift);

  const Bytes block = script.HeaderBlock();
  const Bytes data = script.DataBlocks();
  const bool withChecksum = (options.flags & 1) != 0;
  // Counts the payload header, the 4-byte stored block length, the block, the data and the
  // checksum. The stub, its padding and trailing bytes are not counted.
  const size_t payloadLength = kPayloadHeaderSize + 4 + block.size() + data.size() +
                               (withChecksum ? kChecksumSize : 0);

  PutU32(file, options.flags);
  PutU32(file, kSignature);
  file.insert(file.end(), kMagic, kMagic + 12);
  // The deltas change only the stored lengths, never the bytes that follow.
  PutI32(file, static_cast<int32_t>(block.size()) + options.headerLengthDelta);
  PutI32(file, static_cast<int32_t>(payloadLength) + options.payloadLengthDelta);

  PutI32(file, static_cast<int32_t>(block.size()) + options.storedBlockLengthDelta);
  file.insert(file.end(), block.begin(), block.end());
  file.insert(file.end(), data.begin(), data.end());

  if (withChecksum) {
    // Covers from byte 512 of the whole file to the end of the data, so a 2048-byte stub has 1536
    // of its bytes covered. The min keeps a shorter file from starting past its end.
    size_t from = std::min(kUncoveredPrefix, file.size());
    uint32_t crc = Crc32(file.data() + from, file.size() - from);
    if (options.corruptChecksum) crc ^= 1;
    PutU32(file, crc);
  }
  // Trailing bytes come after the checksum and are not covered. truncateBy is clamped, so it can
  // empty the file but not underflow.
  file.insert(file.end(), options.trailing.begin(), options.trailing.end());
  file.resize(file.size() - std::min(options.truncateBy, file.size()));
  // Last: the PE checksum covers every byte of the finished file.
  if (pe && IsPeImage(file)) WritePeChecksum(file);
  return file;
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + path);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes FakeStub(size_t size) {
  // Not all zeros, so that a checksum that wrongly covers the stub shows.
  Bytes stub(size);
  // Byte i is i*31+7 modulo 256; for example, byte 2 is 69. The first two bytes are then
  // overwritten with MZ.
  for (size_t i = 0; i < size; ++i) stub[i] = static_cast<uint8_t>(i * 31 + 7);
  if (size > 0) stub[0] = 'M';
  if (size > 1) stub[1] = 'Z';
  return stub;
}

}  // namespace qorv::build
