#!/usr/bin/env bash
# Times the real stub under Wine verifying page-cached installers of 256 MiB
# and 1 GiB, against a trivial reader (build/win32/qorv-read-bench.exe) that
# reads the same file in 64 KiB blocks, plain or with zlib's crc32. Each
# program's start-up is measured with an empty payload and subtracted; each
# time is the fastest of RUNS runs.
#
#   scripts/bench_wine.sh [RUNS] [--sweep]
# --sweep also times the reader with the stub's CRC for read blocks of
# 64 KiB to 4 MiB (how the scan's block size was chosen).
# Needs both builds (scripts/build.sh). Files go to a temporary folder under
# /tmp and are removed at the end; the Wine prefix ($QORV_BENCH_PREFIX,
# default /tmp/qorv-bench-wineprefix) is kept for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=5
sweep=0
for a in "$@"; do
  case $a in
    --sweep) sweep=1 ;;
    *) runs=$a ;;
  esac
done
stub=build/win32/qorv-stub.exe
reader=build/win32/qorv-read-bench.exe
writer=build/host/qorv_bench
for f in "$stub" "$reader" "$writer"; do
  [ -f "$f" ] || { echo "[bench_wine] missing $f: run scripts/build.sh first" >&2; exit 1; }
done

export WINEPREFIX=${QORV_BENCH_PREFIX:-/tmp/qorv-bench-wineprefix} WINEDEBUG=-all
unset DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "[bench_wine] creating the Wine prefix $WINEPREFIX (once)"
  wineboot -i >/dev/null 2>&1
fi
# One server for every run, so each start-up costs the same.
wineserver -p
work=$(mktemp -d /tmp/qorv-bench-wine-XXXXXX)
cleanup() { rm -rf "$work"; wineserver -k 2>/dev/null || true; }
trap cleanup EXIT

echo "[bench_wine] writing installers (stub $(stat -c %s "$stub") bytes) in $work"
for mib in 0 256 1024; do
  "$writer" --write-installer "$stub" "$work/setup$mib.exe" "$mib"
  cat "$work/setup$mib.exe" >/dev/null  # page-cache it
done
cp "$reader" "$work/reader.exe"
winpath() { echo "Z:${1//\//\\}"; }

# "WALL CPU": the fastest wall-clock time and the smallest CPU time (user +
# system of the program's process) of $runs runs of `wine "$@"`, in seconds;
# the exit code must be 0. On a machine shared with other work the CPU time
# is the steadier of the two.
fastest() {
  local wall="" cpu="" t rc
  for _ in $(seq "$runs"); do
    rc=0
    t=$( { TIMEFORMAT='%R %U %S'; time wine "$@" >"$work/out.txt" 2>&1 || echo "rc $?" >"$work/rc.txt"; } 2>&1 )
    if [ -s "$work/rc.txt" ]; then
      echo "[bench_wine] '$*' exited with $(cat "$work/rc.txt")" >&2
      cat "$work/out.txt" >&2
      exit 1
    fi
    read -r wall cpu <<<"$(awk -v w="$wall" -v c="$cpu" -v t="$t" 'BEGIN {
      split(t, f, " "); tw = f[1]; tc = f[2] + f[3]
      if (w == "" || tw < w) w = tw
      if (c == "" || tc < c) c = tc
      print w, c }')"
  done
  echo "$wall $cpu"
}

wine "$work/reader.exe" "$(winpath "$work/setup0.exe")" >/dev/null 2>&1  # warm up
stub0=$(fastest "$work/setup0.exe")
read0=$(fastest "$work/reader.exe" "$(winpath "$work/setup0.exe")" plain)
zlib0=$(fastest "$work/reader.exe" "$(winpath "$work/setup0.exe")" zlib)
echo "start-up with an empty payload (wall, CPU seconds): stub $stub0, reader $read0, reader+zlib $zlib0"
rows=()
for mib in 256 1024; do
  file="$work/setup$mib.exe"
  rows+=("$mib $(stat -c %s "$file") $(fastest "$file") \
$(fastest "$work/reader.exe" "$(winpath "$file")" plain) \
$(fastest "$work/reader.exe" "$(winpath "$file")" zlib)")
done
for clock in 1 2; do
  [ "$clock" = 1 ] && echo "wall-clock time, start-up subtracted:" || echo "CPU time, start-up subtracted:"
  printf '%-8s %14s %14s %14s %22s %22s\n' file "read 64K" "read+zlib" "stub verify" \
    "verify/read (<= 1.3)" "read+zlib/verify (>= 3)"
  for row in "${rows[@]}"; do
    awk -v c="$clock" -v row="$row" -v s0="$stub0" -v r0="$read0" -v z0="$zlib0" 'BEGIN {
      split(row, f, " "); split(s0, a, " "); split(r0, b, " "); split(z0, d, " ")
      size = f[2]; s = f[2 + c] - a[c]; r = f[4 + c] - b[c]; z = f[6 + c] - d[c]
      printf "%-8s %9.2f GB/s %9.2f GB/s %9.2f GB/s %22.2f %22.2f\n", f[1] " MiB", size / r / 1e9,
        size / z / 1e9, size / s / 1e9, s / r, z / s }'
  done
done

if [ "$sweep" = 1 ]; then
  echo "reader + the stub's CRC (kernel the CPU allows) on 1 GiB, by read block:"
  file=$(winpath "$work/setup1024.exe")
  size=$(stat -c %s "$work/setup1024.exe")
  base=$(fastest "$work/reader.exe" "$(winpath "$work/setup0.exe")" crc)
  for kib in 64 128 256 512 1024 2048 4096; do
    t=$(fastest "$work/reader.exe" "$file" crc $((kib * 1024)))
    awk -v k="$kib" -v size="$size" -v t="$t" -v b="$base" 'BEGIN {
      split(t, x, " "); split(b, y, " ")
      printf "  %5d KiB blocks: wall %6.2f GB/s, CPU %6.2f GB/s\n", k, size / (x[1] - y[1]) / 1e9,
        size / (x[2] - y[2]) / 1e9 }'
  done
fi
