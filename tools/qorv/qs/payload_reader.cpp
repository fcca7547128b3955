// Reads an installer file the way the runtime does, but keeps going where
// the runtime would stop, so that inspect can show a broken file.
#include <cstring>

#include "payload/payload_check.h"
#include "tools/qorv/qs/qs.h"

namespace qorv::qs {
namespace {

// The CRC-32 that ends a payload with kFlagChecksum, and the length word
// that opens every data block (the header block too).
constexpr int64_t kChecksumSize = sizeof(uint32_t);
constexpr size_t kLengthSize = sizeof(int32_t);

uint32_t U32(const build::Bytes& b, size_t at) { return static_cast<uint32_t>(LoadI32(b.data() + at)); }

// The signature and magic as the runtime compares them; flags and length
// are left to the caller, which says why it refuses a header.
bool SignatureAt(const build::Bytes& f, size_t at, PayloadHeader* h) {
  // The check stops near the end of the file, so the memcpy never reads past it.
  if (at + sizeof(PayloadHeader) > f.size()) return false;
  std::memcpy(h, f.data() + at, sizeof *h);
  // Only the signature and magic are compared here.
  return h->signature == kPayloadSignature && std::memcmp(h->magic, kPayloadMagic, sizeof h->magic) == 0;
}

std::string Hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

// Resets *out, then takes the first header on a kPieceSize step that has known flags and a nonzero
// length. It records every problem it sees and keeps reading where it can. It returns false as
// soon as the layout can no longer be followed. Otherwise it returns true only when no problem was
// recorded.
bool ReadPayload(const build::Bytes& file, Payload* out) {
  Payload& p = *out;
  p = Payload{};
  p.file = file;
  const size_t size = file.size();
  PayloadHeader ph{};
  for (size_t pos = 0; pos < size; pos += kPieceSize) {
    if (!SignatureAt(file, pos, &ph)) continue;
    // Scanning continues after a refused candidate, so a later header can still be taken.
    if (ph.flags & ~kFlagsKnown) {
      p.problems.push_back("the header at " + std::to_string(pos) + " has unknown flag bits " +
                           Hex(ph.flags & ~kFlagsKnown) + ", so it is not taken as a header");
      continue;
    }
    if (CheckPayloadHeader(&ph) == 0) {  // what is left to refuse: the length
      p.problems.push_back("the header at " + std::to_string(pos) + " has payload length 0, so it is not taken");
      continue;
    }
    p.headerOffset = static_cast<int64_t>(pos);
    break;
  }
  // A negative offset after the scan means no header was taken.
  if (p.headerOffset < 0) {
    PayloadHeader misplaced;
    // This byte-by-byte pass only explains the failure; it reports the first misaligned header and
    // nothing more.
    for (size_t at = 0; at + sizeof(PayloadHeader) <= size; ++at) {
      if (at % kPieceSize != 0 && SignatureAt(file, at, &misplaced)) {
        p.problems.push_back("a payload header lies at " + std::to_string(at) +
                             ", which is not a multiple of 512: it is never found");
        break;
      }
    }
    p.problems.push_back("no payload header at any 512-byte boundary");
    return false;
  }
  const size_t h = static_cast<size_t>(p.headerOffset);
  p.flags = ph.flags;
  p.headerLength = ph.headerLength;
  p.payloadLength = ph.payloadLength;
  p.checksumPresent = (p.flags & kFlagChecksum) != 0;
  // Recorded only; reading goes on.
  if (h == 0) p.problems.push_back("the payload header is at offset 0: the program must come first");

  const int64_t remaining = static_cast<int64_t>(size) - static_cast<int64_t>(h);
  if (p.payloadLength > remaining) {
    p.problems.push_back("the payload length " + std::to_string(p.payloadLength) + " runs past the end of the file (" +
                         std::to_string(remaining) + " bytes from the header)");
  }
  const int64_t end = static_cast<int64_t>(h) + p.payloadLength;
  if (p.checksumPresent) {
    // The checksum is the last four bytes of the payload. The CRC covers the bytes from kPieceSize
    // up to the checksum, and min gives an empty range when the checksum lies earlier.
    p.checksumOffset = end - kChecksumSize;
    if (p.payloadLength >= kChecksumSize && end <= static_cast<int64_t>(size)) {
      p.storedChecksum = U32(file, static_cast<size_t>(p.checksumOffset));
      size_t from = std::min<size_t>(kPieceSize, static_cast<size_t>(p.checksumOffset));
      p.computedChecksum = build::Crc32(file.data() + from, static_cast<size_t>(p.checksumOffset) - from);
      if (p.storedChecksum != p.computedChecksum) {
        p.problems.push_back("the stored checksum " + Hex(p.storedChecksum) + " differs from the computed " +
                             Hex(p.computedChecksum));
      }
    } else {
      p.problems.push_back("the checksum lies outside the file");
    }
  }
  // The payload end, but never before the end of the payload header.
  p.trailingOffset = std::max<int64_t>(end, static_cast<int64_t>(h + sizeof(PayloadHeader)));

  // The header block, as the loader reads it.
  constexpr size_t kFixedPart = sizeof(ScriptHeader);
  // Returns false here, since a problem was just added; headerDecoded stays unset.
  if (p.headerLength < static_cast<int32_t>(kFixedPart)) {
    p.problems.push_back("the header length " + std::to_string(p.headerLength) + " is shorter than the " +
                         std::to_string(kFixedPart) + "-byte fixed part");
    return p.problems.empty();
  }
  // The header block begins after the PayloadHeader and its own length word.
  const size_t blockStart = h + sizeof(PayloadHeader) + kLengthSize;
  if (blockStart > size) {
    p.problems.push_back("the file ends inside the payload header");
    return false;
  }
  p.storedBlockLength = LoadI32(file.data() + h + sizeof(PayloadHeader));
  const size_t want = static_cast<size_t>(p.headerLength);
  // A negative stored length counts as 0. got is also limited to the header length and to what the
  // file still holds.
  size_t got = std::min<size_t>(p.storedBlockLength < 0 ? 0 : static_cast<size_t>(p.storedBlockLength), want);
  got = std::min(got, size - blockStart);
  if (got != want) {
    p.problems.push_back("the header block holds " + std::to_string(got) + " of the " + std::to_string(want) +
                         " bytes the header length asks for");
  }
  p.block.assign(file.begin() + static_cast<long>(blockStart), file.begin() + static_cast<long>(blockStart + got));
  // Zero padding up to headerLength keeps the reads below inside the block. dataBase follows
  // headerLength, not the stored block length.
  p.block.resize(want, 0);
  p.dataBase = static_cast<int64_t>(blockStart + want);

  const build::Bytes& b = p.block;
  ScriptHeader sh;
  std::memcpy(&sh, b.data(), sizeof sh);
  p.languageCount = sh.languageTableCount;
  p.instructionCount = sh.instructionCount;
  p.languageTablesOffset = sh.languageTablesOffset;
  std::memcpy(p.notRead, sh.notRead, sizeof p.notRead);
  p.optionByte = sh.optionByte;
  p.dirKeyRoot = sh.dirKeyRoot;
  p.dirKeyName = sh.dirKeyName;
  p.dirValueName = sh.dirValueName;
  p.defaultDir = sh.defaultDir;
  p.sectionCount = sh.sectionCount;

  constexpr int64_t kSectionSize = sizeof(SectionRecord), kInstructionSize = sizeof(Instruction);
  // room starts as the bytes after the fixed part; sections, then instructions, then the string
  // area share it in that order.
  int64_t room = static_cast<int64_t>(want - kFixedPart);
  bool fits = true;
  // The product is computed in int64, so a large count cannot overflow before the comparison.
  if (p.sectionCount < 0 || p.sectionCount * kSectionSize > room) {
    p.problems.push_back("the section count " + std::to_string(p.sectionCount) + " does not fit the header block");
    fits = false;
  } else {
    room -= p.sectionCount * kSectionSize;
  }
  // Tested only when the sections fit, because room is reduced only in that case.
  if (fits && (p.instructionCount < 0 || p.instructionCount * kInstructionSize > room)) {
    p.problems.push_back("the instruction count " + std::to_string(p.instructionCount) +
                         " does not fit the header block");
    fits = false;
  }
  if (!fits) return false;
  room -= p.instructionCount * kInstructionSize;
  size_t at = kFixedPart;
  for (int32_t i = 0; i < p.sectionCount; ++i, at += sizeof(SectionRecord)) {
    SectionRecord r;
    std::memcpy(&r, b.data() + at, sizeof r);
    Payload::Section s;
    s.firstInstruction = r.firstInstruction;
    // The two unread pieces of a record are joined into one array.
    std::memcpy(s.notRead, r.notRead0, sizeof r.notRead0);
    std::memcpy(s.notRead + sizeof r.notRead0, r.notRead1, sizeof r.notRead1);
    p.sections.push_back(s);
  }
  for (int32_t i = 0; i < p.instructionCount; ++i, at += sizeof(Instruction)) {
    Payload::Instr ins;
    std::memcpy(&ins, b.data() + at, sizeof ins);
    p.instructions.push_back(ins);
  }
  // Measured from the start of the block, not from the start of the file.
  p.stringAreaOffset = static_cast<int64_t>(at);
  // The string area is the rest of the block, so it also contains the language tables.
  p.stringArea.assign(reinterpret_cast<const char*>(b.data()) + at, b.size() - at);
  if (p.languageCount < 1) {
    p.problems.push_back("the language count is " + std::to_string(p.languageCount) + "; at least one is needed");
  } else if (p.languageTablesOffset < 0 ||
             p.languageTablesOffset > room ||
             p.languageCount > (room - p.languageTablesOffset) / kLanguageTableSize) {
    p.problems.push_back("the language tables do not fit the string area");
  } else {
    for (int32_t i = 0; i < p.languageCount; ++i) {
      const uint8_t* t = b.data() + at + static_cast<size_t>(p.languageTablesOffset) +
                         static_cast<size_t>(kLanguageTableSize) * static_cast<size_t>(i);
      Payload::Lang l;
      for (int k = 0; k < kLanguageSlotCount; ++k) l.slots[k] = LoadI32(t + sizeof(int32_t) * k);
      std::memcpy(&l.id, t + kLanguageIdOffset, sizeof l.id);
      std::memcpy(&l.notRead, t + kLanguageIdOffset + sizeof l.id, sizeof l.notRead);
      p.languages.push_back(l);
    }
  }
  // Set even when problems such as a checksum mismatch or missing languages were recorded.
  p.headerDecoded = true;
  return p.problems.empty();
}

// The area runs from dataBase to the payload end, or to the checksum when there is one, clipped to
// the file. It is walked as length-prefixed blocks with offsets measured from a.begin. A 12-byte
// area with length words 4 then 0 yields {0,4} and {8,0}, and at ends at 12, so chain is true.
DataArea DataBlocks(const Payload& p) {
  DataArea a;
  int64_t end = p.checksumPresent ? p.checksumOffset : p.headerOffset + p.payloadLength;
  end = std::min<int64_t>(end, static_cast<int64_t>(p.file.size()));
  // An empty or inverted area returns the defaults.
  if (p.dataBase < 0 || end <= p.dataBase) return a;
  a.begin = p.dataBase;
  a.end = end;
  int64_t at = a.begin;
  while (at + static_cast<int64_t>(kLengthSize) <= end) {
    const int32_t len = LoadI32(p.file.data() + at);
    // A negative or overrunning length ends the walk, which leaves chain false.
    if (len < 0 || at + static_cast<int64_t>(kLengthSize) + len > end) break;
    a.blocks.push_back({at - a.begin, len});
    at += static_cast<int64_t>(kLengthSize) + len;
  }
  a.chain = at == end;
  return a;
}

// A negative offset reads as the empty text, and one past the area as none. Otherwise the text
// runs to the next NUL: in "ab\0cd", offset 3 gives "cd".
std::optional<std::string> StringAt(const Payload& p, int32_t offset) {
  if (offset < 0) return std::string();
  if (static_cast<size_t>(offset) >= p.stringArea.size()) return std::nullopt;
  size_t end = p.stringArea.find('\0', static_cast<size_t>(offset));
  if (end == std::string::npos) end = p.stringArea.size();
  return p.stringArea.substr(static_cast<size_t>(offset), end - static_cast<size_t>(offset));
}

}  // namespace qorv::qs
