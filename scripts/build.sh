#!/usr/bin/env bash
# Builds both targets: the Windows stub (build/win32/qorv-stub.exe) and the
# host build (runtime over the host backend, builder, tools, tests).
set -euo pipefail
cd "$(dirname "$0")/.."
say() { printf '[build] %s\n' "$*"; }
jobs=$(nproc 2>/dev/null || echo 2)

say "configuring and building the Windows stub (i686, no C runtime)"
cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=MinSizeRel >build/win32.configure.log 2>&1 || {
  cat build/win32.configure.log; exit 1; }
cmake --build build/win32 -j"$jobs"

say "configuring and building the host build"
cmake -S . -B build/host -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQORV_STUB="$PWD/build/win32/qorv-stub.exe" >build/host.configure.log 2>&1 || {
  cat build/host.configure.log; exit 1; }
cmake --build build/host -j"$jobs"
say "done: build/win32/qorv-stub.exe and build/host/"
