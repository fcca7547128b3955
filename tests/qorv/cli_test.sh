#!/usr/bin/env bash
# The qorv command as users run it: exit codes, nothing written on error,
# the same bytes from any directory, disasm round trips with the embedded
# stub, JSON output against docs/*.schema.json, and an installer signed
# with osslsigncode after building.
#   cli_test.sh QORV SOURCE_DIR
set -uo pipefail
source "$(dirname "$0")/lib.sh"
qorv=$(realpath "$1")
src=$(realpath "$2")
start_work cli
expect_code() {  # expect_code CODE command...
  local want=$1; shift
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" = "$want" ] || { fail "exit $got, wanted $want: $*"; sed 's/^/  /' "$work/err"; }
}
# Exit codes and help.
expect_code 0 "$qorv" --version
grep -q '^qorv ' "$work/out" || fail "--version prints no version"
expect_code 0 "$qorv" --help
grep -q 'Exit codes: 0 success; 1' "$work/out" || fail "--help does not state the exit codes"
for sub in build disasm inspect verify; do
  expect_code 0 "$qorv" "$sub" --help
  grep -q 'Exit codes' "$work/out" || fail "$sub --help does not state the exit codes"
done
expect_code 2 "$qorv"
expect_code 2 "$qorv" frobnicate
expect_code 2 "$qorv" build "$work/missing.qs" -o "$work/x.exe"
expect_code 2 "$qorv" build "$src/examples/per_user.qs"

# A faulty script: every error printed, exit 1, nothing written.
printf 'language 1033\nsection\n  jmp x\n  abort bye\n  return\n' >"$work/bad.qs"
expect_code 1 "$qorv" build "$work/bad.qs" -o "$work/bad.exe"
[ "$(grep -c ': error: ' "$work/err")" = 2 ] || fail "not every error reported"
grep -q "bad.qs:3:3: error: unknown instruction or setting 'jmp'" "$work/err" || fail "diagnostic format"
[ ! -e "$work/bad.exe" ] || fail "an installer was written despite errors"

# Warnings pass, --werror refuses them; -D feeds $(NAME).
printf 'language 1033\n  caption "$(NAME)"\nsection\nunused:\n  return\n' >"$work/warn.qs"
expect_code 0 "$qorv" build "$work/warn.qs" -o "$work/warn.exe" -D NAME=Tool
grep -q "warning: label 'unused' is never used" "$work/err" || fail "warning not printed"
expect_code 1 "$qorv" build "$work/warn.qs" -o "$work/warn2.exe" -D NAME=Tool --werror
[ ! -e "$work/warn2.exe" ] || fail "--werror still wrote the installer"
expect_code 1 "$qorv" build "$work/warn.qs" -o "$work/warn3.exe"
grep -q 'undefined name $(NAME)' "$work/err" || fail "undefined name not reported"

# The same script gives the same bytes from any directory.
mkdir -p "$work/a/deep" "$work/b"
cp "$src"/examples/*.qs "$work/a/deep/"
cp "$src"/examples/*.qs "$work/b/"
for f in "$src"/examples/*.qs; do
  n=$(basename "$f" .qs)
  (cd "$work/a" && "$qorv" build "deep/$n.qs" -o "$work/a/$n.exe") || fail "build $n in a"
  (cd / && "$qorv" build "$work/b/$n.qs" -o "$work/b/$n.exe") || fail "build $n in b"
  cmp -s "$work/a/$n.exe" "$work/b/$n.exe" || fail "$n differs between directories"
  # build(disasm(x)) == x with the embedded stub.
  expect_code 0 "$qorv" disasm "$work/a/$n.exe" -o "$work/a/$n.dis.qs"
  expect_code 0 "$qorv" build "$work/a/$n.dis.qs" -o "$work/a/$n.again.exe"
  cmp -s "$work/a/$n.exe" "$work/a/$n.again.exe" || fail "$n: build(disasm(x)) differs"
  expect_code 0 "$qorv" inspect --json "$work/a/$n.exe"
  cp "$work/out" "$work/a/$n.json"
  validate "$src/docs/contents.schema.json" "$work/a/$n.json"
done
[ "$(head -c 2 "$work/a/per_user.exe")" = MZ ] || fail "the embedded stub is not a PE file"

# The execution level: written into the manifest, shown by inspect, kept by
# disasm (the round trips above rebuild it byte for byte).
grep -q '"execution_level": "user"' "$work/a/per_user.json" || fail "per_user.qs is not a user-level installer"
grep -q '"execution_level": "admin"' "$work/a/machine_wide.json" || fail "machine_wide.qs is not admin-level"
grep -q '^execution-level user$' "$work/a/per_user.dis.qs" || fail "disasm drops the execution level"
grep -q 'level="asInvoker" ' "$work/a/per_user.exe" || fail "the manifest does not ask for asInvoker"
printf 'language 1033\nexecution-level highest\nsection\n  return\n' >"$work/highest.qs"
expect_code 0 "$qorv" build "$work/highest.qs" -o "$work/highest.exe"
expect_code 0 "$qorv" inspect "$work/highest.exe"
grep -q '^execution level: highest$' "$work/out" || fail "inspect does not show the level"

# Broken files: refused with the reason, exit 1; verify's JSON.
head -c 12300 "$work/a/per_user.exe" >"$work/cut.exe"
expect_code 1 "$qorv" disasm "$work/cut.exe"
grep -q 'does not load' "$work/err" || fail "disasm of a cut file gave no reason"
expect_code 1 "$qorv" inspect "$work/cut.exe"
expect_code 1 "$qorv" inspect --json "$work/cut.exe"
cp "$work/out" "$work/cut.json"
validate "$src/docs/contents.schema.json" "$work/cut.json"
expect_code 0 "$qorv" verify "$work/a/per_user.exe" "$work/a/machine_wide.exe"
expect_code 1 "$qorv" verify --json "$work/a/per_user.exe" "$work/cut.exe"
cp "$work/out" "$work/verify.json"
validate "$src/docs/verify.schema.json" "$work/verify.json"
[ "$(grep -c '"sound": true' "$work/verify.json")" = 1 ] || fail "verify --json verdicts"
expect_code 2 "$qorv" verify "$work/a/per_user.exe" "$work/nothing.exe"

# Signed after building: the signature sits after the checksum, which it
# does not cover; the runtime still accepts the file and inspect sees it.
if command -v osslsigncode >/dev/null && command -v openssl >/dev/null; then
  openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=qorv-test -days 2 \
    -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1 || fail "openssl"
  osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -in "$work/a/per_user.exe" \
    -out "$work/signed.exe" >"$work/sign.log" 2>&1 || { fail "osslsigncode"; cat "$work/sign.log"; }
  expect_code 0 "$qorv" verify "$work/signed.exe"
  expect_code 0 "$qorv" inspect --json "$work/signed.exe"
  cp "$work/out" "$work/signed.json"
  validate "$src/docs/contents.schema.json" "$work/signed.json"
  grep -q '"authenticode": true' "$work/signed.json" || fail "the signature was not recognised"
  grep -q '"authenticode": false' "$work/a/per_user.json" || fail "an unsigned file counted as signed"
else
  fail "osslsigncode or openssl missing (scripts/setup.sh installs them)"
fi

finish "qorv command: all checks passed"
