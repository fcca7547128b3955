# Writes OUT: a C++ file with the bytes of the Windows helper programs of
# `qorv run --wine` (LAUNCH and SNAP; empty when a file is missing).
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/embed_bytes.cmake)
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
