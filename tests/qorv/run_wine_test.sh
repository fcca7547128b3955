#!/usr/bin/env bash
# The host run and the run of the real stub under Wine agree: for every row
# of tests/qorv/run/wine_table.txt, `qorv run --json` gives the same report
# both ways (the backend and the host's step count aside); and every
# example's case file passes with `qorv test --wine`.
# Usage: run_wine_test.sh QORV SOURCE_DIR
# QORV_WINE_HOME (set by CTest to the build tree) holds qorv's Wine prefix.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
qorv=$1
src=$2
start_work run-wine
trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; s=${s%"${s##*[![:space:]]}"}; printf '%s' "$s"; }

while IFS='|' read -r name installer options args; do
  name=$(trim "$name")
  case "$name" in ''|'#'*) continue ;; esac
  installer=$(trim "$installer")
  read -r -a opts <<<"$(trim "$options")"
  for i in "${!opts[@]}"; do
    [ "${opts[$i]}" = "--state" ] && opts[$((i + 1))]="$src/${opts[$((i + 1))]}"
  done
  argv=()
  IFS=';' read -r -a parts <<<"$(trim "$args")"
  for a in "${parts[@]}"; do argv+=("$(trim "$a")"); done
  start=$(date +%s.%N)
  "$qorv" run --json "${opts[@]}" "$src/$installer" "${argv[@]}" >"$work/host.json" 2>"$work/host.err" || true
  mid=$(date +%s.%N)
  "$qorv" run --wine --json "${opts[@]}" "$src/$installer" "${argv[@]}" >"$work/wine.json" 2>"$work/wine.err" || true
  end=$(date +%s.%N)
  python3 - "$work/host.json" "$work/wine.json" "$name" <<'PY' || fail "$name: host and Wine reports differ"
import json, sys
def load(p):
    try:
        j = json.load(open(p))
    except Exception as e:
        print(f"  {p}: no report ({e})"); sys.exit(1)
    j.pop("backend", None); j.pop("steps", None)
    return j
h, w = load(sys.argv[1]), load(sys.argv[2])
if h != w:
    print(f"  {sys.argv[3]}:\n  host: {json.dumps(h, sort_keys=True)}\n  wine: {json.dumps(w, sort_keys=True)}")
    sys.exit(1)
PY
  printf '%-32s host %5.2f s, Wine %5.2f s\n' "$name" "$(awk "BEGIN{print $mid - $start}")" "$(awk "BEGIN{print $end - $mid}")"
  [ -s "$work/wine.err" ] && sed 's/^/  wine: /' "$work/wine.err"
done <"$src/tests/qorv/run/wine_table.txt"

# A run's prefix shares drive C:'s files with qorv's template (hard links):
# neither what the starting state writes over a file of the template nor
# the attributes the run sets on one may reach the template.
templ="${QORV_WINE_HOME:?}/template/drive_c/windows"
look() {
  python3 - "$templ" <<'PY'
import hashlib, os, sys
for name in ("win.ini", "system.ini"):
    p = os.path.join(sys.argv[1], name)
    st = os.stat(p)
    xs = sorted((x, os.getxattr(p, x).hex()) for x in os.listxattr(p))
    print(name, hashlib.sha256(open(p, "rb").read()).hexdigest(), oct(st.st_mode), xs)
PY
}
look >"$work/template.before"
"$qorv" run --wine --state "$src/tests/qorv/run/template_guard.state.toml" "$src/tests/qorv/run/template_guard.qs" \
  >"$work/guard.out" 2>&1 || fail "template guard run: $(cat "$work/guard.out")"
grep -qi 'system.ini' "$work/guard.out" || fail "template guard run: no attribute change reported: $(cat "$work/guard.out")"
look >"$work/template.after"
cmp -s "$work/template.before" "$work/template.after" ||
  fail "a run changed the template: $(diff "$work/template.before" "$work/template.after")"
echo "template unchanged by a run"

for cases in "$src"/examples/*.cases.toml; do
  start=$(date +%s.%N)
  "$qorv" test --wine "$cases" >"$work/out" 2>&1 || fail "$(basename "$cases") under Wine: $(cat "$work/out")"
  end=$(date +%s.%N)
  printf '%-32s %s (%.1f s)\n' "$(basename "$cases")" "$(tail -1 "$work/out")" "$(awk "BEGIN{print $end - $start}")"
done

finish "host and Wine agree on every row"
