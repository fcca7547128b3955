#!/usr/bin/env bash
# Static checks of the built stub: what it imports, that nothing would run
# before its entry point, its icon, and its size. Says what it checked,
# runs every check and exits non-zero when any failed.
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

# ---- Resources, found the way the loader finds them ---------------------------
# Through data directory entry 2, whichever section holds them (stub.ld
# keeps them in the read-only code section).
u8() { od -An -tu1 -j "$1" -N 1 "$stub" | tr -d ' '; }
u16() { od -An -tu2 -j "$1" -N 2 --endian=little "$stub" | tr -d ' '; }
u32() { od -An -tu4 -j "$1" -N 4 --endian=little "$stub" | tr -d ' '; }
i32() { od -An -td4 -j "$1" -N 4 --endian=little "$stub" | tr -d ' '; }
pe=$(u32 60)
opt=$((pe + 24))
nsections=$(u16 $((pe + 6)))
section_table=$((opt + $(u16 $((pe + 20)))))
# Prints "<file offset> <characteristics>" of the section holding an RVA.
section_of() {
  local i at va vsize raw
  for ((i = 0; i < nsections; i++)); do
    at=$((section_table + 40 * i))
    vsize=$(u32 $((at + 8))); va=$(u32 $((at + 12))); raw=$(u32 $((at + 20)))
    if [ "$1" -ge "$va" ] && [ "$1" -lt $((va + vsize)) ]; then
      echo $(($1 - va + raw)) "$(u32 $((at + 36)))"; return
    fi
  done
}
rsrc_rva=$(u32 $((opt + 96 + 16)))
rsrc_size=$(u32 $((opt + 96 + 20)))
read -r rsrc_off rsrc_flags <<<"$(section_of "$rsrc_rva")"
# The entry whose id is $2 in the resource directory at $1 (offset from the
# root): prints the entry's target offset, with the subdirectory bit.
entry() {
  local dir=$((rsrc_off + $1)) n i
  n=$(( $(u16 $((dir + 12))) + $(u16 $((dir + 14))) ))
  for ((i = 0; i < n; i++)); do
    if [ "$(u32 $((dir + 16 + 8 * i)))" = "$2" ]; then u32 $((dir + 20 + 8 * i)); return; fi
  done
}
# type, name -> "<file offset> <size>" of the first language's data.
resource() {
  local t n l data
  t=$(entry 0 "$1"); [ -n "$t" ] || return
  n=$(entry $((t & 0x7FFFFFFF)) "$2"); [ -n "$n" ] || return
  l=$(u32 $((rsrc_off + (n & 0x7FFFFFFF) + 20)))  # the first language's leaf
  data=$((rsrc_off + l))
  read -r at _ <<<"$(section_of "$(u32 "$data")")"
  echo "$at" "$(u32 $((data + 4)))"
}

if [ -z "$rsrc_off" ] || [ "$rsrc_size" -eq 0 ]; then
  fail "no resource directory"
else
  # IMAGE_SCN_MEM_WRITE: resources nobody may change at run time.
  if [ $((rsrc_flags & 0x80000000)) -eq 0 ]; then
    pass "resources in a read-only section ($rsrc_size bytes)"
  else
    fail "the section holding the resources is writable"
  fi
fi

# ---- The icon: group 103 holding one 32 x 32 image ---------------------------
read -r at group_size <<<"$(resource 14 103)"
types=$(u16 $((rsrc_off + 14)))
if [ -z "$at" ]; then
  fail "no icon group with id 103 in the resources"
else
  # GRPICONDIR: reserved 0, type 1 (icon), count; then 14-byte entries.
  reserved=$(u16 "$at"); kind=$(u16 $((at + 2))); count=$(u16 $((at + 4)))
  width=$(u8 $((at + 6))); height=$(u8 $((at + 7))); icon_id=$(u16 $((at + 18)))
  if [ "$reserved" = 0 ] && [ "$kind" = 1 ] && [ "$count" = 1 ] && [ "$width" = 32 ] && [ "$height" = 32 ] \
     && [ "$group_size" -eq 20 ]; then
    pass "icon group 103: one 32 x 32 icon (image id $icon_id)"
  else
    fail "icon group 103 malformed: reserved=$reserved type=$kind count=$count ${width}x${height} size=$group_size"
  fi
  groups=$(( $(u16 $((rsrc_off + $(entry 0 14) % 0x80000000 + 12))) + $(u16 $((rsrc_off + $(entry 0 14) % 0x80000000 + 14))) ))
  [ "$groups" -eq 1 ] && pass "exactly one icon group" || fail "$groups icon groups"
  # The image the group names: an RT_ICON resource holding a 32 x 32 DIB
  # (height doubled for the mask).
  read -r at _ <<<"$(resource 3 "$icon_id")"
  if [ -z "$at" ]; then
    fail "icon image $icon_id named by group 103 is missing"
  elif [ "$(i32 "$at")" = 40 ] && [ "$(i32 $((at + 4)))" = 32 ] && [ "$(i32 $((at + 8)))" = 64 ]; then
    pass "icon image $icon_id: 32 x 32, $(u16 $((at + 14))) bits per pixel"
  else
    fail "icon image $icon_id is not a 32 x 32 bitmap"
  fi
fi

# ---- The manifest: RT_MANIFEST id 1 -------------------------------------------
read -r at manifest_size <<<"$(resource 24 1)"
if [ -z "$at" ]; then
  fail "no manifest (RT_MANIFEST, id 1)"
else
  manifest=$(dd if="$stub" bs=1 skip="$at" count="$manifest_size" status=none)
  for want in 'level="requireAdministrator"' 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
              '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' \
              '>true</dpiAware>'; do
    case "$manifest" in
      *"$want"*) pass "manifest has $want" ;;
      *) fail "manifest lacks $want" ;;
    esac
  done
fi
[ "$types" -eq 3 ] && pass "three resource types (icon, icon group, manifest)" || fail "$types resource types"

# ---- How Windows treats the program -------------------------------------------
if printf '%s\n' "$headers" | grep -q 'TERMINAL_SERVICE_AWARE'; then
  pass "terminal-server aware"
else
  fail "not terminal-server aware"
fi
subsystem_version="$(u16 $((opt + 48))).$(u16 $((opt + 50)))"
[ "$subsystem_version" = 6.1 ] && pass "subsystem version 6.1" || fail "subsystem version $subsystem_version"
# The PE checksum over the file with the field counted as zero.
stored=$(u32 $((opt + 64)))
computed=$(od -An -v -tu2 --endian=little "$stub" | awk -v skip=$(((opt + 64) / 2)) '
  {for (i = 1; i <= NF; i++) {if (n != skip && n != skip + 1) {s += $i; s = (s % 65536) + int(s / 65536)}; n++}}
  END {print s}')
computed=$(((computed % 65536) + size))
[ "$stored" = "$computed" ] && pass "PE checksum $stored" || fail "PE checksum $stored, computed $computed"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed for $stub"
  exit 1
fi
echo "all checks passed for $stub"
