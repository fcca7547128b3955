// Reads an installer file the way the runtime does, but keeps going where
// the runtime would stop, so that inspect can show a broken file.
#include <cstring>

#include "tools/qorv/qs/qs.h"

namespace qorv::qs {
namespace {

constexpr size_t kPiece = 512;
constexpr size_t kPayloadHeaderSize = 28;
constexpr char kMagic[] = "VarnwickInst";

uint32_t U32(const build::Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
int32_t I32(const build::Bytes& b, size_t at) { return static_cast<int32_t>(U32(b, at)); }

bool SignatureAt(const build::Bytes& f, size_t at) {
  return at + kPayloadHeaderSize <= f.size() && U32(f, at + 4) == 0xDEADBEEFu &&
         std::memcmp(f.data() + at + 8, kMagic, 12) == 0;
}

std::string Hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

bool ReadPayload(const build::Bytes& file, Payload* out) {
  Payload& p = *out;
  p = Payload{};
  p.file = file;
  const size_t size = file.size();
  for (size_t pos = 0; pos < size; pos += kPiece) {
    if (!SignatureAt(file, pos)) continue;
    uint32_t flags = U32(file, pos);
    if (flags & ~0xFu) {
      p.problems.push_back("the header at " + std::to_string(pos) + " has unknown flag bits " +
                           Hex(flags & ~0xFu) + ", so it is not taken as a header");
      continue;
    }
    if (I32(file, pos + 24) == 0) {
      p.problems.push_back("the header at " + std::to_string(pos) + " has payload length 0, so it is not taken");
      continue;
    }
    p.headerOffset = static_cast<int64_t>(pos);
    break;
  }
  if (p.headerOffset < 0) {
    for (size_t at = 0; at + kPayloadHeaderSize <= size; ++at) {
      if (at % kPiece != 0 && SignatureAt(file, at)) {
        p.problems.push_back("a payload header lies at " + std::to_string(at) +
                             ", which is not a multiple of 512: it is never found");
        break;
      }
    }
    p.problems.push_back("no payload header at any 512-byte boundary");
    return false;
  }
  const size_t h = static_cast<size_t>(p.headerOffset);
  p.flags = U32(file, h);
  p.headerLength = I32(file, h + 20);
  p.payloadLength = I32(file, h + 24);
  p.checksumPresent = (p.flags & 1) != 0;
  if (h == 0) p.problems.push_back("the payload header is at offset 0: the program must come first");

  const int64_t remaining = static_cast<int64_t>(size) - static_cast<int64_t>(h);
  if (p.payloadLength > remaining) {
    p.problems.push_back("the payload length " + std::to_string(p.payloadLength) + " runs past the end of the file (" +
                         std::to_string(remaining) + " bytes from the header)");
  }
  const int64_t end = static_cast<int64_t>(h) + p.payloadLength;
  if (p.checksumPresent) {
    p.checksumOffset = end - 4;
    if (p.payloadLength >= 4 && end <= static_cast<int64_t>(size)) {
      p.storedChecksum = U32(file, static_cast<size_t>(p.checksumOffset));
      size_t from = std::min(kPiece, static_cast<size_t>(p.checksumOffset));
      p.computedChecksum = build::Crc32(file.data() + from, static_cast<size_t>(p.checksumOffset) - from);
      if (p.storedChecksum != p.computedChecksum) {
        p.problems.push_back("the stored checksum " + Hex(p.storedChecksum) + " differs from the computed " +
                             Hex(p.computedChecksum));
      }
    } else {
      p.problems.push_back("the checksum lies outside the file");
    }
  }
  p.trailingOffset = std::max<int64_t>(end, static_cast<int64_t>(h) + static_cast<int64_t>(kPayloadHeaderSize));

  // The header block, as the loader reads it.
  if (p.headerLength < 48) {
    p.problems.push_back("the header length " + std::to_string(p.headerLength) +
                         " is shorter than the 48-byte fixed part");
    return p.problems.empty();
  }
  if (h + 32 > size) {
    p.problems.push_back("the file ends inside the payload header");
    return false;
  }
  p.storedBlockLength = I32(file, h + 28);
  const size_t blockStart = h + 32;
  const size_t want = static_cast<size_t>(p.headerLength);
  size_t got = std::min<size_t>(p.storedBlockLength < 0 ? 0 : static_cast<size_t>(p.storedBlockLength), want);
  got = std::min(got, size - blockStart);
  if (got != want) {
    p.problems.push_back("the header block holds " + std::to_string(got) + " of the " + std::to_string(want) +
                         " bytes the header length asks for");
  }
  p.block.assign(file.begin() + static_cast<long>(blockStart), file.begin() + static_cast<long>(blockStart + got));
  p.block.resize(want, 0);
  p.dataBase = static_cast<int64_t>(blockStart + want);

  const build::Bytes& b = p.block;
  p.languageCount = I32(b, 0);
  p.instructionCount = I32(b, 4);
  p.languageTablesOffset = I32(b, 8);
  std::memcpy(p.notRead, b.data() + 12, 15);
  p.optionByte = b[27];
  p.dirKeyRoot = I32(b, 28);
  p.dirKeyName = I32(b, 32);
  p.dirValueName = I32(b, 36);
  p.defaultDir = I32(b, 40);
  p.sectionCount = I32(b, 44);

  int64_t room = static_cast<int64_t>(want) - 48;
  bool fits = true;
  if (p.sectionCount < 0 || static_cast<int64_t>(p.sectionCount) * 24 > room) {
    p.problems.push_back("the section count " + std::to_string(p.sectionCount) + " does not fit the header block");
    fits = false;
  } else {
    room -= static_cast<int64_t>(p.sectionCount) * 24;
  }
  if (fits && (p.instructionCount < 0 || static_cast<int64_t>(p.instructionCount) * 28 > room)) {
    p.problems.push_back("the instruction count " + std::to_string(p.instructionCount) +
                         " does not fit the header block");
    fits = false;
  }
  if (!fits) return false;
  room -= static_cast<int64_t>(p.instructionCount) * 28;
  size_t at = 48;
  for (int32_t i = 0; i < p.sectionCount; ++i, at += 24) {
    Payload::Section s;
    s.firstInstruction = I32(b, at + 8);
    std::memcpy(s.notRead, b.data() + at, 8);
    std::memcpy(s.notRead + 8, b.data() + at + 12, 12);
    p.sections.push_back(s);
  }
  for (int32_t i = 0; i < p.instructionCount; ++i, at += 28) {
    Payload::Instr ins;
    ins.opcode = I32(b, at);
    for (int k = 0; k < 6; ++k) ins.p[k] = I32(b, at + 4 + 4 * k);
    p.instructions.push_back(ins);
  }
  p.stringAreaOffset = static_cast<int64_t>(at);
  p.stringArea.assign(reinterpret_cast<const char*>(b.data()) + at, b.size() - at);
  if (p.languageCount < 1) {
    p.problems.push_back("the language count is " + std::to_string(p.languageCount) + "; at least one is needed");
  } else if (p.languageTablesOffset < 0 ||
             p.languageTablesOffset > room ||
             p.languageCount > (room - p.languageTablesOffset) / 76) {
    p.problems.push_back("the language tables do not fit the string area");
  } else {
    for (int32_t i = 0; i < p.languageCount; ++i) {
      size_t t = at + static_cast<size_t>(p.languageTablesOffset) + 76 * static_cast<size_t>(i);
      Payload::Lang l;
      for (int k = 0; k < 18; ++k) l.slots[k] = I32(b, t + 4 * k);
      l.id = static_cast<uint16_t>(b[t + 72] | b[t + 73] << 8);
      l.notRead = static_cast<uint16_t>(b[t + 74] | b[t + 75] << 8);
      p.languages.push_back(l);
    }
  }
  p.headerDecoded = true;
  return p.problems.empty();
}

std::optional<std::string> StringAt(const Payload& p, int32_t offset) {
  if (offset < 0) return std::string();
  if (static_cast<size_t>(offset) >= p.stringArea.size()) return std::nullopt;
  size_t end = p.stringArea.find('\0', static_cast<size_t>(offset));
  if (end == std::string::npos) end = p.stringArea.size();
  return p.stringArea.substr(static_cast<size_t>(offset), end - static_cast<size_t>(offset));
}

}  // namespace qorv::qs
