#!/usr/bin/env bash
# Static checks of the built stub: what it imports, that nothing would run
# before its entry point, its icon, and its size. Exits non-zero on the
# first failure and says what it checked.
#
#   tests/e2e/check_stub.sh [path/to/qorv-stub.exe]
set -uo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
stub=${1:-$here/build/win32/qorv-stub.exe}
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}

failures=0
pass() { printf 'ok    %s\n' "$*"; }
fail() { printf 'FAIL  %s\n' "$*"; failures=$((failures + 1)); }

[ -f "$stub" ] || { echo "FAIL  no stub at $stub"; exit 1; }
command -v "$objdump" >/dev/null || { echo "FAIL  $objdump not found"; exit 1; }

headers=$("$objdump" -p "$stub") || { echo "FAIL  $objdump cannot read $stub"; exit 1; }
sections=$("$objdump" -h "$stub")

# ---- Size ---------------------------------------------------------------------
size=$(stat -c %s "$stub")
if [ $((size % 512)) -eq 0 ]; then
  pass "size $size bytes, a multiple of 512"
else
  fail "size $size bytes is not a multiple of 512"
fi

# ---- Imports: the three known system DLLs and nothing else --------------------
# A DLL outside this list could be looked for in the installer's own folder.
dlls=$(printf '%s\n' "$headers" | awk '/DLL Name:/ {print toupper($3)}' | sort -u)
unexpected=$(printf '%s\n' "$dlls" | grep -vxE 'KERNEL32\.DLL|USER32\.DLL|ADVAPI32\.DLL' || true)
if [ -z "$dlls" ]; then
  fail "no import table found"
elif [ -n "$unexpected" ]; then
  fail "imports from other DLLs: $(echo $unexpected)"
else
  pass "imports only from: $(echo $dlls)"
fi
for dll in KERNEL32.DLL USER32.DLL ADVAPI32.DLL; do
  printf '%s\n' "$dlls" | grep -qx "$dll" || fail "no import from $dll"
done
# The common controls are loaded at run time from the system folder, never
# through the import table.
if printf '%s\n' "$headers" | grep -qi 'comctl32\|InitCommonControls'; then
  fail "the import table names the common controls"
else
  pass "the common controls are not in the import table"
fi

# Delay-loaded and bound imports would name DLLs outside the import table.
directory_entry() {  # prints "<rva> <size>" of data directory entry $1 (hex digit)
  printf '%s\n' "$headers" | awk -v e="$1" '$1 == "Entry" && $2 == e {print $3, $4; exit}'
}
for e in "d Delay Import" "b Bound Import"; do
  set -- $e
  if [ "$(directory_entry "$1")" = "00000000 00000000" ]; then
    pass "no $2 $3 directory"
  else
    fail "$2 $3 directory present: $(directory_entry "$1")"
  fi
done

# ---- Nothing runs before the entry point --------------------------------------
# No C runtime calls static constructors, and TLS callbacks run before the
# entry point: neither may exist.
if [ "$(directory_entry 9)" = "00000000 00000000" ]; then
  pass "no TLS directory (no callbacks before the entry point)"
else
  fail "TLS directory present: $(directory_entry 9)"
fi
names=$(printf '%s\n' "$sections" | awk '$1 ~ /^[0-9]+$/ {print $2}')
bad=$(printf '%s\n' "$names" | grep -E '^\.(ctors|dtors|init_array|fini_array|CRT|tls)' || true)
if [ -n "$bad" ]; then
  fail "constructor or TLS sections present: $(echo $bad)"
else
  pass "no .ctors/.init_array/.CRT/.tls sections (sections: $(echo $names))"
fi
if printf '%s\n' "$headers" | grep -q 'Subsystem.*Windows GUI'; then
  pass "Windows GUI subsystem (no console)"
else
  fail "not a Windows GUI program"
fi

# ---- Layout: ASLR kept, headers in one piece ----------------------------------
# The relocations live wherever the layout tool put them; the loader finds
# them through the data directory, which must name a non-empty table.
relocs=$(directory_entry 5)
if printf '%s\n' "$headers" | grep -q 'DYNAMIC_BASE' && [ -n "$relocs" ] && [ "${relocs#* }" != 00000000 ]; then
  pass "ASLR: DYNAMIC_BASE with base relocations ($((0x${relocs#* })) bytes)"
