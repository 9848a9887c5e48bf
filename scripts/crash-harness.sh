#!/usr/bin/env bash
# The crash harness for longer than CTest runs it (tests/crash): the window,
# two ztv-cli writers and an importer on one archive, kill -9 at random
# points, then every reading reported kept looked up in the archive and
# SQLite's integrity check. Builds what it needs in `build` (or $ZTV_BUILD)
# and runs it at a low priority; the figures come at the end.
#
#   scripts/crash-harness.sh [--minutes N] [--seed S] [--keep]   (default 30 minutes)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${ZTV_BUILD:-build}
args=("$@")
if [[ " $* " != *" --minutes "* && " $* " != *" --seconds "* ]]; then
  args+=(--minutes 30)
fi
jobs=$(nproc); [ "$jobs" -gt 2 ] && jobs=2
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD" -j"$jobs" --target crash_harness >/dev/null
exec nice -n 10 "$BUILD/tests/crash/crash_harness" "${args[@]}"
