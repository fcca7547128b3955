#!/usr/bin/env bash
# qorv run and qorv test as users call them, on the host backend: exit
# codes, the exact output of a failing case file, file:line diagnostics of a
# state file that does not parse, --json against docs/run-report.schema.json,
# and every example's own case file.
# Usage: run_cli_test.sh QORV SOURCE_DIR
set -uo pipefail
source "$(dirname "$0")/lib.sh"
qorv=$1
src=$2
start_work run-cli

# A failing expectation: the exact difference, and exit 1.
"$qorv" test "$src/tests/qorv/run/failing.cases.toml" >"$work/out" 2>"$work/err"
rc=$?
[ $rc -eq 1 ] || fail "a failing case gives exit $rc, not 1"
cat >"$work/want" <<'WANT'
PASS holds
FAIL wrong expectations: exit code 0, expected 1; HKCU\Software\QorvExample\PerUser [InstallDir]: found REG_SZ "C:\Elsewhere", expected REG_SZ "C:\QorvPerUser"; C:\Elsewhere\data: exists, expected no such directory
1 passed, 1 failed
WANT
diff -u "$work/want" "$work/out" || fail "qorv test output differs"

# A state file that does not parse: file:line: error, exit 2, no report.
printf '[[registry]]\nkey = "HKCU\\\\X"\nname = "a"\nstring = "open\n' >"$work/bad.toml"
"$qorv" run --state "$work/bad.toml" "$src/examples/per_user.qs" >"$work/out" 2>"$work/err"
rc=$?
[ $rc -eq 2 ] || fail "a state file that does not parse gives exit $rc, not 2"
grep -q "^$work/bad.toml:4: error: " "$work/err" || fail "no file:line: error for the bad state file: $(cat "$work/err")"
[ -s "$work/out" ] && fail "a report was printed for a bad state file"

# A case file that does not parse: the same.
printf '[[case]]\nname = 1\n' >"$work/bad.cases.toml"
"$qorv" test "$work/bad.cases.toml" >"$work/out" 2>"$work/err"
rc=$?
[ $rc -eq 2 ] || fail "a bad case file gives exit $rc, not 2"
grep -q "^$work/bad.cases.toml:1: error: every case needs a name" "$work/err" || fail "case file diagnostic: $(cat "$work/err")"

# The step limit: exit 1 and the loop named.
"$qorv" run --max-steps 500 "$src/tests/qorv/run/endless.qs" >"$work/out" 2>&1
rc=$?
[ $rc -eq 1 ] || fail "--max-steps gives exit $rc, not 1"
grep -q "^stopped: the step limit was reached after 500 instructions" "$work/out" || fail "no step limit line"
grep -q "^  in the loop of instructions 1 to 2" "$work/out" || fail "no loop line: $(cat "$work/out")"

# The every-change fixture, text and JSON; JSON against the schema.
"$qorv" run --answer 2 --state "$src/tests/qorv/run/every_change.state.toml" "$src/tests/qorv/run/every_change.qs" >"$work/out"
diff -u "$src/tests/qorv/run/every_change.expected" "$work/out" || fail "every_change report differs"
"$qorv" run --json --trace --answer 2 --state "$src/tests/qorv/run/every_change.state.toml" "$src/tests/qorv/run/every_change.qs" >"$work/ec.json"
validate "$src/docs/run-report.schema.json" "$work/ec.json"
"$qorv" run --json --max-steps 100 "$src/tests/qorv/run/endless.qs" >"$work/endless.json"
validate "$src/docs/run-report.schema.json" "$work/endless.json"

# Every example's case file passes on the host.
for cases in "$src"/examples/*.cases.toml; do
  "$qorv" test "$cases" >"$work/out" 2>&1 || fail "$(basename "$cases"): $(cat "$work/out")"
done
for qs in "$src"/examples/*.qs; do
  [ -f "${qs%.qs}.cases.toml" ] || fail "$(basename "$qs") has no case file"
done

finish "all qorv run/test checks passed"
