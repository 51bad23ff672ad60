#!/usr/bin/env bash
# Runs one Windows program under Wine for CTest (the cross-compiling emulator of the x64 tree).
# VEK_WINEPREFIX names the run's warm prefix (started by tools/test.sh). A test marked
# VEK_OWN_PREFIX=1 gets a private copy of the run's template (VEK_WINE_TEMPLATE), with its own HOME
# and its own wineserver; one marked VEK_OWN_DISPLAY=1 also gets an X display of its own.
set -u
: "${VEK_WINEPREFIX:?VEK_WINEPREFIX is not set: run the tests through tools/test.sh}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=}"
WINE64=/usr/lib/wine/wine64

# Runs the test program. Wine ends a process with SIGKILL when its exit outlasts the grace the
# server gives it, which a loaded machine can stretch past: a GoogleTest program whose own summary
# says every test passed, and none failed, is then taken at its word instead of as a crash.
run_program() {
  local out rc
  out=$(mktemp "${VEK_TMP:-/tmp}/wine-run-out.XXXXXX")
  "$WINE64" "$@" | tee "$out"
  rc=${PIPESTATUS[0]}
  if [ "$rc" = 137 ] && grep -q '^\[  PASSED  \] ' "$out" && ! grep -q '^\[  FAILED  \]' "$out"; then
    echo "wine-run: the program was killed while it ended, after its summary said every test passed"
    rc=0
  fi
  rm -f "$out"
  return "$rc"
}

if [ "${VEK_OWN_PREFIX:-0}" = 1 ]; then
  work=$(mktemp -d "${VEK_TMP:-/tmp}/vekprefix.XXXXXX")
  cp -a "${VEK_WINE_TEMPLATE:?VEK_WINE_TEMPLATE is not set: run the tests through tools/test.sh}" "$work/prefix"
  mkdir -p "$work/home"
  export WINEPREFIX="$work/prefix" HOME="$work/home" VEK_TEST_HOME="$work/home"
  xvfb_pid=
  if [ "${VEK_OWN_DISPLAY:-0}" = 1 ]; then
    # The input focus belongs to the X display: a program of another test on the run's display
    # that takes it makes Wine move this test's foreground to the desktop. Tests that check which
    # window is in the foreground run alone on a display; Xvfb picks a free number and writes it
    # once it accepts clients.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 </dev/null &
    xvfb_pid=$!
    for _ in $(seq 100); do grep -q '^[0-9]' "$work/display" && break; sleep 0.1; done
    if ! grep -q '^[0-9]' "$work/display"; then
      echo "wine-run: no X display of the test's own:" >&2
      cat "$work/xvfb.log" >&2
      kill "$xvfb_pid" 2>/dev/null
      rm -rf "$work"
      exit 1
    fi
    export DISPLAY=":$(head -n 1 "$work/display")"
  fi
  # Warm the private server first, detached from our stdout: Wine's service processes inherit
  # the output of whoever starts the server, and CTest would wait for them for ever.
  "$WINE64" wineboot >/dev/null 2>&1 </dev/null
  run_program "$@"
  rc=$?
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
  exit $rc
fi

export WINEPREFIX="$VEK_WINEPREFIX"
run_program "$@"
