#!/usr/bin/env bash
# Cross-builds the code that has no Qt (link, instrument, the Windows platform
# files) for Windows with MinGW-w64 and runs its tests under Wine, headless.
set -euo pipefail
cd "$(dirname "$0")/.."

# test: the Russian locale, under which Wine's ANSI code page is 1251.
scripts/setup.sh windows test
build=build-win
# No optimisation: GCC 12 at -O2 reports false overflows in the standard
# library (-Wstringop-overflow, -Wrestrict) that -Werror makes fatal.
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake \
  -DZTV_BUILD_SHELL=OFF -DZTV_BUILD_SIM=OFF -DZTV_BUILD_BENCH=OFF \
  >/dev/null

. scripts/wine-env.sh "$build"
# Before the build: the build lists the tests by running them under Wine.
wine_start
cmake --build "$build" -j"$(nproc)"
cd "$build" && ctest --output-on-failure -j"$(nproc)"
