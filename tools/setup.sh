#!/usr/bin/env bash
# One-time set-up of a fresh Debian 12 machine, as root: packages, static Qt for MinGW, Wine check.
# Qt comes from the archives in ../shared/toolchains when present, else it is built from Debian's
# qtbase and qtsvg source packages with the same recipe (about an hour for both on four cores).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
VEK_QT_ROOT=${VEK_QT_ROOT:-/opt/vek-qt}
toolchains=${VEK_TOOLCHAINS:-$repo/../shared/toolchains}

packages=(
  cmake ninja-build make g++ perl python3 xz-utils file
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools binutils-mingw-w64
  googletest
  clang libclang-rt-14-dev qtbase5-dev
  # Without its preloader Wine maps the shared user data only after the Unix loader has placed
  # the libraries at random: now and then one lies there, and the new process ends at once
  # ("failed to map the shared user data"), silently, and a test fails by chance.
  wine wine64 wine64-preloader
  xvfb x11-utils xdotool imagemagick fonts-liberation
  openssl
)
missing=()
for p in "${packages[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi
update-alternatives --set x86_64-w64-mingw32-g++ /usr/bin/x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || true
update-alternatives --set x86_64-w64-mingw32-gcc /usr/bin/x86_64-w64-mingw32-gcc-posix >/dev/null 2>&1 || true
update-alternatives --set i686-w64-mingw32-g++ /usr/bin/i686-w64-mingw32-g++-posix >/dev/null 2>&1 || true
update-alternatives --set i686-w64-mingw32-gcc /usr/bin/i686-w64-mingw32-gcc-posix >/dev/null 2>&1 || true

# Source-package entries for the package sources this machine already uses: Debian 12 keeps them in
# deb822 .sources files, older set-ups in one-line .list files; either kind is copied with its type
# changed to deb-src. No host is named here: a machine with a mirror of its own keeps using it.
add_source_entries() {
  local apt=/etc/apt
  if grep -qs '^deb-src' "$apt/sources.list" "$apt"/sources.list.d/*.list ||
     grep -qsE '^Types:.*\<deb-src\>' "$apt"/sources.list.d/*.sources; then
    return 0
  fi
  local list=$apt/sources.list.d/vek-src.list deb822=$apt/sources.list.d/vek-src.sources
  cat "$apt/sources.list" "$apt"/sources.list.d/*.list 2>/dev/null | sed -n 's/^deb\([[:space:]]\)/deb-src\1/p' > "$list" || true
  # One stanza per paragraph: keep the enabled ones of type deb, as deb-src.
  for f in "$apt"/sources.list.d/*.sources; do [ -f "$f" ] && { cat "$f"; echo; }; done | awk 'BEGIN { RS = ""; ORS = "\n\n" }
    /(^|\n)Types:[^\n]*[[:space:]]deb([[:space:]]|$)/ && !/(^|\n)Enabled:[[:space:]]*no/ {
      sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' > "$deb822" || true
  [ -s "$list" ] || rm -f "$list"
  [ -s "$deb822" ] || rm -f "$deb822"
  if [ ! -e "$list" ] && [ ! -e "$deb822" ]; then
    echo "no package source is configured to take source packages from: add one to $apt and run again" >&2
    return 1
  fi
  apt-get update -qq
}

install_qt() { # arch folder
  local arch=$1 dest=$VEK_QT_ROOT/qt5-mingw-$1
  [ -f "$dest/lib/cmake/Qt5/Qt5Config.cmake" ] && return 0
  mkdir -p "$VEK_QT_ROOT"
  local archive=$toolchains/qt5.15.8-mingw-$arch-static.tar.xz
  if [ -f "$archive" ]; then
    echo "unpacking Qt for $arch"
    tar -xJf "$archive" -C "$VEK_QT_ROOT"
  else
    echo "building Qt for $arch from Debian's sources"
    add_source_entries
    bash "$repo/tools/build-qt-mingw.sh" "$arch" "$dest" "$VEK_QT_ROOT/src-$arch"
  fi
  # Qt's CMake files hard-code nothing absolute; qmake needs to know where it now lives.
  printf '[Paths]\nPrefix=..\n' > "$dest/bin/qt.conf"
}
install_qt x86_64
install_qt i686

# A first Wine start proves Wine works and fills Wine's own caches (the per-run prefixes are
# made by tools/test.sh).
tmp=$(mktemp -d)
WINEPREFIX=$tmp/prefix HOME=$tmp WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=" \
  /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 </dev/null
WINEPREFIX=$tmp/prefix wineserver -k >/dev/null 2>&1 || true
rm -rf "$tmp"
echo "setup complete"
