#!/usr/bin/env bash
# Configures and builds both trees (x64 and x86), then runs every test of the x64 tree under Wine.
# usage: tools/test.sh [--x64-only] [--no-build] [ctest arguments...]
# BUILD_ROOT (default: build/ in the checkout) holds the trees, the Wine prefix and the logs.
set -euo pipefail
# A step that fails ends the run (set -e): say which, since some send their output to a log.
trap 'echo "test.sh: line $LINENO: \"$BASH_COMMAND\" failed with $?" >&2' ERR
repo=$(cd "$(dirname "$0")/.." && pwd)
BUILD_ROOT=${BUILD_ROOT:-$repo/build}
VEK_QT_ROOT=${VEK_QT_ROOT:-/opt/vek-qt}
x86=1; build=1
while [ $# -gt 0 ]; do
  case "$1" in
    --x64-only) x86=0; shift ;;
    --no-build) build=0; shift ;;
    *) break ;;
  esac
done
mkdir -p "$BUILD_ROOT"
BUILD_ROOT=$(cd "$BUILD_ROOT" && pwd)

# Without its preloader Wine now and then cannot start a program (see tools/setup.sh): the tests
# would fail by chance.
if [ ! -e /usr/lib/wine/wine64-preloader ]; then
  echo "test.sh: Wine's preloader (package wine64-preloader) is missing: run tools/setup.sh as root" >&2
  exit 1
fi

configure() { # arch toolchain qt
  local dir=$BUILD_ROOT/$1
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$repo" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw-$1.cmake" -DVEK_QT_DIR="$3" \
      -DVEK_X86_BINARY_DIR="$BUILD_ROOT/x86" >"$BUILD_ROOT/configure-$1.log" 2>&1 \
      || { cat "$BUILD_ROOT/configure-$1.log"; return 1; }
  fi
}
if [ $build = 1 ]; then
  configure x64 - "$VEK_QT_ROOT/qt5-mingw-x86_64"
  [ $x86 = 1 ] && configure x86 - "$VEK_QT_ROOT/qt5-mingw-i686"
  echo "== building x64"; cmake --build "$BUILD_ROOT/x64"
  if [ $x86 = 1 ]; then echo "== building x86"; cmake --build "$BUILD_ROOT/x86"; fi
fi

# A display of our own. Xvfb takes the first free number itself and writes it once it accepts
# clients: two runs that start together (two checkouts on one machine) would both see the same
# number free, and the second would use the first's display and lose it when that run ends.
screen=1280x1024
: >"$BUILD_ROOT/xvfb.display"
Xvfb -displayfd 3 -screen 0 ${screen}x24 -nolisten tcp 3>"$BUILD_ROOT/xvfb.display" >"$BUILD_ROOT/xvfb.log" 2>&1 \
  </dev/null &
xvfb_pid=$!
for _ in $(seq 300); do grep -q '^[0-9]' "$BUILD_ROOT/xvfb.display" && break; sleep 0.1; done
if ! grep -q '^[0-9]' "$BUILD_ROOT/xvfb.display"; then
  echo "test.sh: Xvfb reported no display:" >&2
  cat "$BUILD_ROOT/xvfb.log" >&2
  kill $xvfb_pid 2>/dev/null
  exit 1
fi
disp=$(head -n 1 "$BUILD_ROOT/xvfb.display")
export DISPLAY=:$disp

