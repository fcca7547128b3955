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
bash scripts/build.sh sanitizers
ctest --preset sanitizers "$@"
say "step 4/5: the fuzz targets (clang, libFuzzer, address and undefined-behaviour checks):"
say "         every input that ever crashed one, then a short seeded session of each"
bash scripts/build.sh fuzzers
ctest --preset fuzzers -j2 "$@"
say "step 5/5: every test of the host build: unit, stub checks, Wine end-to-end"
ctest --preset host -j1 "$@"
