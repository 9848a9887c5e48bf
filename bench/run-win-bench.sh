#!/usr/bin/env bash
# The bank export over a fake Excel automation object under Wine, timed
# against the floor of an export on the serial line (target: under 1 %).
#
#   bench/run-win-bench.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh windows
# A build folder of its own without Qt (no window, no ztv-cli): the test
# build in build-win keeps every part it was configured with.
build=build-win-bench
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake \
  -DZTV_BUILD_SHELL=OFF -DZTV_BUILD_CLI=OFF -DZTV_BUILD_SIM=OFF -DZTV_BUILD_BENCH=OFF \
  >/dev/null
. scripts/wine-env.sh "$build"
wine_start
jobs=$(nproc); [ "$jobs" -gt 2 ] && jobs=2
cmake --build "$build" -j"$jobs" --target win_export_bench
wine "$build/tests/win/win_export_bench.exe" "$@"
