#!/usr/bin/env bash
# The verdicts of the test runner (tools/wine-run.sh) on a GoogleTest program whose exit it judges:
# a program that passes and ends passes; a failing test fails; a program whose test passes but
# whose exit hangs fails within the runner's bound on the wait after the summary, with a message
# that says so, and is not left running; a program killed with SIGKILL while it ends (as Wine's
# server does to a process whose Unix side outlasts its exit) passes when its summary says every
# test passed, and says so, but fails when a test failed. Runs the runner as CTest does, in the
# run's environment from tools/test.sh.
# usage: check_runner_verdicts.sh <wine-run.sh> <runner_exit_probe.exe>
set -u
runner=$1
probe=$2
work=$(mktemp -d "${VEK_TMP:-/tmp}/runner-verdicts.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Each case gets this long in all: a runner that waits for a hung program for ever fails the case
# instead of the whole check running into CTest's time-out.
case_limit_s=150
failures=0

# The probe's own process (Wine names it by the path the runner was given); never another's.
probe_pids() { pgrep -f -- "^$probe " ; }

# label | probe mode | killed once its summary is out (kill/-) | wanted exit (0/nonzero) |
# text the output must hold | text it must not hold
cases=(
  "passes and ends|pass|-|0|[  PASSED  ] 1 test.|wine-run:"
  "a failing test|fail|-|nonzero|[  FAILED  ] ExitProbe.RunsItsTest|wine-run:"
  "passes, then its exit hangs|hang-join|-|nonzero|wine-run: the program did not end within|"
  "passes, then killed while it ends|hang-join|kill|0|wine-run: the program was killed (SIGKILL)|"
  "fails, then killed while it ends|fail-hang|kill|nonzero|[  FAILED  ] ExitProbe.RunsItsTest|wine-run: the program was killed"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r label mode kill want text absent <<<"$entry"
  started=$SECONDS
  out=$work/out
  VEK_EXIT_PROBE=$mode timeout -k 10 "$case_limit_s" bash "$runner" "$probe" --gtest_color=no >"$out" 2>&1 &
  runner_pid=$!
  problems=()
  if [ "$kill" = kill ]; then
    for _ in $(seq 600); do grep -q '^\[==========\] .* ran\.' "$out" && break; sleep 0.2; done
    pids=$(probe_pids)
    if [ -n "$pids" ]; then kill -KILL $pids; else problems+=("no probe process to kill after its summary"); fi
  fi
  wait "$runner_pid"
  rc=$?
  took=$((SECONDS - started))
  if [ "$took" -ge "$case_limit_s" ]; then
    problems+=("the runner did not end within $case_limit_s s")
  elif [ "$want" = 0 ] && [ "$rc" != 0 ]; then
    problems+=("exit $rc, wanted 0")
  elif [ "$want" = nonzero ] && [ "$rc" = 0 ]; then
    problems+=("exit 0, wanted a failure")
  fi
  if [ -n "$text" ] && ! grep -qF -- "$text" "$out"; then problems+=("no line with \"$text\""); fi
  if [ -n "$absent" ] && grep -qF -- "$absent" "$out"; then problems+=("a line with \"$absent\""); fi
  # A hung program left behind would hold the run's prefix.
  for _ in $(seq 50); do [ -z "$(probe_pids)" ] && break; sleep 0.2; done
  if [ -n "$(probe_pids)" ]; then
    problems+=("the probe is still running")
    kill -KILL $(probe_pids) 2>/dev/null
  fi
  if [ ${#problems[@]} = 0 ]; then
    echo "ok   $label (exit $rc after $took s)"
  else
    # The exit and the time tell a program that ended before it wrote anything from output lost.
    echo "FAIL $label: $(IFS=';'; echo "${problems[*]}") (exit $rc after $took s); output:"
    sed 's/^/  /' "$out"
    failures=$((failures + 1))
  fi
done
[ $failures = 0 ] && echo "the runner judged every case"
exit $((failures > 0))
