#!/bin/sh
# Builds the link benchmarks with ztv-sim and runs them.
#
#   bench/run-link-bench.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build-bench next to this repository's sources.
# Environment: RUNS (answered exchanges, default 21), IDLE_RUNS (unanswered
# exchanges per case, default 2), JOBS (parallel build jobs, default 2).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build_dir=${1:-"$source_dir/build-bench"}
runs=${RUNS:-21}
idle_runs=${IDLE_RUNS:-2}
jobs=${JOBS:-2}

cmake -S "$source_dir" -B "$build_dir" -DZTV_BUILD_BENCH=ON >/dev/null
cmake --build "$build_dir" -j "$jobs" --target ztv-sim link_bench_answered link_bench_idle >/dev/null

status=0
echo "== answered read-record exchange, $runs runs"
"$build_dir/bench/link_bench_answered" --runs "$runs" || status=1
echo "== unanswered exchange, $idle_runs runs per case"
"$build_dir/bench/link_bench_idle" --runs "$idle_runs" || status=1
exit $status
