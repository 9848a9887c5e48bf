#!/usr/bin/env bash
# The bank export over a fake Excel automation object under Wine, timed
# against the floor of an export on the serial line (target: under 1 %).
#
#   bench/run-win-bench.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh windows
build=build-win
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake \
  -DZTV_BUILD_SHELL=OFF -DZTV_BUILD_SIM=OFF -DZTV_BUILD_BENCH=OFF \
  >/dev/null
. scripts/wine-env.sh "$build"
wine_start
cmake --build "$build" -j"$(nproc)" --target win_export_bench
wine "$build/tests/win/win_export_bench.exe" "$@"
