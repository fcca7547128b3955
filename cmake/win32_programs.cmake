# Small Windows programs built beside the stub from the same CRC kernel
# sources and with the stub's code generation: the kernel check that the
# end-to-end tests run under Wine, and the reader that the Wine benchmark
# (scripts/bench_wine.sh) times the stub against. Unlike the stub they use
# the C runtime, and zlib (Debian's libz-mingw-w64-dev, linked statically)
# as the yardstick.
find_library(QORV_MINGW_ZLIB NAMES libz.a z REQUIRED)
set(QORV_CRC_SOURCES payload/crc32.cpp payload/crc32_clmul.cpp)

foreach(program qorv-crc-check qorv-read-bench)
  if(program STREQUAL "qorv-crc-check")
    add_executable(${program} tests/e2e/win32/crc_kernels.cpp ${QORV_CRC_SOURCES})
  else()
    add_executable(${program} bench/win32/read_bench.cpp ${QORV_CRC_SOURCES})
  endif()
  target_include_directories(${program} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${program} PRIVATE -Wall -Wextra ${QORV_STUB_CODEGEN})
  target_link_options(${program} PRIVATE ${QORV_STUB_CODEGEN} -static -s)
  target_link_libraries(${program} PRIVATE ${QORV_MINGW_ZLIB})
endforeach()
# The kernel check goes with the other helpers of the end-to-end tests.
set_target_properties(qorv-crc-check PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QORV_E2E_TOOLS_DIR})
