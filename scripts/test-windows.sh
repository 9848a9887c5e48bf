#!/usr/bin/env bash
# Cross-builds the whole tool for Windows with MinGW-w64 against a static Qt
# (scripts/qt-mingw.sh), optimised, and runs its tests under Wine: the core,
# the Windows platform files, the GUI tests on Qt's offscreen platform, and
# ZTV.exe itself in a real window against the simulator of the native build
# in ./build (built here first when it is not there or not up to date). Then
# ztv-cli.exe alone, built with the window switched off (build-win-cli).
set -euo pipefail
cd "$(dirname "$0")/.."

# test: the Russian locale, under which Wine's ANSI code page is 1251.
scripts/setup.sh build windows windesktop test
jobs=$(nproc); [ "$jobs" -gt 2 ] && jobs=2
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZTV_WERROR=ON >/dev/null
fi
cmake --build build -j"$jobs" --target ztv-sim
host_sim="$PWD/build/sim/ztv-sim"
qt=$(scripts/qt-mingw.sh)
build=build-win
# Every part named, so that a folder configured otherwise before (say with
# the window switched off) cannot leave tests out.
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake \
  -DZTV_QT_MINGW="$qt" -DCMAKE_BUILD_TYPE=Release -DZTV_WERROR=ON \
  -DZTV_BUILD_SHELL=ON -DZTV_BUILD_CLI=ON -DZTV_BUILD_TESTS=ON \
  -DZTV_BUILD_SIM=OFF -DZTV_BUILD_BENCH=OFF -DZTV_HOST_SIM="$host_sim" \
  >/dev/null

. scripts/wine-env.sh "$build"
# Before the build: the build lists the tests by running them under Wine.
wine_start
cmake --build "$build" -j"$jobs"
# A failure here is the run's result, but the build below is still made.
tests_status=0
(cd "$build" && exec ctest --output-on-failure --no-tests=error -j"$jobs") || tests_status=$?

# ztv-cli.exe on its own, with the window switched off (build-win-cli): that
# build must configure and build as well, and the program start.
cmake -S . -B build-win-cli -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake \
  -DZTV_QT_MINGW="$qt" -DCMAKE_BUILD_TYPE=Release -DZTV_WERROR=ON \
  -DZTV_BUILD_SHELL=OFF -DZTV_BUILD_CLI=ON -DZTV_BUILD_TESTS=OFF \
  -DZTV_BUILD_SIM=OFF -DZTV_BUILD_BENCH=OFF >/dev/null
cmake --build build-win-cli -j"$jobs" --target ztv-cli
version=$(wine build-win-cli/cli/ztv-cli.exe --version </dev/null)
echo "build-win-cli/cli/ztv-cli.exe --version: $version"
if [[ "$version" != "ztv-cli "[0-9]* ]]; then
  echo "test-windows.sh: ztv-cli.exe of build-win-cli gave no version" >&2
  exit 1
fi
exit "$tests_status"
