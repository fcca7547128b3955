#!/usr/bin/env bash
# Run after the stub's link: points the PE resource directory entry at the
# resources, which stub.ld places inside the read-only code section (the
# linker fills that entry only for a section named .rsrc). The PE checksum
# is written afterwards by tools/stub_layout.
#
#   set_resource_directory.sh qorv-stub.exe qorv-stub.map
set -euo pipefail

exe=$1
map=$2
# A stub left half-made must not pass for a built one.
trap 'rm -f "$exe"' ERR

symbol() {  # the address the link map gives a linker-script symbol
  local v
  v=$(awk -v s="$1" '$2 == s && $3 == "=" {print $1; exit}' "$map")
  [ -n "$v" ] || { echo "set_resource_directory: $1 not in $map" >&2; exit 1; }
  echo $((v))
}
u32() { od -An -tu4 -j "$1" -N 4 --endian=little "$exe" | tr -d ' '; }
put_u32() {  # offset value: four bytes, little-endian, in place
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($2 & 255)) $(($2 >> 8 & 255)) \
    $(($2 >> 16 & 255)) $(($2 >> 24 & 255)))" |
    dd of="$exe" bs=1 seek="$1" conv=notrunc status=none
}

start=$(symbol __qorv_rsrc_start)
end=$(symbol __qorv_rsrc_end)
pe=$(u32 60)
[ "$(od -An -c -j "$pe" -N 4 "$exe" | tr -d ' ')" = 'PE\0\0' ] || {
  echo "set_resource_directory: $exe is not a PE image" >&2; exit 1; }
opt=$((pe + 24))
image_base=$(u32 $((opt + 28)))
# Data directory 2 (resources) of a PE32 optional header: RVA, size.
put_u32 $((opt + 96 + 2 * 8)) $((start - image_base))
put_u32 $((opt + 96 + 2 * 8 + 4)) $((end - start))

