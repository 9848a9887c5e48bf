#!/usr/bin/env bash
# Provides a static Qt 6.4.2 for 64-bit Windows (MinGW-w64, posix threads) and
# prints its folder. Debian has no Qt for a Windows target, so it comes from
#   1. the prebuilt archive in ../shared/qt-mingw/ when it is there (as in CI):
#      unpacked into the cache, about a second;
#   2. otherwise Debian's own source of Qt base 6.4.2 (the version of the
#      host's Qt tools, which the build uses for moc, rcc and uic) and Qt Serial
#      Port 6.4.2 (Debian's, or the tarball ZTV_QTSERIALPORT_SOURCE names),
#      built into the cache: most of an hour on two cores.
# The cache is outside the work tree: $ZTV_CACHE, else ~/.cache/ztv.
#
#   qt=$(scripts/qt-mingw.sh)      then  -DZTV_QT_MINGW="$qt"
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
cache=${ZTV_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ztv}
name=qt-6.4.2-mingw-static
prefix=$cache/$name
shared=$root/../shared/qt-mingw
log() { echo "qt-mingw: $*" >&2; }

# Stops unless the SHA-256 sum of a tarball from ../shared is the one pinned
# for NAME in cmake/third-party.sha256.
check_pinned() {
  local tarball=$1 pinned=$2 expected actual
  expected=$(awk -v n="$pinned" '$2 == n { print $1 }' "$root/cmake/third-party.sha256")
  actual=$(sha256sum "$tarball" | cut -d' ' -f1)
  if [ -z "$expected" ] || [ "$actual" != "$expected" ]; then
    log "$tarball is not the pinned $pinned: SHA-256 $actual, pinned ${expected:-none}"
    exit 1
  fi
}

# A finished Qt has its CMake package, Serial Port and Charts (the chart
# window): a cache unpacked from an older archive without Charts is replaced.
ready() {
  [ -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ] &&
    [ -f "$prefix/lib/cmake/Qt6SerialPort/Qt6SerialPortConfig.cmake" ] &&
    [ -f "$prefix/lib/libQt6Charts.a" ] &&
    [ -f "$prefix/.ztv-complete" ]
}

if ready; then
  echo "$prefix"
  exit 0
fi
mkdir -p "$cache"
rm -rf "$prefix"

if [ -f "$shared/$name.tar.xz" ]; then
  check_pinned "$shared/$name.tar.xz" "$name.tar.xz"
  log "unpacking $shared/$name.tar.xz into $cache"
  tar -C "$cache" -xf "$shared/$name.tar.xz"
  touch "$prefix/.ztv-complete"
  echo "$prefix"
  exit 0
fi

# --- from source -----------------------------------------------------------

# Debian's source packages need deb-src lines for the suites in use: made from
# the machine's own deb lines (same mirror, suites and signing key). Taken out
# again when apt cannot use them, so apt is never left broken.
add_source_lines() {
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  local made
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    made=/etc/apt/sources.list.d/ztv-deb-src.sources
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee "$made" >/dev/null
  else
    made=/etc/apt/sources.list.d/ztv-deb-src.list
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $sudo tee "$made" >/dev/null
  fi
  log "added $made for Debian's sources"
  if ! $sudo apt-get update -qq; then
    $sudo rm -f "$made"
    log "apt could not use $made; removed it"
    exit 1
  fi
}
log "no prebuilt archive at $shared: building Qt from source into $cache (about an hour)"
"$here/setup.sh" build windows qtsource
work=$cache/qt-src
mkdir -p "$work"
cd "$work"

if [ ! -d qtbase-everywhere-src-6.4.2 ]; then
  if ! ls qt6-base_6.4.2*.orig.tar.xz >/dev/null 2>&1; then
    # Debian's source package of Qt base needs a deb-src line for the suites in use.
    if ! apt-get source --download-only qt6-base >/dev/null 2>&1; then
      add_source_lines
      apt-get source --download-only qt6-base
    fi
  fi
  tar xf qt6-base_6.4.2*.orig.tar.xz
fi
if [ ! -d qtserialport-6.4.2 ] && [ ! -d qtserialport-everywhere-src-6.4.2 ]; then
  # ZTV_QTSERIALPORT_SOURCE may name a tarball of Qt Serial Port 6.4.2.
  tarball=${ZTV_QTSERIALPORT_SOURCE:-$shared/qtserialport-6.4.2.tar.xz}
  if [ -f "$tarball" ]; then
    [ "$tarball" != "$shared/qtserialport-6.4.2.tar.xz" ] || check_pinned "$tarball" qtserialport-6.4.2.tar.xz
    tar xf "$tarball"
  elif apt-get source --download-only qt6-serialport; then
    tar xf qt6-serialport_6.4.2*.orig.tar.xz
  else
    log "no source of Qt Serial Port 6.4.2: Debian's could not be fetched;"
    log "set ZTV_QTSERIALPORT_SOURCE to a tarball of it (qtserialport-everywhere-src-6.4.2.tar.xz)"
    exit 1
  fi
fi
serialport_src=$(ls -d qtserialport-6.4.2 qtserialport-everywhere-src-6.4.2 2>/dev/null | head -n 1)

cat >toolchain.cmake <<'TC'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TC

# Only what the tool and its tests use: Core, Gui, Widgets, Test, the
# Windows and offscreen platforms; Qt's own copies of its third-party parts.
cmake -S qtbase-everywhere-src-6.4.2 -B build-qtbase -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DBUILD_SHARED_LIBS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_dbus=OFF \
  -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=ON \
  -DFEATURE_system_zlib=OFF -DFEATURE_icu=OFF -DFEATURE_harfbuzz=ON -DFEATURE_system_harfbuzz=OFF \
  -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF -DFEATURE_system_pcre2=OFF \
  -DFEATURE_system_jpeg=OFF -DFEATURE_jpeg=OFF \
  -DFEATURE_tabletevent=OFF # Debian's source drops the Wintab header that tablet input needs
cmake --build build-qtbase --parallel "$(nproc)"
cmake --install build-qtbase

# Relocatable: Qt's toolchain file chain-loads the MinGW one from inside the prefix.
cp toolchain.cmake "$prefix/lib/cmake/Qt6/mingw-w64.toolchain.cmake"
sed -i "s|set(__qt_initially_configured_toolchain_file \".*\")|set(__qt_initially_configured_toolchain_file \"\${CMAKE_CURRENT_LIST_DIR}/mingw-w64.toolchain.cmake\")|" \
  "$prefix/lib/cmake/Qt6/qt.toolchain.cmake"
rm -rf "$prefix/doc"

"$prefix/bin/qt-cmake" -S "$serialport_src" -B build-qtserialport -G Ninja \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
cmake --build build-qtserialport --parallel "$(nproc)"
cmake --install build-qtserialport

touch "$prefix/.ztv-complete"
log "built $prefix (the sources stay in $work; remove it to save space)"
echo "$prefix"
