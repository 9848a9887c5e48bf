#!/usr/bin/env bash
# Soak of the current-data logging against ztv-sim with random faults (see
# soak_logging.cpp). Builds bench/soak_logging in build-faults and runs it at
# a low priority for SECONDS (default 1800), printing a line a minute and the
# figures at the end.
#
#   bench/soak.sh [SECONDS] [SEED]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-1800}
seed=${2:-1}
BUILD=${ZTV_SOAK_BUILD:-build-faults}
jobs=$(nproc); [ "$jobs" -gt 2 ] && jobs=2
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD" -j"$jobs" --target soak_logging >/dev/null

runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$runtime/config" \
  nice -n 10 "$BUILD/bench/soak_logging" --seconds "$seconds" --seed "$seed" --folder "$runtime"
