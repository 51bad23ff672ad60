#!/usr/bin/env bash
# Every program and DLL of the x64 tree must be a PE32+ x86-64 image and every one of the x86 tree
# a PE32 i386 image, linked without MinGW's runtime DLLs (a DLL that imports libwinpthread-1.dll or
# libstdc++-6.dll fails to load in a clean prefix). The images are those of each tree's bin folder
# and those its images.txt lists (every program and DLL the tree builds by default, written when
# the tree is configured): a listed image that is missing fails the check.
# usage: check_image_formats.sh <x64 tree> <x86 tree>
set -u
x64=$1; x86=$2; fail=0; count=0
check() { # tree format objdump
  local tree=$1 want=$2 tool=$3
  local list=$tree/images.txt images=() f
  [ -f "$list" ] || { echo "missing $list (configure the tree again)"; fail=1; count=0; return; }
  while IFS= read -r f; do
    [ -n "$f" ] || continue
    [ -f "$f" ] || { echo "missing image $f"; fail=1; }
  done < "$list"
  mapfile -t images < <({ cat "$list"; for f in "$tree"/bin/*.exe "$tree"/bin/*.dll; do echo "$f"; done; } |
                        while IFS= read -r f; do [ -f "$f" ] && readlink -f "$f"; done | sort -u)
  count=${#images[@]}
  [ "$count" -gt 0 ] || return
  # One objdump for the whole set: it names each file before its headers ("FILE:     file
  # format ..."), then lists the DLLs the file imports.
  local problems
  problems=$("$tool" -p "${images[@]}" | awk -v want="$want" '
    function finish() { if (file != "" && !good) print file ": not " want }
    /:[ \t]+file format / { finish(); file = $1; sub(/:$/, "", file); good = ($NF == want); next }
    /DLL Name: / { name = tolower($NF); if (name ~ /^(libwinpthread|libstdc\+\+|libgcc_s)/) print file ": imports a MinGW runtime DLL (" $NF ")" }
    END { finish() }')
  local seen
  seen=$("$tool" -f "${images[@]}" 2>/dev/null | grep -c ":[[:space:]]*file format ")
  if [ "$seen" -ne "$count" ]; then echo "$tree: objdump read $seen of $count images"; fail=1; fi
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
