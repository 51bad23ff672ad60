#!/usr/bin/env bash
# Every program and DLL of the x64 tree must be a PE32+ x86-64 image and every one of the x86 tree
# a PE32 i386 image, linked without MinGW's runtime DLLs (a DLL that imports libwinpthread-1.dll or
# libstdc++-6.dll fails to load in a clean prefix).
set -u
x64=$1; x86=$2; fail=0; count=0
check() { # dir format objdump
  local dir=$1 want=$2 tool=$3
  [ -d "$dir" ] || { echo "missing folder $dir"; fail=1; return; }
  local images=() f
  for f in "$dir"/*.exe "$dir"/*.dll; do [ -e "$f" ] && images+=("$f"); done
  count=${#images[@]}
  [ "$count" -gt 0 ] || return
  # One objdump for the whole folder: it names each file before its headers ("FILE:     file
  # format ..."), then lists the DLLs the file imports.
  local problems
  problems=$("$tool" -p "${images[@]}" | awk -v want="$want" '
    function finish() { if (file != "" && !good) print file ": not " want }
    /:[ \t]+file format / { finish(); file = $1; sub(/:$/, "", file); good = ($NF == want); next }
    /DLL Name: / { name = tolower($NF); if (name ~ /^(libwinpthread|libstdc\+\+|libgcc_s)/) print file ": imports a MinGW runtime DLL (" $NF ")" }
    END { finish() }')
  local seen
  seen=$("$tool" -f "${images[@]}" 2>/dev/null | grep -c ":[[:space:]]*file format ")
  if [ "$seen" -ne "$count" ]; then echo "$dir: objdump read $seen of $count images"; fail=1; fi
  if [ -n "$problems" ]; then echo "$problems"; fail=1; fi
}
check "$x64" pei-x86-64 x86_64-w64-mingw32-objdump
n64=$count; count=0
[ "$n64" -gt 0 ] || { echo "no x64 images found"; fail=1; }
if [ ! -d "$x86" ]; then
  # tools/test.sh --x64-only: the x86 images cannot be checked, so the test is skipped, not passed.
  echo "checked $n64 x64 images; SKIP the x86 images: no x86 tree in $x86"
  [ $fail = 0 ] && exit 77
  exit $fail
fi
check "$x86" pei-i386 i686-w64-mingw32-objdump
n86=$count
[ "$n86" -gt 0 ] || { echo "no x86 images found"; fail=1; }
echo "checked $n64 x64 and $n86 x86 images"
exit $fail
