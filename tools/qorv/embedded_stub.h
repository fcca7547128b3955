// The Windows stub, compiled into `qorv` at build time (see embed_stub.cmake).
// kEmbeddedStubSize is 0 when the host build had no stub to embed.
#pragma once

#include <cstddef>

namespace qorv::cli {
extern const unsigned char kEmbeddedStub[];
extern const std::size_t kEmbeddedStubSize;
}  // namespace qorv::cli
