#!/usr/bin/env bash
# Checks that both builds of VekSeamless.dll export exactly the plug-in's ten functions under their
# plain names with ordinals 1 to 10 in the alphabetical order of the names (x86 __stdcall names
# must not be decorated: the RDP control looks up "VirtualChannelEntry"), and that an x86 program
# linked with the import library imports those plain names.
# usage: check_exports.sh <x64 VekSeamless.dll> <x86 build dir>
set -u
x64_dll=$1
x86_bin=$2/bin
expected=$(cat <<'LIST'
1 EnableLayered
2 RegisterTest
3 SetAutoStartOptions
4 SetSharedMemory
5 SetWorkareaInfo
6 VEKClipAll
7 VEKClipNone
8 VEKGotDisconnect
9 VirtualChannelEntry
10 VirtualChannelExit
LIST
)
status=0

# "ordinal name" per export: objdump lists each name with its index into the address table, which
# is the ordinal less the ordinal base.
exports() { # objdump dll
  "$1" -p "$2" | awk '/^Export Address Table -- Ordinal Base/ {base = $NF}
                      /^\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^$/ {on = 0}
                      on {gsub(/[][]/, " "); print $1 + base, $NF}' | sort -n
}
check() { # label actual
  if [ "$2" != "$expected" ]; then
    echo "FAIL $1:"; diff <(echo "$expected") <(echo "$2"); status=1
  else
    echo "ok   $1: $(echo $2)"
  fi
}

for f in "$x64_dll" "$x86_bin/VekSeamless.dll" "$x86_bin/seamless_import_probe.exe"; do
  [ -f "$f" ] || { echo "FAIL missing $f (build the x86 tree too)"; exit 1; }
done
x86_64-w64-mingw32-objdump -f "$x64_dll" | grep -q 'pei-x86-64' || { echo "FAIL $x64_dll is not x64"; status=1; }
i686-w64-mingw32-objdump -f "$x86_bin/VekSeamless.dll" | grep -q 'pei-i386' || { echo "FAIL x86 dll is not i386"; status=1; }

check "x64 exports" "$(exports x86_64-w64-mingw32-objdump "$x64_dll")"
check "x86 exports" "$(exports i686-w64-mingw32-objdump "$x86_bin/VekSeamless.dll")"

# The x86 probe program calls all ten functions through the import library: it must import the
# plain names from VekSeamless.dll.
imports=$(i686-w64-mingw32-objdump -p "$x86_bin/seamless_import_probe.exe" |
  awk '/DLL Name:/ {on = ($3 == "VekSeamless.dll"); next} on && /^$/ {on = 0}
       on && $1 ~ /^[0-9a-f]+$/ && NF == 3 {print $3}' | sort)
plain=$(echo "$expected" | awk '{print $2}' | sort)
if [ "$imports" != "$plain" ]; then
  echo "FAIL x86 imports of seamless_import_probe.exe:"; diff <(echo "$plain") <(echo "$imports"); status=1
else
  echo "ok   x86 imports of seamless_import_probe.exe: $(echo $imports)"
fi
exit $status
