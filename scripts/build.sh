#!/usr/bin/env bash
# Builds with the presets of CMakePresets.json:
#   scripts/build.sh        the Windows stub (build/win32/qorv-stub.exe, with
#                           the Wine tests' helper programs) and the host
#                           build (build/host: runtime over the host backend,
#                           builder, tools, tests)
#   scripts/build.sh stub   the stub alone
#   scripts/build.sh PRESET...  those presets in turn (scripts/test.sh builds
#                           sanitizers and fuzzers this way)
# The stub's build prints its size and fails past the limit.
set -euo pipefail
cd "$(dirname "$0")/.."
say() { printf '[build] %s\n' "$*"; }
jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p build

build() {  # preset
  local what
  case "$1" in
    stub) what="the Windows stub (i686, no C runtime)" ;;
    host) what="the host build" ;;
    sanitizers) what="the unit and tool tests with address and undefined-behaviour checks" ;;
    fuzzers) what="the fuzz targets (clang, libFuzzer)" ;;
    *) what="preset $1" ;;
  esac
  say "configuring and building $what (preset $1)"
  cmake --preset "$1" >"build/$1.configure.log" 2>&1 || {
    cat "build/$1.configure.log"; exit 1; }
  cmake --build --preset "$1" -j"$jobs"
}

if [ $# -eq 0 ]; then
  build stub
  build host
  say "done: build/win32/qorv-stub.exe and build/host/"
  exit 0
fi
for preset in "$@"; do build "$preset"; done
[ "$*" = stub ] && say "done: build/win32/qorv-stub.exe"
exit 0
