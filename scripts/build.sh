#!/usr/bin/env bash
# Builds with the presets of CMakePresets.json:
#   scripts/build.sh        the Windows stub (build/win32/qorv-stub.exe, with
#                           the Wine tests' helper programs) and the host
#                           build (build/host: runtime over the host backend,
#                           builder, tools, tests)
#   scripts/build.sh stub   the stub alone
# The stub's build prints its size and fails past the limit.
set -euo pipefail
cd "$(dirname "$0")/.."
say() { printf '[build] %s\n' "$*"; }
jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p build

build() {  # preset, what
  say "configuring and building $2 (preset $1)"
  cmake --preset "$1" >"build/$1.configure.log" 2>&1 || {
    cat "build/$1.configure.log"; exit 1; }
  cmake --build --preset "$1" -j"$jobs"
}

build stub "the Windows stub (i686, no C runtime)"
if [ "${1:-}" = stub ]; then
  say "done: build/win32/qorv-stub.exe"
  exit 0
fi
build host "the host build"
say "done: build/win32/qorv-stub.exe and build/host/"
