# Source this to work by hand in the Wine prefix of the end-to-end tests,
# with the settings the tests use:
#   source scripts/e2e_env.sh [build dir]        (default: build/host)
# then, for example:
#   qwine 'C:\qorv\t\Foundation.ValidInstallerWithoutSectionsExitsZeroHeadless\setup.exe'
#   qwine reg query 'HKCU\Software\QorvE2E'
# qwine is wine with the tests' locale (LANG/LC_ALL en_US.UTF-8 from the
# locales the tests generate; give another with QWINE_LOCALE=de_DE.UTF-8
# once a test has used it). The prefix and the locales exist once the e2e
# tests have run. Runs are headless (no DISPLAY); for boxes start Xvfb, set
# DISPLAY, and run `wineserver -k` first so that the next wine process
# starts a server with the display driver.
_qorv_build="${1:-$(dirname "${BASH_SOURCE[0]}")/../build/host}"
if [ ! -f "$_qorv_build/e2e/prefix/.qorv-ready" ]; then
  echo "no e2e prefix in $_qorv_build/e2e (run the e2e tests once)" >&2
else
  _qorv_build="$(cd "$_qorv_build" && pwd)"
  export WINEPREFIX="$_qorv_build/e2e/prefix" WINEARCH=win32 WINEDEBUG=-all
  export QORV_E2E_LOCPATH="$_qorv_build/e2e/locales"
  unset DISPLAY WINEDLLOVERRIDES
  qwine() {
    local l="${QWINE_LOCALE:-en_US.UTF-8}"
    LOCPATH="$QORV_E2E_LOCPATH" LANG="$l" LC_ALL="$l" wine "$@"
  }
  echo "WINEPREFIX=$WINEPREFIX (C: is $WINEPREFIX/drive_c); use qwine"
fi
unset _qorv_build
