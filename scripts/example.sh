#!/usr/bin/env bash
# Installs what is missing, builds both targets, writes an example installer
# (the real stub and a small script) and runs it under Wine without a
# display, then shows what it did.
set -euo pipefail
cd "$(dirname "$0")/.."
say() { printf '[example] %s\n' "$*"; }

bash scripts/setup.sh
mkdir -p build
bash scripts/build.sh

out=build/example
mkdir -p "$out"
say "writing the example installer"
build/host/qorv-example build/win32/qorv-stub.exe "$out/setup.exe"
printf '[example] installer size: %s bytes (stub %s bytes)\n' \
  "$(stat -c %s "$out/setup.exe")" "$(stat -c %s build/win32/qorv-stub.exe)"

export WINEPREFIX="$PWD/$out/wineprefix" WINEDEBUG=-all WINEARCH=win32
unset DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  say "creating a Wine prefix (first time only, about 20 s)"
  wineboot -i >"$out/wineboot.log" 2>&1 || true
  wineserver -w
fi
wine reg delete 'HKCU\Software\QorvExample' /f >/dev/null 2>&1 || true

say "running: wine setup.exe /D=C:\\QorvDemo"
set +e
wine "$out/setup.exe" '/D=C:\QorvDemo' >"$out/run.log" 2>&1
code=$?
set -e
wineserver -w
say "exit code: $code"
say "registry values the script wrote (HKCU\\Software\\QorvExample):"
wine reg query 'HKCU\Software\QorvExample' 2>/dev/null | sed 's/^/    /' || true
if [ -d "$WINEPREFIX/drive_c/QorvDemo" ]; then
  say "directory created: C:\\QorvDemo"
else
  say "directory C:\\QorvDemo was not created"
fi
[ "$code" = 0 ]