# The run's prefix, warm for the whole run, and the template that tests with a prefix of their
# own copy (see tools/wine-run.sh).
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
# Qt's check of the display's renderers loads d3d9 and through it OpenGL: Mesa, whose shader disk
# cache keeps a thread that Mesa's exit handler joins in the Unix side of the process's exit. Wine's
# server kills (SIGKILL) a process whose Unix side has not ended half a second after the Windows
# side of its exit is complete; on a loaded machine that join alone outlasted it, and the program
# ended with 137 instead of its exit code. Without the cache the Unix side ends in milliseconds.
export MESA_SHADER_CACHE_DISABLE=true
export VEK_WINEPREFIX=$BUILD_ROOT/wine/prefix WINEPREFIX=$BUILD_ROOT/wine/prefix
export VEK_WINE_TEMPLATE=$BUILD_ROOT/wine/template
export HOME=$BUILD_ROOT/wine/home VEK_TMP=$BUILD_ROOT/tmp
# Python's compiled modules (the testbed's driver) go to the build folder, not beside the sources.
export PYTHONPYCACHEPREFIX=$BUILD_ROOT/pycache
# A test that was ended (its time-out, or a run stopped by hand) had no chance to remove its prefix
# copy, most of a gigabyte: the folder starts empty, so earlier runs' leftovers cannot fill the disk.
rm -rf "$VEK_TMP"
mkdir -p "$HOME" "$VEK_TMP"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill $xvfb_pid >/dev/null 2>&1 || true
  wait $xvfb_pid 2>/dev/null || true
}
trap cleanup EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== creating the Wine prefix"
fi
mkdir -p "$WINEPREFIX"
# The prefix's set-up writes to wineboot.log, shown when a step fails.
prefix_step() {
  "$@" >>"$BUILD_ROOT/wineboot.log" 2>&1 </dev/null && return 0
  local rc=$?
  echo "test.sh: setting up the run's prefix failed ($rc) in: $*" >&2
  cat "$BUILD_ROOT/wineboot.log" >&2
  return "$rc"
}
: >"$BUILD_ROOT/wineboot.log"
prefix_step /usr/lib/wine/wine64 wineboot --init
# A crashing test program must fail at once instead of waiting in Wine's debugger until its timeout.
prefix_step /usr/lib/wine/wine64 reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
  /v Debugger /d '' /f
# No window manager runs on the test display, and Wine waits up to 2 s for one each time a managed
# top-level window is hidden or destroyed (the window's WM_STATE never changes): every report
# window, dialog and hidden test window cost seconds. Unmanaged, Wine handles the windows alone.
prefix_step /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f
# The client's forms name "Arial", which Wine does not ship: the metric-compatible Liberation Sans
# stands in, so dialog images show a sans-serif face as on Windows.
prefix_step /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /d 'Liberation Sans' /f
# The server that wineboot started ends a few seconds after its last program and writes the
# registry to disk as it goes: tests with a prefix of their own copy the template from disk.
# Then the run's server, persistent ("-p" does nothing to a server that is already running):
# a server that ended between two tests would take its services with it, and the next test
# would start them again with that test's output as theirs, for CTest to wait on.
timeout 120 wineserver -w || wineserver -k || true
# Tests with a prefix of their own copy a snapshot taken here, while no server runs: the run's
# prefix changes under its server as tests go (their registry writes, and the server's saves
# through temporary files that come and go), so a copy of it would race them.
rm -rf "$VEK_WINE_TEMPLATE"
cp -a "$WINEPREFIX" "$VEK_WINE_TEMPLATE"
wineserver -p >/dev/null 2>&1 </dev/null || true
# The run's desktop, made and held here until the end: a desktop that a test program started
# would keep that test's output open, and CTest would wait for it (see tools/desktop-keeper.c).
keeper=$BUILD_ROOT/desktop-keeper.exe
if [ ! -f "$keeper" ] || [ "$repo/tools/desktop-keeper.c" -nt "$keeper" ]; then
  x86_64-w64-mingw32-gcc -O2 -o "$keeper" "$repo/tools/desktop-keeper.c"
fi
# The testbed's machines hold their desktops with it too.
export VEK_DESKTOP_KEEPER=$keeper
/usr/lib/wine/wine64 "$keeper" $screen >"$BUILD_ROOT/desktop-ready" 2>"$BUILD_ROOT/desktop.log" </dev/null &
# The keeper itself waits up to 60 s for the display's size.
for _ in $(seq 1200); do grep -q ready "$BUILD_ROOT/desktop-ready" && break; sleep 0.1; done
tr -d '\r' <"$BUILD_ROOT/desktop-ready" | grep -qx "ready $screen" ||
  echo "warning: no desktop with a $screen screen for the run: $(cat "$BUILD_ROOT/desktop-ready") (see $BUILD_ROOT/desktop.log)"

cd "$BUILD_ROOT/x64"
status=0
ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@" || status=$?
# The fuzz tests' executions, which CTest shows only for a failure.
grep -h '^fuzz_[a-z_]*: [0-9]* executions' Testing/Temporary/LastTest.log 2>/dev/null || true
exit $status
