# Writes OUT: a C++ file holding the bytes of STUB (none when STUB is empty
# or missing), for the `qorv` command to write installers with.
set(bytes "")
set(size 0)
if(STUB AND EXISTS "${STUB}")
  file(READ "${STUB}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
endif()
file(WRITE "${OUT}.tmp"
"// Generated from the stub at build time; do not edit.\n"
"#include <cstddef>\n"
"namespace qorv::cli {\n"
"extern const unsigned char kEmbeddedStub[] = {\n${bytes}0};\n"
"extern const std::size_t kEmbeddedStubSize = ${size};\n"
"}  // namespace qorv::cli\n")
file(RENAME "${OUT}.tmp" "${OUT}")
