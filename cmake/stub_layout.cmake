# After the link, tools/stub_layout packs the stub's file layout: the
# headers in one 512-byte piece (no DOS program) and the base relocations
# in the spare end of a read-only section instead of a section of their own.
# The loaded program is unchanged; the tool checks that before it writes.
# It is a host program, built with the machine's own compiler.
find_program(QORV_HOST_CXX NAMES c++ g++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(QORV_STUB_LAYOUT ${CMAKE_BINARY_DIR}/stub_layout)
add_custom_command(OUTPUT ${QORV_STUB_LAYOUT}
  COMMAND ${QORV_HOST_CXX} -std=c++17 -O2 -Wall -Wextra
          ${CMAKE_SOURCE_DIR}/tools/stub_layout.cpp -o ${QORV_STUB_LAYOUT}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/stub_layout.cpp
  COMMENT "Building the stub layout tool (host)")
add_custom_target(qorv_stub_layout DEPENDS ${QORV_STUB_LAYOUT})
add_dependencies(qorv-stub qorv_stub_layout)
set_property(TARGET qorv-stub APPEND PROPERTY LINK_DEPENDS ${QORV_STUB_LAYOUT})
add_custom_command(TARGET qorv-stub POST_BUILD
  COMMAND ${QORV_STUB_LAYOUT} $<TARGET_FILE:qorv-stub>
  VERBATIM)
