#!/usr/bin/env bash
# The stand-in wtsapi32.dll must export every wtsapi32 function a session program imports, or the
# program does not even load in the testbed session. Checks:
#   - the DLL's export name is wtsapi32.dll and it lies in bin/testbed-session/, not in bin/
#     (where it would replace the system's wtsapi32 for every test program);
#   - it exports the functions the session shell is built to call;
#   - every wtsapi32 import of each program given is exported (the fake shell must also import
#     the channel functions); a program given that is not there fails the check.
# usage: check_standin_exports.sh <wtsapi32.dll> <VekFakeShell.exe> [more programs...]
set -u
objdump=x86_64-w64-mingw32-objdump
dll=$1; fake=$2; shift 2
status=0
fail() { echo "FAIL $*"; status=1; }

[ -f "$dll" ] || { echo "FAIL missing $dll"; exit 1; }
[ "$(basename "$(dirname "$dll")")" = testbed-session ] || fail "$dll is not in a testbed-session folder"
[ -e "$(dirname "$(dirname "$dll")")/wtsapi32.dll" ] && fail "a wtsapi32.dll lies in bin/ itself"
$objdump -p "$dll" | grep -Eq '^Name[[:space:]].*[[:space:]]wtsapi32\.dll$' || fail "export name is not wtsapi32.dll"

exports=$($objdump -p "$dll" | awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^$/ {on = 0}
                                    on {print $NF}' | sort)
imports() { # program
  $objdump -p "$1" | awk '/DLL Name:/ {on = (tolower($3) == "wtsapi32.dll"); next} on && /^$/ {on = 0}
                          on && NF == 3 && $1 ~ /^[0-9a-f]+$/ {print $3}' | sort -u
}
missing() { # names...
  comm -23 <(printf '%s\n' "$@" | sort -u) <(echo "$exports")
}

# What the session shell calls: the channel, log-off, process list, session notifications.
shell_calls="WTSVirtualChannelOpen WTSVirtualChannelQuery WTSVirtualChannelClose WTSVirtualChannelRead
  WTSVirtualChannelWrite WTSFreeMemory WTSLogoffSession WTSEnumerateProcessesW
  WTSRegisterSessionNotification WTSUnRegisterSessionNotification WTSQuerySessionInformationW"
gap=$(missing $shell_calls)
[ -z "$gap" ] && echo "ok   the session shell's calls are exported" || fail "not exported: $gap"

[ -f "$fake" ] || { echo "FAIL missing $fake"; exit 1; }
fake_imports=$(imports "$fake")
echo "$fake_imports" | grep -qx WTSVirtualChannelOpen || fail "$fake does not import WTSVirtualChannelOpen"
for program in "$fake" "$@"; do
  if [ ! -f "$program" ]; then
    fail "missing $program"
    continue
  fi
  list=$(imports "$program")
  gap=$(missing $list)
  if [ -n "$gap" ]; then
    fail "$(basename "$program") imports what the stand-in lacks: $gap"
  else
    echo "ok   $(basename "$program"): $(echo $list)"
  fi
done
exit $status
