#include "payload/payload_check.h"

namespace qorv {
namespace {

constexpr uint32_t kChecksumSize = 4;

// In .bss: its size costs no file bytes. Aligned for the widest CRC loads;
// every piece, at a multiple of 512 inside it, is aligned too.
alignas(64) uint8_t g_scanBlock[kScanBlockSize];

// Both targets are little-endian, so a word load is four bytes in file order.
inline uint32_t LoadU32(const void* p) {
  uint32_t v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

int32_t CheckPayloadHeader(const void* bytes) {
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  if ((LoadU32(b) & ~kFlagsKnown) != 0 || LoadU32(b + 4) != kPayloadSignature) return 0;
  for (int i = 0; i < 3; ++i) {
    if (LoadU32(b + 8 + 4 * i) != LoadU32(kPayloadMagic + 4 * i)) return 0;
  }
  return static_cast<int32_t>(LoadU32(b + 24));
}

// Reads the file in large blocks but examines it in 512-byte pieces, so the
// header is recognised only at piece starts and the checksum covers exactly
// the bytes a piece-by-piece scan would: from 512 up to the stored checksum.
bool LocatePayload(plat::FileHandle file, bool noCrcOption) {
  const uint32_t size = plat::FileSize(file);
  int32_t remaining = static_cast<int32_t>(size);  // INVALID_FILE_SIZE: nothing to scan
  uint32_t pos = 0;
  uint32_t headerAt = 0;  // 0 also while a header at offset 0 is ignored
  uint32_t crc = 0;
  bool check = false;
  uint32_t have = 0;  // bytes in the block
  uint32_t at = 0;    // where the next piece starts in it

  while (remaining > 0) {
    if (at == have) {
      // Once a checksum is expected the block reaches over it too, so the
      // last block normally holds it and it needs no read of its own.
      uint32_t want = static_cast<uint32_t>(remaining) + (check ? kChecksumSize : 0);
      if (want > kScanBlockSize) want = kScanBlockSize;
      // A read that delivers nothing while bytes are still expected means
      // the file ended early; waiting for more would never end.
      if (!plat::ReadFile(file, g_scanBlock, want, &have) || have == 0) return false;
      at = 0;
    }
    const uint8_t* piece = g_scanBlock + at;
    uint32_t n = have - at;
    if (n > static_cast<uint32_t>(remaining)) n = static_cast<uint32_t>(remaining);
    if (headerAt == 0) {
      if (n > kPieceSize) n = kPieceSize;
      // A piece too short to hold a header is not one.
      int32_t len = n >= sizeof(PayloadHeader) ? CheckPayloadHeader(piece) : 0;
      if (len != 0) {
        headerAt = pos;
        if (len > remaining) return false;
        uint32_t flags = LoadU32(piece);
        if ((noCrcOption && (flags & kFlagForceChecksum) == 0) ||
            (flags & kFlagChecksum) == 0) {
          break;
        }
        check = true;
        remaining = static_cast<int32_t>(static_cast<uint32_t>(len) - kChecksumSize);
        if (n > static_cast<uint32_t>(remaining)) n = static_cast<uint32_t>(remaining);
      }
    }
    // Only the first piece has remaining == size: it is never covered.
    if (remaining < static_cast<int32_t>(size)) crc = Crc32Update(crc, piece, n);
    at += n;
    pos += n;
    remaining = static_cast<int32_t>(static_cast<uint32_t>(remaining) - n);
  }

  if (headerAt == 0) return false;
  if (check) {
    // The block holds the file from pos - at: the checksum's bytes are the
    // ones a read at pos would deliver.
    uint32_t stored = 0;
    if (have - at >= kChecksumSize) {
      stored = LoadU32(g_scanBlock + at);
    } else {
      uint32_t got = 0;
      plat::SetFilePos(file, static_cast<int32_t>(pos), plat::kSeekBegin);
      if (!plat::ReadFile(file, &stored, kChecksumSize, &got) || got != kChecksumSize) return false;
    }
    if (stored != crc) return false;
  }
  plat::SetFilePos(file, static_cast<int32_t>(headerAt), plat::kSeekBegin);
  return true;
}

}  // namespace qorv
