#!/usr/bin/env bash
# The benchmark: move -> clip latency (with its split by hop), clip recompute at 1, 50 and 200
# windows, idle CPU of the shell, the plug-in's host and both wineservers at 0 and 50 windows,
# start-up. Prints one table; the table and the raw figures go to the x64 tree's
# artifacts/bench/ (bench.txt, bench-samples.txt).
#
# usage: tools/bench.sh [--no-build] [bench.py options: --runs N --moves N --label TEXT ...]
#
# It runs the CTest entry bench_smoke in its full length, through tools/test.sh (its display and
# Wine prefix) with a run folder of its own ($BUILD_ROOT/bench-run, or $VEK_BENCH_RUN), so that it
# can run beside a test run of the same tree. The machine's load average is printed beside every figure: compare
# only runs made under similar load.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
BUILD_ROOT=${BUILD_ROOT:-$repo/build}
if [ "${1:-}" = "--no-build" ]; then
  shift
else
  "$repo/tools/test.sh" --x64-only -N >/dev/null
fi
run=${VEK_BENCH_RUN:-$BUILD_ROOT/bench-run} # VEK_BENCH_RUN: another folder, for two at once
mkdir -p "$run"
ln -sfn "$(cd "$BUILD_ROOT/x64" && pwd)" "$run/x64"
export VEK_BENCH_FULL=1 VEK_BENCH_ARGS="$*"
status=0
BUILD_ROOT=$run "$repo/tools/test.sh" --x64-only --no-build -R '^bench_smoke$' --output-on-failure || status=$?
artifacts=$BUILD_ROOT/x64/artifacts/bench
for arg in "$@"; do [ "${prev:-}" = "--artifacts" ] && artifacts=$arg; prev=$arg; done
cat "$artifacts/bench.txt" 2>/dev/null || true
exit $status
