#!/usr/bin/env bash
# Checks that both builds of VekVerify.dll export exactly the library's six functions under their
# plain names, and that an x86 program linked with the import library imports those plain names
# (the x86 symbols are __stdcall-decorated, the export names must not be).
# usage: check_exports.sh <x64 VekVerify.dll> <x86 build dir>
set -u
x64_dll=$1
x86_bin=$2/bin
expected=$(printf '%s\n' FillAppStruct FreeAppstruct FreeApplicationDetails GetApplicationDetails \
  GetServerDetails ProcessAppstruct | sort)
status=0

exports() { # objdump dll
  "$1" -p "$2" | awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^$/ {on = 0}
                      on {print $NF}' | sort
}
check() { # label actual
  if [ "$2" != "$expected" ]; then
    echo "FAIL $1:"; diff <(echo "$expected") <(echo "$2"); status=1
  else
    echo "ok   $1: $(echo $2)"
  fi
}

for f in "$x64_dll" "$x86_bin/VekVerify.dll" "$x86_bin/verify_details.exe"; do
  [ -f "$f" ] || { echo "FAIL missing $f (build the x86 tree too)"; exit 1; }
done
x86_64-w64-mingw32-objdump -f "$x64_dll" | grep -q 'pei-x86-64' || { echo "FAIL $x64_dll is not x64"; status=1; }
i686-w64-mingw32-objdump -f "$x86_bin/VekVerify.dll" | grep -q 'pei-i386' || { echo "FAIL x86 dll is not i386"; status=1; }

check "x64 exports" "$(exports x86_64-w64-mingw32-objdump "$x64_dll")"
check "x86 exports" "$(exports i686-w64-mingw32-objdump "$x86_bin/VekVerify.dll")"

# The x86 test program calls all six functions through the import library.
imports=$(i686-w64-mingw32-objdump -p "$x86_bin/verify_details.exe" |
  awk '/DLL Name:/ {on = ($3 == "VekVerify.dll"); next} on && /^$/ {on = 0}
       on && $1 ~ /^[0-9a-f]+$/ && NF == 3 {print $3}' | sort)
check "x86 imports of verify_details.exe" "$imports"
exit $status
