#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test:
# host unit tests, the stub checks and the end-to-end tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
say() { printf '[test] %s\n' "$*"; }

say "step 1/5: set-up (installs missing packages)"
bash scripts/setup.sh
mkdir -p build
say "step 2/5: building both targets"
bash scripts/build.sh
say "step 3/5: the unit tests again, built with address and undefined-behaviour checks"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DQORV_SANITIZE=ON  \
  >build/asan.configure.log 2>&1 || { cat build/asan.configure.log; exit 1; }
cmake --build build/asan -j"$(nproc 2>/dev/null || echo 2)" --target qorv_unit_tests
(cd build/asan && ctest --output-on-failure --no-tests=error -j2 "$@")
say "step 4/5: the fuzz targets (clang, libFuzzer, address and undefined-behaviour checks):"
say "         every input that ever crashed one, then a short seeded session of each"
cmake --preset fuzz >build/fuzz.configure.log 2>&1 || { cat build/fuzz.configure.log; exit 1; }
cmake --build build/fuzz -j"$(nproc 2>/dev/null || echo 2)"
(cd build/fuzz && ctest --output-on-failure --no-tests=error -j2 "$@")
say "step 5/5: every test of the host build: unit, stub checks, Wine end-to-end"
cd build/host
ctest --output-on-failure --no-tests=error -j1 "$@"
