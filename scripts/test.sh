#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test:
# host unit tests, the stub checks and the end-to-end tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
say() { printf '[test] %s\n' "$*"; }

say "step 1/3: set-up (installs missing packages)"
bash scripts/setup.sh
mkdir -p build
say "step 2/3: building"
bash scripts/build.sh
say "step 3/3: running every test with CTest"
cd build/host
ctest --output-on-failure --no-tests=error -j1 "$@"