else
  fail "no ASLR: DYNAMIC_BASE or the base relocation table is missing ($relocs)"
fi
if printf '%s\n' "$headers" | grep -q 'NX_COMPAT'; then
  pass "NX_COMPAT (data execution prevention)"
else
  fail "NX_COMPAT missing"
fi
soh=$(printf '%s\n' "$headers" | awk '$1 == "SizeOfHeaders" {print $2}')
if [ "$((0x${soh:-0}))" -eq 512 ]; then
  pass "headers in one 512-byte piece"
else
  fail "headers take $((0x${soh:-0})) bytes"
fi

# ---- The icon: group 103 holding one 32 x 32 image ---------------------------
# objdump prints the resource tree; each leaf gives type, name, RVA, size.
# An entry is a type when a name table follows it, a name when a language
# table follows it.
leaves=$(printf '%s\n' "$headers" | awk '
  /^The .rsrc Resource Directory/ {on = 1; next}
  !on {next}
  /Entry: ID:/ {pending = $4; sub(/,/, "", pending)}
  /Name Table:/ {type = pending}
  /Language Table:/ {name = pending}
  /Leaf: Addr:/ {
    addr = $4; sub(/,/, "", addr); size = $6; sub(/,/, "", size)
    print type, name, addr, size
  }')

rsrc_line=$(printf '%s\n' "$sections" | awk '$2 == ".rsrc" {print $4, $6}')
image_base=$(printf '%s\n' "$headers" | awk '$1 == "ImageBase" {print $2}')
read -r rsrc_vma rsrc_off <<<"$rsrc_line"
file_offset() {  # RVA (hex) to file offset (decimal)
  echo $(( 0x$1 + 0x$image_base - 0x$rsrc_vma + 0x$rsrc_off ))
}
u8() { od -An -tu1 -j "$1" -N 1 "$stub" | tr -d ' '; }
u16() { od -An -tu2 -j "$1" -N 2 --endian=little "$stub" | tr -d ' '; }
i32() { od -An -td4 -j "$1" -N 4 --endian=little "$stub" | tr -d ' '; }

group=$(printf '%s\n' "$leaves" | awk '$1 == "0x00000e" && $2 == "0x000067" {print $3, $4}')
groups=$(printf '%s\n' "$leaves" | awk '$1 == "0x00000e"' | wc -l)
if [ -z "$rsrc_line" ] || [ -z "$group" ]; then
  fail "no icon group with id 103 in the resources"
else
  read -r group_rva group_size <<<"$group"
  at=$(file_offset "${group_rva#0x}")
  # GRPICONDIR: reserved 0, type 1 (icon), count; then 14-byte entries.
  reserved=$(u16 "$at"); kind=$(u16 $((at + 2))); count=$(u16 $((at + 4)))
  width=$(u8 $((at + 6))); height=$(u8 $((at + 7))); icon_id=$(u16 $((at + 18)))
  if [ "$reserved" = 0 ] && [ "$kind" = 1 ] && [ "$count" = 1 ] && [ "$width" = 32 ] && [ "$height" = 32 ] \
     && [ $((group_size)) -eq 20 ]; then
    pass "icon group 103: one 32 x 32 icon (image id $icon_id)"
  else
    fail "icon group 103 malformed: reserved=$reserved type=$kind count=$count ${width}x${height} size=$group_size"
  fi
  [ "$groups" -eq 1 ] && pass "exactly one icon group" || fail "$groups icon groups"
  # The image the group names: an RT_ICON resource holding a 32 x 32 DIB
  # (height doubled for the mask).
  image=$(printf '%s\n' "$leaves" | awk -v id="$(printf '0x%06x' "$icon_id")" '$1 == "0x000003" && $2 == id {print $3}')
  if [ -z "$image" ]; then
    fail "icon image $icon_id named by group 103 is missing"
  else
    at=$(file_offset "${image#0x}")
    if [ "$(i32 "$at")" = 40 ] && [ "$(i32 $((at + 4)))" = 32 ] && [ "$(i32 $((at + 8)))" = 64 ]; then
      pass "icon image $icon_id: 32 x 32, $(u16 $((at + 14))) bits per pixel"
    else
      fail "icon image $icon_id is not a 32 x 32 bitmap"
    fi
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed for $stub"
  exit 1
fi
echo "all checks passed for $stub"
