# Writes OUT: a C++ file with the bytes of the Windows helper programs of
# `qorv run --wine` (LAUNCH and SNAP; empty when a file is missing).
function(hex_of path var sizevar)
  set(bytes "")
  set(size 0)
  if(path AND EXISTS "${path}")
    file(READ "${path}" hex HEX)
    string(LENGTH "${hex}" hexlen)
    math(EXPR size "${hexlen} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
  endif()
  set(${var} "${bytes}" PARENT_SCOPE)
  set(${sizevar} ${size} PARENT_SCOPE)
endfunction()
hex_of("${LAUNCH}" launch_bytes launch_size)
hex_of("${SNAP}" snap_bytes snap_size)
file(WRITE "${OUT}.tmp"
"// Generated at build time from the helper programs; do not edit.\n"
"#include <cstddef>\n"
"namespace qorv::run {\n"
"extern const unsigned char kLaunchExe[] = {\n${launch_bytes}0};\n"
"extern const std::size_t kLaunchExeSize = ${launch_size};\n"
"extern const unsigned char kSnapExe[] = {\n${snap_bytes}0};\n"
"extern const std::size_t kSnapExeSize = ${snap_size};\n"
"}  // namespace qorv::run\n")
file(RENAME "${OUT}.tmp" "${OUT}")
