#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz, ZTV_FUZZ=ON) and runs
# them, each from its seed corpus in tests/fuzz/corpus/<target>/, then reports
# executions and findings per target.
#
#   scripts/fuzz.sh TARGET|all SECONDS     run for that long (per target)
#   scripts/fuzz.sh TARGET|all runs=N      run N inputs (CI)
#
# Targets: accept_reply frame_builder decode_record number_text form_storage
# log_import command_line. A target with a dictionary (tests/fuzz/<target>.dict:
# the words its input is made of) runs with it.
# New inputs that add coverage go to build-fuzz/corpus/<target>/ (kept between
# runs); a failing input is saved as build-fuzz/findings/<target>/crash-* and
# the script exits 1. Reproduce one with build-fuzz/tests/fuzz/fuzz_<target> FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

TARGETS=(accept_reply frame_builder decode_record number_text form_storage log_import command_line)
[ $# -eq 2 ] || { echo "usage: scripts/fuzz.sh TARGET|all SECONDS|runs=N" >&2; exit 2; }
which=$1
amount=$2
if [ "$which" = all ]; then
  chosen=("${TARGETS[@]}")
else
  [[ " ${TARGETS[*]} " == *" $which "* ]] || { echo "fuzz.sh: unknown target '$which'" >&2; exit 2; }
  chosen=("$which")
fi
if [[ "$amount" == runs=* ]]; then
  limit=(-runs="${amount#runs=}")
elif [[ "$amount" =~ ^[0-9]+$ ]]; then
  limit=(-max_total_time="$amount")
else
  echo "fuzz.sh: '$amount' is neither SECONDS nor runs=N" >&2
  exit 2
fi

scripts/setup.sh build fuzz
BUILD=build-fuzz
jobs=$(nproc); [ "$jobs" -gt 2 ] && jobs=2
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZTV_FUZZ=ON -DZTV_WERROR=ON \
    -DZTV_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$BUILD" -j"$jobs" --target fuzz_all >/dev/null

failed=0
printf '%-15s %12s %9s %s\n' target executions findings corpus
for t in "${chosen[@]}"; do
  corpus="$BUILD/corpus/$t"
  findings="$BUILD/findings/$t"
  mkdir -p "$corpus" "$findings"
  log="$BUILD/fuzz-$t.log"
  dict=()
  [ -f "tests/fuzz/$t.dict" ] && dict=(-dict="tests/fuzz/$t.dict")
  set +e
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$BUILD/tests/fuzz/fuzz_$t" "${limit[@]}" "${dict[@]}" -print_final_stats=1 -max_len=512 \
    -artifact_prefix="$findings/" "$corpus" "tests/fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  set -e
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  crashes=$(find "$findings" -type f | wc -l)
  printf '%-15s %12s %9s %s\n' "$t" "${execs:-?}" "$crashes" "$(find "$corpus" -type f | wc -l) inputs"
  # A target that reports no executions did not run: a failure as well.
  if [ "$rc" -ne 0 ] || [ "$crashes" -gt 0 ] || [ -z "$execs" ]; then
    failed=1
    echo "--- $t failed (exit $rc); last lines of $log:"
    tail -30 "$log"
  fi
done
exit "$failed"
