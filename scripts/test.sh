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
say "step 3/5: the unit tests and the qorv tool tests again, built with address and undefined-behaviour checks"
cmake --preset sanitizers >build/sanitizers.configure.log 2>&1 || {
  cat build/sanitizers.configure.log; exit 1; }
cmake --build --preset sanitizers -j"$(nproc 2>/dev/null || echo 2)"
ctest --preset sanitizers "$@"
say "step 4/5: the fuzz targets (clang, libFuzzer, address and undefined-behaviour checks):"
say "         every input that ever crashed one, then a short seeded session of each"
cmake --preset fuzzers >build/fuzzers.configure.log 2>&1 || {
  cat build/fuzzers.configure.log; exit 1; }
cmake --build --preset fuzzers -j"$(nproc 2>/dev/null || echo 2)"
ctest --preset fuzzers -j2 "$@"
say "step 5/5: every test of the host build: unit, stub checks, Wine end-to-end"
ctest --preset host -j1 "$@"
