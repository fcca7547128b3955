/*
 * Scans a file for the payload header in 512-byte pieces, using one static buffer shared by every
 * call. Until a header is found, each piece is tried as one; once found, the remaining count
 * becomes the header's stated length minus 4, and the pieces are folded into a CRC. After the loop
 * the 4 bytes that follow are compared with that CRC when a check is due. On success the file is
 * left positioned at the header.
 */
#include "tests/support/reference_scan.h"

#include <cstring>

#include "payload/payload_check.h"
#include "payload/builder.h"

namespace qorv::testing {

bool ReferenceScan(plat::FileHandle file, uint8_t noCrc, ReferenceCrc crcKind) {
  constexpr uint32_t kPiece = 512;
  static uint8_t piece[kPiece];
  const uint32_t size = plat::FileSize(file);
  int32_t remaining = static_cast<int32_t>(size);
  uint32_t pos = 0;
  uint32_t headerAt = 0;
  uint32_t crc = 0;
  bool check = false;
  while (remaining > 0) {
    uint32_t n = static_cast<uint32_t>(remaining) < kPiece ? static_cast<uint32_t>(remaining) : kPiece;
    uint32_t got = 0;
    if (!plat::ReadFile(file, piece, n, &got) || got == 0) return false;
    n = got;
    if (headerAt == 0) {
      // A piece shorter than 28 bytes is never tried as a header.
      int32_t len = n >= 28 ? CheckPayloadHeader(piece) : 0;
      if (len != 0) {
        headerAt = pos;
        if (len > remaining) return false;
        uint32_t flags;
        std::memcpy(&flags, piece, 4);
        // With flag bit 1 clear, or with noCrc given and bit 8 clear, scanning stops here and no
        // CRC is compared; the result is still true, at the header.
        if ((noCrc != 0 && !(flags & 8)) || !(flags & 1)) break;
        check = true;
        // The length counts from the header's start and includes the 4-byte CRC, so the piece is
        // cut down to the bytes before it.
        remaining = static_cast<int32_t>(static_cast<uint32_t>(len) - 4);
        if (n > static_cast<uint32_t>(remaining)) n = static_cast<uint32_t>(remaining);
      }
    }
    // The first piece is left out of the CRC unless it holds the header; every later piece is
    // folded in, including those read before the header.
    if (remaining < static_cast<int32_t>(size)) {
      crc = crcKind == ReferenceCrc::kRuntime ? Crc32Update(crc, piece, n)
                                              : build::Crc32(piece, n, crc);
    }
    pos += n;
    remaining = static_cast<int32_t>(static_cast<uint32_t>(remaining) - n);
  }
  if (headerAt == 0) return false;
  if (check) {
    uint32_t stored = 0;
    uint32_t got = 0;
    // pos now lies just past the last byte folded in, where the stored CRC is expected.
    plat::SetFilePos(file, static_cast<int32_t>(pos), plat::kSeekBegin);
    if (!plat::ReadFile(file, &stored, 4, &got) || got != 4 || stored != crc) return false;
  }
  plat::SetFilePos(file, static_cast<int32_t>(headerAt), plat::kSeekBegin);
  return true;
}

}  // namespace qorv::testing
