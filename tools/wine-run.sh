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

# How long a GoogleTest program may take to end after its summary line. Every test has run by
# then: what is left is the program's exit (static destructors, DLL detach, threads it waits for),
# which takes well under a second, and a few seconds on a loaded machine. A program that takes
# longer hangs at exit: it is ended and fails, instead of waiting for CTest's time-out.
EXIT_WAIT_S=30

# Runs the test program (its verdict is its exit code). A GoogleTest program must end within
# EXIT_WAIT_S of its summary. Wine's server kills (SIGKILL, exit 137) a process whose Unix side has
# not ended half a second after it closed its connection to the server, the last step of
# ExitProcess: the host libraries' exit handlers (Mesa's, see tools/test.sh) can outlast that on a
# loaded machine. Such a program, killed within EXIT_WAIT_S after its summary said every test
# passed and none failed, is taken at its word, and the runner says so.
run_program() {
  local out rc pid shower summary_at= ended_it=0
  out=$(mktemp "${VEK_TMP:-/tmp}/wine-run-out.XXXXXX")
  "$WINE64" "$@" >"$out" &
  pid=$!
  trap 'kill -KILL "$pid" 2>/dev/null; exit 143' TERM INT
  tail -n +1 -s 0.2 --pid="$pid" -f "$out" &
  shower=$!
  while kill -0 "$pid" 2>/dev/null; do
    if [ -z "$summary_at" ]; then
      grep -q '^\[==========\] .* ran\.' "$out" && summary_at=$SECONDS
    elif [ $((SECONDS - summary_at)) -ge "$EXIT_WAIT_S" ]; then
      kill -KILL "$pid" 2>/dev/null
      ended_it=1
      break
    fi
    sleep 0.2
  done
  wait "$pid"
  rc=$?
  wait "$shower"
  trap - TERM INT
  # A program that ended between two looks at its output.
  [ -z "$summary_at" ] && grep -q '^\[==========\] .* ran\.' "$out" && summary_at=$SECONDS
  if [ $ended_it = 1 ]; then
    echo "wine-run: the program did not end within $EXIT_WAIT_S s of its summary: its exit hangs (ended it)"
    rc=1
  elif [ "$rc" = 137 ] && [ -n "$summary_at" ] && grep -q '^\[  PASSED  \] ' "$out" &&
       ! grep -q '^\[  FAILED  \]' "$out"; then
    echo "wine-run: the program was killed (SIGKILL) $((SECONDS - summary_at)) s after its summary said" \
         "every test passed, as Wine's server ends a process whose Unix side outlasts its exit: passed"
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
  # the output of whoever starts the server, and CTest would wait for them for ever. The server is
  # persistent before wineboot starts it: wineboot's own server ends 3 s after its last program,
  # and on a loaded machine the test program connected just as it went ("recvmsg: Connection
  # reset by peer"). It is ended below.
  wineserver -p >/dev/null 2>&1 </dev/null || true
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
