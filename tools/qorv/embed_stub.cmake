# Writes OUT: a C++ file holding the bytes of STUB (none when STUB is empty
# or missing), for the `qorv` command to write installers with.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/embed_bytes.cmake)
hex_of("${STUB}" bytes size)
file(WRITE "${OUT}.tmp"
"// Generated from the stub at build time; do not edit.\n"
"#include <cstddef>\n"
"namespace qorv::cli {\n"
"extern const unsigned char kEmbeddedStub[] = {\n${bytes}0};\n"
"extern const std::size_t kEmbeddedStubSize = ${size};\n"
"}  // namespace qorv::cli\n")
file(RENAME "${OUT}.tmp" "${OUT}")
