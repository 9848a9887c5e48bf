#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build test demo
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
scripts/test-sanitizers.sh && scripts/test-fuzz.sh  # build-asan, build-fuzz
cd build && ctest --output-on-failure -j"$(nproc)"
../scripts/test-windows.sh  # build-win: the Windows build under Wine
