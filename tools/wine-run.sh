#!/usr/bin/env bash
# Runs one Windows program under Wine for CTest (the cross-compiling emulator of the x64 tree).
# VEK_WINEPREFIX names the run's warm template prefix (started by tools/test.sh). A test marked
# VEK_OWN_PREFIX=1 gets a private copy of it, with its own HOME and its own wineserver.
set -u
: "${VEK_WINEPREFIX:?VEK_WINEPREFIX is not set: run the tests through tools/test.sh}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=}"
WINE64=/usr/lib/wine/wine64

if [ "${VEK_OWN_PREFIX:-0}" = 1 ]; then
  work=$(mktemp -d "${VEK_TMP:-/tmp}/vekprefix.XXXXXX")
  cp -a "$VEK_WINEPREFIX" "$work/prefix"
  mkdir -p "$work/home"
  export WINEPREFIX="$work/prefix" HOME="$work/home" VEK_TEST_HOME="$work/home"
  # Warm the private server first, detached from our stdout: Wine's service processes inherit
  # the output of whoever starts the server, and CTest would wait for them for ever.
  "$WINE64" wineboot >/dev/null 2>&1 </dev/null
  "$WINE64" "$@"
  rc=$?
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  rm -rf "$work"
  exit $rc
fi

export WINEPREFIX="$VEK_WINEPREFIX"
exec "$WINE64" "$@"
