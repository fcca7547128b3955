// The payload scan read literally, one 512-byte piece per read: the yardstick
// for the runtime's large-block LocatePayload.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace qorv::testing {

// The CRC-32 the reference folds the pieces into.
enum class ReferenceCrc {
  kByteWise,  // the builder's byte-wise loop: an oracle sharing no code with the runtime
  kRuntime,   // the runtime's own: the scans then differ only in how they read
};

// Scans `file` from its start piece by piece as the format describes, with
// the same two guards as the runtime: a read that delivers nothing before the
// expected end is an error, and a piece shorter than a header is not a
// header. `noCrc` is the /NCRC option. True when found, with the file
// positioned at the header.
bool ReferenceScan(plat::FileHandle file, uint8_t noCrc, ReferenceCrc crcKind);

}  // namespace qorv::testing
