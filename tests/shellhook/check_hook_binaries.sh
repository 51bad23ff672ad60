#!/usr/bin/env bash
# Checks the built hook libraries and stubs of both architectures on the build host:
# - each library exports exactly the six functions under their compiler-decorated names;
# - each library has the section ".hooksha": shared, writable, one pointer in size;
# - no library imports shell32: it is loaded into every hooked process, which must not have to
#   load shell32 for it;
# - each stub is a Windows GUI program that imports the decorated InstallHook from the library of
#   its own bitness and carries its own failure text.
# usage: check_hook_binaries.sh <objdump x64> <objdump x86> <x64 bin folder> <x86 bin folder>
# Without an x86 tree (tools/test.sh --x64-only) the x64 checks still run; the x86 ones cannot, so
# the test is then reported as skipped (exit 77), never as passed.
set -u
objdump64=$1 objdump32=$2 bin64=$3 bin32=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Only a missing x86 tree skips the x86 checks: in a built one, a missing image fails them.
x86=1
[ -d "$(dirname "$bin32")" ] || x86=0

# g++ decorates the declarations of ShellHook.h the same way for both architectures (the
# default calling convention adds no suffix).
expected_exports=$(printf '%s\n' _Z11InstallHookP6HWND__ _Z13UninstallHookv _Z14GetPerfMessagev \
  _Z15GetDebugMessagev _Z16GetUpdateMessagev _Z18GetSeamlessMessagev | sort)

check_library() { # objdump dll pointer-size
  local objdump=$1 dll=$2 size=$3 exports section
  echo "== $dll"
  exports=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' \
    | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
  echo "exports:"; echo "$exports" | sed 's/^/  /'
  [ "$exports" = "$expected_exports" ] || fail "$dll exports differ from: $(echo $expected_exports)"
  section=$("$objdump" -h "$dll" | grep -A1 -E '^ +[0-9]+ \.hooksha ')
  echo "section:"; echo "$section" | sed 's/^/  /'
  [ -n "$section" ] || { fail "$dll has no .hooksha section"; return; }
  echo "$section" | tail -n1 | grep -qw SHARED || fail "$dll: .hooksha is not shared"
  echo "$section" | tail -n1 | grep -qw READONLY && fail "$dll: .hooksha is read-only"
  [ "$(echo "$section" | head -n1 | awk '{print $3}')" = "$size" ] || fail "$dll: .hooksha is not one pointer"
  echo "imports:"; "$objdump" -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: /  /p'
  "$objdump" -p "$dll" | grep -qi 'DLL Name: shell32\.dll' && fail "$dll imports shell32.dll"
}

check_stub() { # objdump exe dll failure-text
  local objdump=$1 exe=$2 dll=$3 text=$4 imports
  echo "== $exe"
  "$objdump" -p "$exe" | grep -q 'Subsystem.*(Windows GUI)' || fail "$exe is not a Windows GUI program"
  imports=$("$objdump" -p "$exe" | sed -n "/DLL Name: $dll/,/^\$/p")
  echo "$imports" | sed 's/^/  /'
  echo "$imports" | grep -qw '_Z11InstallHookP6HWND__' || fail "$exe does not import InstallHook from $dll"
  strings -el "$exe" | grep -qx "$text" || fail "$exe lacks \"$text\""
}

for f in "$bin64/VekShellHook64.dll" "$bin64/VekStub64.exe"; do
  [ -f "$f" ] || { echo "FAIL: missing $f"; exit 1; }
done
check_library "$objdump64" "$bin64/VekShellHook64.dll" 00000008
check_stub "$objdump64" "$bin64/VekStub64.exe" VekShellHook64.dll "Failed installing 64 bit hook"
# Each stub carries only its own text.
strings -el "$bin64/VekStub64.exe" | grep -q "Failed installing 32 bit hook" && fail "VekStub64 has the 32-bit text"
if [ $x86 = 0 ]; then
  echo "SKIP the x86 checks: no x86 tree in $bin32 (build it with tools/test.sh)"
  [ $failures = 0 ] && exit 77
  exit 1
fi
for f in "$bin32/VekShellHook32.dll" "$bin32/VekStub32.exe"; do
  [ -f "$f" ] || { echo "FAIL: missing $f"; exit 1; }
done
check_library "$objdump32" "$bin32/VekShellHook32.dll" 00000004
check_stub "$objdump32" "$bin32/VekStub32.exe" VekShellHook32.dll "Failed installing 32 bit hook"
strings -el "$bin32/VekStub32.exe" | grep -q "Failed installing 64 bit hook" && fail "VekStub32 has the 64-bit text"

[ $failures = 0 ] && echo "all checks passed"
exit $((failures > 0))
