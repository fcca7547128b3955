#!/usr/bin/env bash
# Configures and builds the Windows stub into build/win32 and prints its
# size. Needs Debian's g++-mingw-w64-i686 (scripts/setup.sh installs it).
#
#   scripts/build_stub.sh [extra cmake --build arguments]
set -euo pipefail

cd "$(dirname "$0")/.."
build=build/win32

mkdir -p "$build"
echo "[build_stub] configuring $build (i686-w64-mingw32, MinSizeRel)"
cmake -S . -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=MinSizeRel >"$build/configure.log" 2>&1 || {
  echo "[build_stub] configuring failed; see $build/configure.log"; tail -20 "$build/configure.log"; exit 1; }

echo "[build_stub] building qorv-stub.exe"
cmake --build "$build" -j2 "$@"

stub=$build/qorv-stub.exe
echo "[build_stub] $stub: $(stat -c %s "$stub") bytes"
