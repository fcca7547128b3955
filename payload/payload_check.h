// The PayloadHeader that opens the payload, the CRC-32 that protects it, and
// the scan of the program's own file that finds and verifies it.
#pragma once

#include <cstdint>

#include "payload/crc32.h"
#include "platform/platform.h"

namespace qorv {

struct PayloadHeader {
  uint32_t flags;
  uint32_t signature;
  uint32_t magic[3];
  int32_t headerLength;
  int32_t payloadLength;  // from this header to the end, checksum included
};
static_assert(sizeof(PayloadHeader) == 28, "payload header");

constexpr uint32_t kPayloadSignature = 0xDEADBEEFu;
constexpr char kPayloadMagic[12] = {'V', 'a', 'r', 'n', 'w', 'i', 'c', 'k', 'I', 'n', 's', 't'};
constexpr uint32_t kFlagChecksum = 0x1;       // the payload ends with a CRC-32 to check
constexpr uint32_t kFlagForceChecksum = 0x8;  // check it even with /NCRC
constexpr uint32_t kFlagsKnown = 0xF;
constexpr uint32_t kPieceSize = 512;          // headers lie only at multiples of this
// The scan reads this much at a time (a multiple of kPieceSize); chosen by
// measuring read + CRC throughput here and under Wine (bench/).
constexpr uint32_t kScanBlockSize = 1024 * 1024;

// The payload length when the 28 bytes are a PayloadHeader, else 0.
int32_t CheckPayloadHeader(const void* bytes);

// Finds the PayloadHeader in file and verifies the checksum, which a payload
// without the force flag lets noCrcOption (/NCRC) skip. True when found,
// with the file positioned at the header; false: the corrupted-installer
// error.
bool LocatePayload(plat::FileHandle file, bool noCrcOption);

}  // namespace qorv
