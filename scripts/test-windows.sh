#!/usr/bin/env bash
# Cross-builds the whole tool for Windows with MinGW-w64 against a static Qt
# (scripts/qt-mingw.sh), optimised, and runs its tests under Wine: the core,
# the Windows platform files, the GUI tests on Qt's offscreen platform, and
# ZTV.exe itself in a real window against the simulator of the native build
# in ./build (scripts/test.sh builds that first).
set -euo pipefail
cd "$(dirname "$0")/.."

# test: the Russian locale, under which Wine's ANSI code page is 1251.
scripts/setup.sh windows windesktop test
qt=$(scripts/qt-mingw.sh)
build=build-win
host_sim="$PWD/build/sim/ztv-sim"
[ -x "$host_sim" ] || host_sim=""
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake \
  -DZTV_QT_MINGW="$qt" -DCMAKE_BUILD_TYPE=Release \
  -DZTV_BUILD_SIM=OFF -DZTV_BUILD_BENCH=OFF -DZTV_HOST_SIM="$host_sim" \
  >/dev/null

. scripts/wine-env.sh "$build"
# Before the build: the build lists the tests by running them under Wine.
wine_start
cmake --build "$build" -j"$(nproc)"
cd "$build" && ctest --output-on-failure -j"$(nproc)"
