#!/usr/bin/env bash
# Installs what is missing, builds both targets, builds the example scripts
# in examples/ with `qorv build` and runs each installer under Wine without
# a display, then shows what it did. Without a display a message box
# returns at once, so the multi-language example takes its "unanswered" path.
set -euo pipefail
cd "$(dirname "$0")/.."
say() { printf '[example] %s\n' "$*"; }

bash scripts/setup.sh
mkdir -p build
bash scripts/build.sh

out=build/example
mkdir -p "$out"
qorv=build/host/qorv
export WINEPREFIX="$PWD/$out/wineprefix" WINEDEBUG=-all WINEARCH=win32
unset DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  say "creating a Wine prefix (first time only, about 20 s)"
  wineboot -i >"$out/wineboot.log" 2>&1 || true
  wineserver -w
fi

status=0
run() {  # run NAME KEY [installer arguments...]
  local name=$1 key=$2; shift 2
  say "building examples/$name.qs"
  "$qorv" build "examples/$name.qs" -o "$out/$name.exe"
  printf '[example] %s.exe: %s bytes (stub %s bytes)\n' "$name" \
    "$(stat -c %s "$out/$name.exe")" "$(stat -c %s build/win32/qorv-stub.exe)"
  "$qorv" verify "$out/$name.exe" | sed 's/^/    /'
  wine reg delete "$key" /f >/dev/null 2>&1 || true
  say "running: wine $name.exe $*"
  set +e
  wine "$out/$name.exe" "$@" >"$out/$name.log" 2>&1
  local code=$?
  set -e
  wineserver -w
  say "exit code: $code"
  say "registry values under $key:"
  wine reg query "$key" /s 2>/dev/null | sed 's/^/    /' || true
  [ "$code" = 0 ] || status=1
}

run per_user 'HKCU\Software\QorvExample\PerUser' '/D=C:\QorvDemo'
[ -d "$WINEPREFIX/drive_c/QorvDemo/data" ] && say "directory created: C:\\QorvDemo\\data"
run machine_wide 'HKLM\Software\QorvExample\Machine'
say "uninstall entry:"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QorvMachineExample' 2>/dev/null |
  sed 's/^/    /' || true
run multi_language 'HKCU\Software\QorvExample\MultiLanguage'
exit "$status"
