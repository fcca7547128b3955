# What the qorv command's shell tests share, sourced after `set -uo pipefail`:
#   start_work NAME   a work folder ($work, /tmp/qorv-NAME-XXXXXX) removed on exit
#   fail TEXT         counts a failure and says what failed
#   validate SCHEMA FILE   FILE against the JSON schema; without
#                     python3-jsonschema that is a failure, not a skip
#   finish TEXT       prints TEXT when nothing failed; exits 1 when something did
failures=0

start_work() {
  work=$(mktemp -d "/tmp/qorv-$1-XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

validate() {
  local py
  # Debian's python3-jsonschema belongs to /usr/bin/python3, which another
  # python3 first on PATH may not see.
  for py in /usr/bin/python3 python3; do
    "$py" -c 'import jsonschema' 2>/dev/null && break
    py=""
  done
  if [ -z "$py" ]; then
    fail "python3-jsonschema missing (scripts/setup.sh installs it): $2 not checked against $1"
    return
  fi
  "$py" - "$1" "$2" <<'PY' || fail "$2 does not follow $1"
import json, sys, jsonschema
jsonschema.validate(json.load(open(sys.argv[2])), json.load(open(sys.argv[1])))
PY
}

finish() {
  [ "$failures" = 0 ] && echo "$1"
  exit $((failures > 0))
}
