#!/bin/sh
# Start-up of ZTV.exe under Wine beside the native tool, in one run: time from
# process start until the main window is first exposed and painted, and the
# resident memory then, each on the same virtual X server with a window
# manager (Xvfb and openbox), every start a first run (no settings). Prints
# both medians, their ratio (Wine / native; no target) and the size of
# ZTV.exe.
#
#   bench/startup_bench_wine.sh
#
# Builds both tools with their start-up probe (ZTV_STARTUP_PROBE) in
# build-startup and build-win-startup next to the sources; the Windows one
# against the static Qt of scripts/qt-mingw.sh, optimised as the product.
# Resident memory is VmRSS natively and the working set under Wine.
# Environment: RUNS (default 10), JOBS (build jobs, default 2).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
runs=${RUNS:-10}
jobs=${JOBS:-2}
native_build="$source_dir/build-startup"
win_build="$source_dir/build-win-startup"

cmake -S "$source_dir" -B "$native_build" -DCMAKE_CXX_FLAGS=-DZTV_STARTUP_PROBE \
  -DZTV_BUILD_TESTS=OFF -DZTV_BUILD_SIM=OFF -DZTV_BUILD_BENCH=OFF >/dev/null
cmake --build "$native_build" -j "$jobs" --target ZTV >/dev/null
qt=$("$source_dir/scripts/qt-mingw.sh")
cmake -S "$source_dir" -B "$win_build" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-mingw-w64.cmake" \
  -DZTV_QT_MINGW="$qt" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-DZTV_STARTUP_PROBE \
  -DZTV_BUILD_TESTS=OFF -DZTV_BUILD_SIM=OFF -DZTV_BUILD_BENCH=OFF >/dev/null
cmake --build "$win_build" -j "$jobs" --target ZTV >/dev/null

work=$(mktemp -d)
pids=""
cleanup() {
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The desktop: a virtual X server on a free display, and a window manager.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids="$pids $!"
read -r number <"$work/display"
export DISPLAY=":$number"
openbox >/dev/null 2>&1 &
pids="$pids $!"
sleep 1

# A Wine prefix of the run's own, its server kept running between the starts.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1
wineserver -w
wineserver -p
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
mkdir -p "$work/app"
cp "$win_build/shell/ZTV.exe" "$work/app/ZTV.exe"

now_us() { date +%s%6N; }
# One start: prints "<ms to the first shown window> <resident KiB>".
start_native() {
  rm -rf "$work/config" "$work/runtime"
  mkdir -p "$work/config" "$work/runtime"
  chmod 700 "$work/runtime"
  started=$(now_us)
  line=$(env XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
    timeout 30 "$native_build/shell/ZTV" 2>/dev/null | grep '^startup ' || true)
  report "$line"
}
start_wine() {
  wine reg delete 'HKCU\Software\ZTV' /f >/dev/null 2>&1 || true
  started=$(now_us)
  line=$(cd "$work/app" && timeout 60 wine ZTV.exe 2>/dev/null | tr -d '\r' | grep '^startup ' || true)
  report "$line"
}
report() {
  if [ -z "$1" ]; then
    echo "startup_bench_wine: a start reported nothing" >&2
    exit 2
  fi
  exposed=$(echo "$1" | sed -n 's/.*exposed_at_us=\([0-9]*\).*/\1/p')
  rss=$(echo "$1" | sed -n 's/.*vmrss_kib=\([0-9]*\).*/\1/p')
  echo "$(((exposed - started) / 1000)) $rss"
}

# One warm-up start of each fills the caches; it is not counted.
start_native >/dev/null
start_wine >/dev/null
i=0
while [ "$i" -lt "$runs" ]; do
  start_native >>"$work/native"
  start_wine >>"$work/wine"
  i=$((i + 1))
done

summary() {
  sort -n "$1" | awk -v name="$2" '
    { ms[NR] = $1; if ($2 > rss) rss = $2 }
    END {
      printf "%s: median %d ms (best %d, worst %d), resident %.1f MiB\n",
             name, ms[int((NR + 1) / 2)], ms[1], ms[NR], rss / 1024
    }'
}
echo "start-up to the first shown main window, $runs runs each, Xvfb with openbox:"
summary "$work/native" "native (Linux, xcb)"
summary "$work/wine" "ZTV.exe under Wine "
n_ms=$(sort -n "$work/native" | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
w_ms=$(sort -n "$work/wine" | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
n_kib=$(sort -n -k2 "$work/native" | tail -n 1 | cut -d' ' -f2)
w_kib=$(sort -n -k2 "$work/wine" | tail -n 1 | cut -d' ' -f2)
awk -v a="$w_ms" -v b="$n_ms" -v c="$w_kib" -v d="$n_kib" \
  'BEGIN { printf "ratio Wine / native: time %.2f, resident memory %.2f\n", a / b, c / d }'
product="$source_dir/build-win/shell/ZTV.exe"
[ -f "$product" ] || product="$win_build/shell/ZTV.exe"
echo "size of ZTV.exe: $(stat -c %s "$product") bytes ($product)"
