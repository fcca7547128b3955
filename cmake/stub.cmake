# The Windows stub, qorv-stub.exe: the runtime sources over platform/win32,
# with no C or C++ runtime, built for size. Included by the top-level
# CMakeLists.txt when cross-compiling; also run as a script (cmake -P) after
# each link to report the stub's size and hold it to the limit.

# Every byte of the stub is paid by every download. This is the one place
# that says how many it may have.
set(QORV_STUB_SIZE_LIMIT 12288)

if(CMAKE_SCRIPT_MODE_FILE)
  # Say how many bytes there are, and insist on the limit and on whole
  # 512-byte pieces, which the payload scan and the PE file alignment both
  # assume. A stub that fails is removed, so that the next build links it
  # again and fails again instead of keeping it.
  file(SIZE "${STUB}" size)
  math(EXPR rest "${size} % 512")
  math(EXPR kib_tenths "(${size} * 10 + 1023) / 1024")
  math(EXPR kib "${kib_tenths} / 10")
  math(EXPR tenth "${kib_tenths} % 10")
  message(STATUS "qorv-stub.exe: ${size} bytes (${kib}.${tenth} KiB; limit ${QORV_STUB_SIZE_LIMIT})")
  if(size GREATER QORV_STUB_SIZE_LIMIT)
    file(REMOVE "${STUB}")
    message(FATAL_ERROR "qorv-stub.exe: ${size} bytes is over the limit of ${QORV_STUB_SIZE_LIMIT}")
  endif()
  if(NOT rest EQUAL 0)
    file(REMOVE "${STUB}")
    message(FATAL_ERROR "qorv-stub.exe: ${size} bytes is not a multiple of 512")
  endif()
  return()
endif()

enable_language(RC)
# Not the usual Windows library list: the import table is exactly the
# three libraries named below.
set(CMAKE_CXX_STANDARD_LIBRARIES "")

set(QORV_WIN32_SOURCES
  launcher/win32_entry.cpp
  platform/win32/win32_platform.cpp
  platform/win32/crt.cpp
  platform/win32/stub.rc
)

add_executable(qorv-stub WIN32 ${QORV_CORE_SOURCES} ${QORV_WIN32_SOURCES})
target_include_directories(qorv-stub PRIVATE ${CMAKE_SOURCE_DIR})

# Code generation, the same at compile time and for the link-time
# optimiser: size first; 32-bit counters such as ErrorFlag, which a script
# can set to any value, wrap as two's complement instead of overflowing
# into undefined behaviour (-fwrapv); and nothing that needs a runtime (exceptions,
# RTTI, guarded statics, unwind tables, stack protector).
#
# Arguments are pushed rather than stored into a preallocated area, which
# is much smaller but does not mix with stack probes; so there are no
# probes, and no frame may come near the 4 KiB guard page instead: the
# system grows the stack only when each new frame touches the page right
# below the last one.
#
# Link-time optimisation sees the whole program and drops what is unused,
# so the code goes into one section, packed; per-function sections would
# only add padding. (And -fdata-sections on this target would move
# zero-filled variables out of .bss into the file.)
set(QORV_STUB_CODEGEN
  -Oz
  -fwrapv
  -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-stack-protector -fno-ident
  -mpreferred-stack-boundary=2
  -mno-stack-arg-probe -mno-accumulate-outgoing-args
  -Werror=frame-larger-than=3584 -Werror=vla
  -fno-jump-tables
  -flto)
# (No jump tables: each entry of one is an address, four bytes plus a base
# relocation; the compare chains that replace them are smaller here.)

target_compile_options(qorv-stub PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra ${QORV_STUB_CODEGEN}>)

# The compiler's own helpers are defined there: they must stay real
# functions for calls the code generator adds after link-time optimisation.
# Each in its own section, so that the linker drops the unused ones.
set_source_files_properties(platform/win32/crt.cpp PROPERTIES
  COMPILE_OPTIONS "-fno-lto;-ffreestanding;-ffunction-sections")

target_link_options(qorv-stub PRIVATE
  ${QORV_STUB_CODEGEN}
  -nostdlib
  -Wl,-e,_qorv_entry@0
  -Wl,--gc-sections
  -Wl,--file-alignment,512
  -Wl,--no-insert-timestamp
  -Wl,-T,${CMAKE_SOURCE_DIR}/platform/win32/stub.ld
  -Wl,-Map,${CMAKE_CURRENT_BINARY_DIR}/qorv-stub.map
  -s)

# How Windows treats the program.
# - Terminal-server aware: on a terminal server the system would otherwise
#   run it in compatibility mode, with a per-user copy of the Windows
#   folder and of HKEY_LOCAL_MACHINE\Software shown in place of the real
#   ones, so an installer would write where nobody looks.
# - Subsystem (and system) version 6.1, Windows 7: the oldest system the
#   manifest lists and the tests stand for. The loader refuses the program
#   on anything older with its own message, rather than letting it run
#   where the execution level is unknown (XP) and where none of the
#   manifest's compatibility entries apply (Vista). Versions below 6.0
#   would also give the boxes the frame metrics of XP.
target_link_options(qorv-stub PRIVATE
  -Wl,--tsaware
  -Wl,--major-subsystem-version,6 -Wl,--minor-subsystem-version,1
  -Wl,--major-os-version,6 -Wl,--minor-os-version,1)
set_property(TARGET qorv-stub APPEND PROPERTY LINK_DEPENDS
  ${CMAKE_SOURCE_DIR}/platform/win32/qorv.manifest ${CMAKE_SOURCE_DIR}/platform/win32/qorv.ico)
# The resource compiler reads both files: its object must be remade when
# either changes, or a stale manifest stays in the stub.
set_source_files_properties(platform/win32/stub.rc PROPERTIES OBJECT_DEPENDS
  "${CMAKE_SOURCE_DIR}/platform/win32/qorv.manifest;${CMAKE_SOURCE_DIR}/platform/win32/qorv.ico")
# Only these three import libraries; libgcc supplies nothing but the
# arithmetic helpers the compiler may ask for (64-bit division).
target_link_libraries(qorv-stub PRIVATE kernel32 user32 advapi32 gcc)

set_property(TARGET qorv-stub APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/platform/win32/stub.ld)

# After the link, in this order (post-build steps run in the order they are
# added): the resource directory entry, then the file layout, which checks
# every directory entry against the linked file and writes the PE checksum
# last, then the size check. Each step removes a stub it could not finish,
# so that the next build links it again instead of keeping it.
add_custom_command(TARGET qorv-stub POST_BUILD
  # The resources live in the code section; see stub.ld.
  COMMAND bash ${CMAKE_SOURCE_DIR}/platform/win32/set_resource_directory.sh
          $<TARGET_FILE:qorv-stub> ${CMAKE_CURRENT_BINARY_DIR}/qorv-stub.map
  VERBATIM)
include(${CMAKE_CURRENT_LIST_DIR}/stub_layout.cmake)
add_custom_command(TARGET qorv-stub POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DSTUB=$<TARGET_FILE:qorv-stub> -P ${CMAKE_CURRENT_LIST_FILE}
  VERBATIM)
# A change to a post-link step remakes the stub.
set_property(TARGET qorv-stub APPEND PROPERTY LINK_DEPENDS
  ${CMAKE_SOURCE_DIR}/platform/win32/set_resource_directory.sh ${CMAKE_CURRENT_LIST_FILE})
