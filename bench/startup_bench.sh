#!/bin/sh
# Start-up benchmark of the desktop tool: time from process start until the
# main window is first exposed and painted, and the resident memory then.
#
#   bench/startup_bench.sh [BUILD_DIR]
#
# Builds the tool with its start-up probe (ZTV_STARTUP_PROBE: the binary
# prints when its window is first on the screen and its VmRSS, then ends) in
# BUILD_DIR, default build-startup next to the sources (the project's default
# build type, as the tool's own build), and starts it RUNS times (default 15)
# on Qt's offscreen platform with a private settings and runtime folder, so
# every start is a first run. Reports the median, best and worst time and the
# largest VmRSS against the targets (300 ms, 60 MiB); exits 1 when a target is
# missed. Environment: RUNS, JOBS (build jobs, default 2), ARCHIVE (an archive
# of readings, say the year-long one of the archive benchmark, put in the
# user's place for every start: the tool must start as fast with it, and
# must not open it; the run fails when the archive or its write-ahead files
# changed).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build_dir=${1:-"$source_dir/build-startup"}
runs=${RUNS:-15}
jobs=${JOBS:-2}
target_ms=300
target_kib=$((60 * 1024))

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_CXX_FLAGS=-DZTV_STARTUP_PROBE \
  -DZTV_BUILD_TESTS=OFF -DZTV_BUILD_SIM=OFF -DZTV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j "$jobs" --target ZTV >/dev/null
tool="$build_dir/shell/ZTV"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/data/ztv"
archive_state() {
  ls -l --time-style=full-iso "$1" "$1-wal" "$1-shm" 2>/dev/null || true
}
if [ -n "${ARCHIVE:-}" ]; then
  ARCHIVE="$(cd "$(dirname "$ARCHIVE")" && pwd)/$(basename "$ARCHIVE")"
  ln -s "$ARCHIVE" "$work/data/ztv/archive.sqlite"
  archive_before=$(archive_state "$ARCHIVE")
fi

# One warm-up start fills the file cache; it is not counted.
i=0
while [ "$i" -le "$runs" ]; do
  rm -rf "$work/config" "$work/runtime"
  mkdir -p "$work/config" "$work/runtime"
  chmod 700 "$work/runtime"
  started=$(date +%s%6N)
  line=$(env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" \
    XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/data" timeout 20 "$tool" 2>/dev/null |
    grep '^startup ' || true)
  if [ -z "$line" ]; then
    echo "startup_bench: run $i: the tool reported no start-up" >&2
    exit 2
  fi
  exposed=$(echo "$line" | sed -n 's/.*exposed_at_us=\([0-9]*\).*/\1/p')
  rss=$(echo "$line" | sed -n 's/.*vmrss_kib=\([0-9]*\).*/\1/p')
  if [ "$i" -gt 0 ]; then
    echo "$(((exposed - started) / 1000)) $rss" >>"$work/results"
  fi
  i=$((i + 1))
done

if [ -n "${ARCHIVE:-}" ]; then
  if [ "$(archive_state "$ARCHIVE")" != "$archive_before" ] ||
    [ -e "$work/data/ztv/archive.sqlite-wal" ]; then
    echo "startup_bench: the tool opened the archive while starting" >&2
    exit 1
  fi
  echo "archive present at every start: $ARCHIVE ($(wc -c <"$ARCHIVE") bytes), not opened"
fi
sort -n "$work/results" | awk -v runs="$runs" -v target_ms="$target_ms" \
  -v target_kib="$target_kib" '
  { ms[NR] = $1; if ($2 > rss) rss = $2 }
  END {
    median = ms[int((NR + 1) / 2)]
    printf "start-up to first shown main window (%d runs): median %d ms, best %d ms, worst %d ms (target < %d ms)\n",
           NR, median, ms[1], ms[NR], target_ms
    printf "resident memory after start: %.1f MiB (VmRSS %d KiB; target < %d MiB)\n",
           rss / 1024, rss, target_kib / 1024
    ok = median < target_ms && rss < target_kib
    if (rss <= 0) ok = 0
    print ok ? "startup_bench: within targets" : "startup_bench: TARGET MISSED"
    exit ok ? 0 : 1
  }'
