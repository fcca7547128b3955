# Cross-compiling the stub for 32-bit Windows with Debian's MinGW-w64
# toolchain (packages g++-mingw-w64-i686 and binutils-mingw-w64-i686).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(QORV_MINGW_PREFIX i686-w64-mingw32)
# The win32 thread model: no pthread library is dragged into anything.
find_program(CMAKE_CXX_COMPILER NAMES ${QORV_MINGW_PREFIX}-g++-win32 ${QORV_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${QORV_MINGW_PREFIX}-gcc-win32 ${QORV_MINGW_PREFIX}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${QORV_MINGW_PREFIX}-windres REQUIRED)
find_program(CMAKE_AR NAMES ${QORV_MINGW_PREFIX}-gcc-ar-win32 ${QORV_MINGW_PREFIX}-gcc-ar ${QORV_MINGW_PREFIX}-ar)
find_program(CMAKE_RANLIB NAMES ${QORV_MINGW_PREFIX}-gcc-ranlib-win32 ${QORV_MINGW_PREFIX}-gcc-ranlib ${QORV_MINGW_PREFIX}-ranlib)
find_program(CMAKE_OBJDUMP NAMES ${QORV_MINGW_PREFIX}-objdump)
find_program(CMAKE_NM NAMES ${QORV_MINGW_PREFIX}-gcc-nm-win32 ${QORV_MINGW_PREFIX}-gcc-nm ${QORV_MINGW_PREFIX}-nm)
find_program(CMAKE_STRIP NAMES ${QORV_MINGW_PREFIX}-strip)

set(CMAKE_FIND_ROOT_PATH /usr/${QORV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
