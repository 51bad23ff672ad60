#!/usr/bin/env bash
# The checks that read the x86 tree must fail, not pass or skip, when a built x86 tree lacks an
# image they check, and skip (77) only when there is no x86 tree at all. Runs them on small trees
# made here from real x64 images (the x86 side is never reached with a real image).
# usage: check_checks_fail.sh <x64 bin folder>
set -u
bin64=$1
here=$(cd "$(dirname "$0")" && pwd)
tests=$(dirname "$here")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
expect() { # label rc text command... : the command must end with rc and print a line with text
  local label=$1 want=$2 text=$3 out rc
  shift 3
  out=$("$@" 2>&1); rc=$?
  if [ "$rc" = "$want" ] && grep -qF -- "$text" <<<"$out"; then
    echo "ok   $label (exit $rc)"
  else
    echo "FAIL $label: exit $rc, wanted $want with \"$text\"; output:"; sed 's/^/  /' <<<"$out"
    failures=$((failures + 1))
  fi
}
for f in VekVerify.dll VekShellHook64.dll VekStub64.exe; do
  [ -f "$bin64/$f" ] || { echo "FAIL missing $bin64/$f"; exit 1; }
done

# A one-image x64 tree, and an x86 tree that was configured and built but lacks its images.
mkdir -p "$work/x64/bin" "$work/x86/bin"
cp "$bin64/VekVerify.dll" "$work/x64/bin/"
echo "$work/x64/bin/VekVerify.dll" > "$work/x64/images.txt"
echo "$work/x86/bin/VekStub32.exe" > "$work/x86/images.txt"

images=("$tests/build/check_image_formats.sh")
expect "images: a listed x86 image is missing" 1 "missing image $work/x86/bin/VekStub32.exe" \
  bash "${images[@]}" "$work/x64" "$work/x86"
expect "images: no x86 tree" 77 "SKIP the x86 images" bash "${images[@]}" "$work/x64" "$work/none"
rm "$work/x86/images.txt"
expect "images: an x86 tree without its list" 1 "missing $work/x86/images.txt" \
  bash "${images[@]}" "$work/x64" "$work/x86"

exports=("$tests/support/check_dll_exports.sh" "$bin64/VekVerify.dll")
names=(FillAppStruct FreeAppstruct FreeApplicationDetails GetApplicationDetails GetServerDetails ProcessAppstruct)
expect "exports: the x86 DLL and probe are missing" 1 "FAIL missing" \
  bash "${exports[@]}" "$work/x86" verify_import_probe.exe "${names[@]}"
expect "exports: no x86 tree" 77 "SKIP the x86 checks" \
  bash "${exports[@]}" "$work/none" verify_import_probe.exe "${names[@]}"

hooks=("$tests/shellhook/check_hook_binaries.sh" x86_64-w64-mingw32-objdump i686-w64-mingw32-objdump "$bin64")
expect "hooks: the x86 library and stub are missing" 1 "FAIL: missing $work/x86/bin/VekShellHook32.dll" \
  bash "${hooks[@]}" "$work/x86/bin"
expect "hooks: no x86 tree" 77 "SKIP the x86 checks" bash "${hooks[@]}" "$work/none/bin"

[ $failures = 0 ] && echo "all checks behaved"
exit $((failures > 0))
