#!/usr/bin/env bash
# The client is built in floors: app/ (start-up, settings, files, control loader, credentials) at
# the bottom, then session/ and dialogs/, then program/. Nothing in app/ may reach a floor above
# it, by an include or by linking one of that floor's libraries.
# usage: check_layers.sh <src/vekclient folder>    (exit 0 clean, 1 with every offending line)
#        check_layers.sh --self-test <src/vekclient folder>
set -u

# scan <client folder>: prints every offending line; exit 1 when there is one or when the tree
# does not look like the client's (a wrong folder must not pass as a clean one).
scan() {
  local root=$1 found=0 sources libs pattern
  [ -d "$root/app" ] && [ -d "$root/session" ] || { echo "FAIL no client tree at $root"; return 1; }
  sources=$(find "$root/app" -type f \( -name '*.h' -o -name '*.cpp' \) | wc -l)
  [ "$sources" -ge 10 ] || { echo "FAIL only $sources sources under $root/app"; return 1; }

  # Includes of the upper floors, by their path below the client folder or relative to a file.
  if grep -rnE --include='*.h' --include='*.cpp' \
       '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([.][.]/)*(session|dialogs|program)/' "$root/app"; then
    found=1
  fi

  # Libraries the upper floors define, linked from a CMake file of app/.
  libs=$(grep -rhoE --include=CMakeLists.txt '(vek_client_library\(NAME|add_library\(|add_executable\()[[:space:]]*[A-Za-z0-9_]+' \
           "$root/session" "$root/dialogs" "$root/program" 2>/dev/null |
         sed -E 's/.*[( ]([A-Za-z0-9_]+)$/\1/' | sort -u)
  [ -n "$libs" ] || { echo "FAIL no library names found above app/ in $root"; return 1; }
  pattern="(^|[^A-Za-z0-9_])($(tr '\n' '|' <<<"$libs" | sed 's/|$//'))([^A-Za-z0-9_]|$)"
  if grep -rnE --include=CMakeLists.txt "$pattern" "$root/app"; then
    found=1
  fi
  return $found
}

if [ "${1:-}" = "--self-test" ]; then
  # The scan must catch each kind of reach on a small copy of the tree's shape.
  real=$2 work=$(mktemp -d) failures=0
  trap 'rm -rf "$work"' EXIT
  make_tree() {
    rm -rf "$work/t"; mkdir -p "$work/t/app/part" "$work/t/session/host" "$work/t/dialogs" "$work/t/program"
    for i in $(seq 10); do echo '#include "app/part/Other.h"' >"$work/t/app/part/F$i.cpp"; done
    echo 'vek_client_library(NAME vekclient_part SOURCES F1.cpp LIBS vekclient_log)' >"$work/t/app/part/CMakeLists.txt"
    echo 'vek_client_library(NAME vekclient_host SOURCES A.cpp)' >"$work/t/session/host/CMakeLists.txt"
    echo 'vek_client_library(NAME vekclient_dialogs SOURCES D.cpp)' >"$work/t/dialogs/CMakeLists.txt"
    echo 'add_executable(vekclient WIN32 main.cpp)' >"$work/t/program/CMakeLists.txt"
  }
  expect() { # label want-rc
    scan "$work/t" >"$work/out" 2>&1; local rc=$?
    if [ $rc = "$2" ]; then echo "ok   $1"; else echo "FAIL $1: exit $rc, wanted $2"; sed 's/^/  /' "$work/out"; failures=$((failures + 1)); fi
  }
  make_tree; expect "clean tree" 0
  make_tree; echo '#include "session/host/BStr.h"' >>"$work/t/app/part/F3.cpp"; expect "session include" 1
  make_tree; echo '  #  include <dialogs/X.h>' >>"$work/t/app/part/F4.cpp"; expect "dialogs include, spaced" 1
  make_tree; echo '#include "../../program/P.h"' >"$work/t/app/part/F5.h"; expect "relative include" 1
  make_tree; sed -i 's/vekclient_log)/vekclient_log vekclient_host)/' "$work/t/app/part/CMakeLists.txt"; expect "link" 1
  make_tree; echo 'target_link_libraries(vekclient_part PUBLIC vekclient)' >>"$work/t/app/part/CMakeLists.txt"; expect "link program" 1
  make_tree; echo '#include "app/session/Same.h"' >>"$work/t/app/part/F6.cpp"; expect "a folder of app named session" 0
  make_tree; rm "$work/t/app/part/F"*.cpp; expect "too few sources" 1
  scan "$work/none" >/dev/null 2>&1 && { echo "FAIL a missing tree passed"; failures=$((failures + 1)); }
  [ $failures = 0 ] || exit 1
  set -- "$real"
fi

if scan "$1"; then
  echo "ok   nothing under app/ reaches session/, dialogs/ or program/"
else
  echo "FAIL the lines above reach from app/ into a floor above it"
  exit 1
fi
