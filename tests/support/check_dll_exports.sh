#!/usr/bin/env bash
# Checks that both builds of a DLL export exactly the given functions under their plain names (x86
# __stdcall names must not be decorated: callers look them up by name), and that an x86 program
# linked with the import library imports those plain names. With --ordinals the ordinals must be
# 1 to n in the order the names are given.
# Without an x86 tree (tools/test.sh --x64-only) the x64 checks still run; the x86 ones cannot, so
# the test is then reported as skipped (exit 77), never as passed.
# usage: check_dll_exports.sh [--ordinals] <x64 dll> <x86 build dir> <x86 probe program> <name>...
set -u
ordinals=0
[ "$1" = --ordinals ] && { ordinals=1; shift; }
x64_dll=$1
x86_tree=$2
x86_bin=$2/bin
probe=$3
shift 3
dll_name=$(basename "$x64_dll")
if [ $ordinals = 1 ]; then
  expected=$(i=0; for name in "$@"; do i=$((i + 1)); echo "$i $name"; done)
else
  expected=$(printf '%s\n' "$@" | sort)
fi
plain=$(printf '%s\n' "$@" | sort)
status=0

# With --ordinals "ordinal name" per export: objdump lists each name with its index into the
# address table, which is the ordinal less the ordinal base.
exports() { # objdump dll
  if [ $ordinals = 1 ]; then
    "$1" -p "$2" | awk '/^Export Address Table -- Ordinal Base/ {base = $NF}
                        /^\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^$/ {on = 0}
                        on {gsub(/[][]/, " "); print $1 + base, $NF}' | sort -n
  else
    "$1" -p "$2" | awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^$/ {on = 0}
                        on {print $NF}' | sort
  fi
}
check() { # label expected actual
  if [ "$3" != "$2" ]; then
    echo "FAIL $1:"; diff <(echo "$2") <(echo "$3"); status=1
  else
    echo "ok   $1: $(echo $3)"
  fi
}

[ -f "$x64_dll" ] || { echo "FAIL missing $x64_dll"; exit 1; }
x86_64-w64-mingw32-objdump -f "$x64_dll" | grep -q 'pei-x86-64' || { echo "FAIL $x64_dll is not x64"; status=1; }
check "x64 exports" "$expected" "$(exports x86_64-w64-mingw32-objdump "$x64_dll")"

# Only a missing x86 tree skips the x86 checks: in a built one, a missing image fails them.
if [ ! -d "$x86_tree" ]; then
  echo "SKIP the x86 checks: no x86 tree in $x86_tree (build it with tools/test.sh)"
  [ $status = 0 ] && exit 77
  exit $status
fi
for f in "$x86_bin/$dll_name" "$x86_bin/$probe"; do
  [ -f "$f" ] || { echo "FAIL missing $f"; exit 1; }
done
i686-w64-mingw32-objdump -f "$x86_bin/$dll_name" | grep -q 'pei-i386' || { echo "FAIL x86 dll is not i386"; status=1; }
check "x86 exports" "$expected" "$(exports i686-w64-mingw32-objdump "$x86_bin/$dll_name")"
# The x86 probe program calls every function through the import library.
imports=$(i686-w64-mingw32-objdump -p "$x86_bin/$probe" |
  awk -v dll="$dll_name" '/DLL Name:/ {on = ($3 == dll); next} on && /^$/ {on = 0}
       on && $1 ~ /^[0-9a-f]+$/ && NF == 3 {print $3}' | sort)
check "x86 imports of $probe" "$plain" "$imports"
exit $status
