#!/usr/bin/env bash
# The demonstration: one seamless session on this machine, as a user would see it. Two simulated
# machines (two private Wine prefixes, two Xvfb displays): the real client started as a user starts
# it ("vekclient.exe app.rdp", with the testbed's stand-in RDP control beside it) with the real
# plug-in and VekDwh on one, the stand-in terminal server with the real shell on the other. The
# connection file's program (two windows and a notification-area icon) starts in the session; a
# second "vekclient.exe other.rdp" hands its program to the running client. A PNG of the client
# display is saved at each step (windows shown, moved, minimized, restored, a second program,
# windows closed, session ended). Everything it started is ended when it finishes.
#
# usage: tools/demo.sh [FOLDER]     (default: $BUILD_ROOT/demo/<date-time>)
# Needs the x64 tree built and the run's Wine prefix, both made by tools/test.sh (BUILD_ROOT, the
# same as for tools/test.sh, default build/).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
BUILD_ROOT=${BUILD_ROOT:-$repo/build}
out=${1:-$BUILD_ROOT/demo/$(date +%Y%m%d-%H%M%S)}
bin=$BUILD_ROOT/x64/bin
for program in vekclient.exe testbed-mstscax/mstscax.dll VekSeamless.dll VekDwh.exe VekShell.exe VekTestServer.exe \
               VekSessionApp.exe VekDesktopProbe.exe; do
  if [ ! -f "$bin/$program" ]; then
    echo "demo: $bin/$program is missing: build first with tools/test.sh --x64-only (same BUILD_ROOT)" >&2
    exit 2
  fi
done
if [ ! -f "$BUILD_ROOT/wine/template/system.reg" ]; then
  echo "demo: no Wine prefix in $BUILD_ROOT/wine/template: run tools/test.sh --x64-only once (same BUILD_ROOT)" >&2
  exit 2
fi
mkdir -p "$out" "$BUILD_ROOT/tmp"
out=$(cd "$out" && pwd)
echo "demo: screenshots of the client display go to $out"
status=0
VEK_WINE_TEMPLATE=$BUILD_ROOT/wine/template VEK_DESKTOP_KEEPER=$BUILD_ROOT/desktop-keeper.exe VEK_TMP=$BUILD_ROOT/tmp WINEDEBUG=-all \
  python3 "$repo/tests/e2e/e2e_client.py" --demo --bin "$bin" --driver "$repo/testbed/driver" \
    --artifacts "$out" --screenshots "$out" || status=$?
ls -1 "$out"/*.png 2>/dev/null || true
echo "demo: done (status $status); screenshots in $out"
exit $status
