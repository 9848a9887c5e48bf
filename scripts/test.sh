#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the
# README's test command, and what CI runs (.ci/run).
#
#   scripts/test.sh                    every stage, in the order below
#   scripts/test.sh native fuzz        only the stages named (run in the order below)
#   scripts/test.sh --list             the stages' names
#
# Stages:
#   setup       the Debian packages of every stage (scripts/setup.sh)
#   native      the normal build (build, RelWithDebInfo) and every test in it
#   release     the build the README gives users (build-release, Release),
#               the programs and benchmarks without the tests, built only:
#               the optimiser's warnings must be none either
#   sanitizers  the tests built with the sanitizers (scripts/test-sanitizers.sh)
#   fuzz        every fuzz target for a fixed number of inputs (scripts/test-fuzz.sh)
#   windows     the Windows cross build, tested under Wine (scripts/test-windows.sh)
#
# Every stage named runs, whatever happened to the ones before it; a stage
# stops at its own first failing step. Each stage's output goes to the
# terminal and to build-logs/<stage>.log. At the end comes one summary: each
# stage's status, duration and tests (CTest's count per suite, the runs of
# each fuzz target), and as its last line the sum over all suites,
# "N passed, N failed". A stage that fails without a failed test (a build
# error, a missing test count) counts as one failure there. The exit status
# is 0 only when every stage passed, 1 otherwise, 2 for an unknown stage.
set -euo pipefail
cd "$(dirname "$0")/.."

STAGES=(setup native release sanitizers fuzz windows)

usage() {
  echo "usage: scripts/test.sh [--list] [STAGE...]   (stages: ${STAGES[*]})" >&2
}

if [ $# -eq 1 ] && [ "$1" = --list ]; then
  printf '%s\n' "${STAGES[@]}"
  exit 0
fi
for name in "$@"; do
  if [[ " ${STAGES[*]} " != *" $name "* ]]; then
    echo "scripts/test.sh: unknown stage '$name'" >&2
    usage
    exit 2
  fi
done
chosen=()
for name in "${STAGES[@]}"; do
  if [ $# -eq 0 ] || [[ " $* " == *" $name "* ]]; then chosen+=("$name"); fi
done

jobs=$(nproc)
[ "$jobs" -gt 2 ] && jobs=2

# --- the stages: each runs in a subshell of its own with set -e -------------

stage_setup() {
  scripts/setup.sh build test demo fuzz windows windesktop
}

stage_native() {
  scripts/setup.sh build test demo
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZTV_WERROR=ON >/dev/null
  cmake --build build -j"$jobs"
  cd build
  # The fault scenarios spend their time in reply windows and silences, not
  # on the processor: they run twice as many at once, after the rest. Both
  # runs run, whatever the first one's outcome.
  local rc=0
  ctest --output-on-failure --no-tests=error -j"$jobs" -LE faults || rc=1
  ctest --output-on-failure --no-tests=error -j"$((jobs * 2))" -L faults || rc=1
  return "$rc"
}

stage_release() {
  scripts/setup.sh build
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DZTV_WERROR=ON -DZTV_BUILD_TESTS=OFF >/dev/null
  cmake --build build-release -j"$jobs"
}

stage_sanitizers() {
  scripts/test-sanitizers.sh
}

stage_fuzz() {
  scripts/test-fuzz.sh
}

stage_windows() {
  scripts/test-windows.sh
}

# --- reading the logs -------------------------------------------------------

# "P F" from CTest's closing counts ("97% tests passed, 2 tests failed out of
# 61"), summed over the CTest runs of the stage; nothing when the log has none.
ctest_counts() {
  sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\1 \2/p' "$1" |
    awk '{ failed += $1; total += $2 } END { if (NR > 0) print total - failed, failed }'
}

# fuzz.sh's table has a row per target: name, executions, findings, corpus
# ("N inputs"); a failed target also gets a line "--- NAME failed".
fuzz_table() {
  awk 'NF == 5 && $5 == "inputs" { print "row", $1, $2, $3 }
       $1 == "---" && $3 == "failed" { print "failed", $2 }' "$1"
}

# "P F" over the fuzz targets: a target passes when it ran a counted number
# of inputs, found nothing and did not fail; nothing when there is no table.
fuzz_counts() {
  fuzz_table "$1" | awk '
    $1 == "row" { order[++n] = $2; bad[$2] = ($3 !~ /^[0-9]+$/ || $4 != 0) }
    $1 == "failed" { bad[$2] = 1 }
    END { for (i = 1; i <= n; i++) if (bad[order[i]]) f++; else p++
          if (n > 0) print p + 0, f + 0 }'
}

# "target=runs ..." from fuzz.sh's table.
fuzz_runs() {
  fuzz_table "$1" | awk '$1 == "row" { printf "%s%s=%s", sep, $2, $3; sep = " " }'
}

# How many tests CTest listed as not run ("  55 - Name (Skipped)"); CTest
# counts them among the passed ones.
ctest_skipped() {
  grep -cE '^[[:space:]]+[0-9]+ - .* \((Skipped|Disabled)\)$' "$1" || true
}

duration() {
  printf '%d:%02d' $(($1 / 60)) $(($1 % 60))
}

# --- the run ----------------------------------------------------------------

mkdir -p build-logs
declare -A status seconds tests passed failed
interrupted() {
  echo "scripts/test.sh: interrupted" >&2
  exit 130
}
trap interrupted INT TERM

run_start=$SECONDS
for name in "${chosen[@]}"; do
  log="build-logs/$name.log"
  echo "==== $name ($(date '+%H:%M:%S'); log: $log)"
  start=$SECONDS
  # Not `stage || ...`: that would switch set -e off inside the stage.
  set +e
  (
    set -euo pipefail
    "stage_$name"
  ) 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  set -e
  seconds[$name]=$((SECONDS - start))

  counts=""
  case $name in
    native | sanitizers | windows)
      counts=$(ctest_counts "$log")
      if [ -z "$counts" ]; then
        tests[$name]="no CTest count"
      elif [ "$(ctest_skipped "$log")" -gt 0 ]; then
        tests[$name]="$(ctest_skipped "$log") of the passed skipped"
      fi
      ;;
    release)
      tests[$name]="built only"
      ;;
    fuzz)
      counts=$(fuzz_counts "$log")
      if [ -n "$counts" ]; then
        tests[$name]="runs: $(fuzz_runs "$log")"
      else
        tests[$name]="no fuzz table"
      fi
      ;;
  esac
  passed[$name]=0
  failed[$name]=0
  if [ -n "$counts" ]; then
    read -r p f <<<"$counts"
    passed[$name]=$p
    failed[$name]=$f
    tests[$name]="$p passed, $f failed${tests[$name]:+; ${tests[$name]}}"
  fi
  # A stage passes only when it exited 0, reported its test count (where it
  # has tests) and no test in it failed; a failed stage counts at least one
  # failure in the sum.
  if [ "$rc" -eq 0 ] && [[ "$name" =~ ^(native|sanitizers|windows|fuzz)$ ]] && [ -z "$counts" ]; then
    rc=1
  fi
  if [ "$rc" -eq 0 ] && [ "${failed[$name]}" -ne 0 ]; then
    rc=1
  fi
  if [ "$rc" -ne 0 ] && [ "${failed[$name]}" -eq 0 ]; then
    failed[$name]=1
    tests[$name]="${tests[$name]:-no tests}; the stage itself failed (exit $rc)"
  fi
  if [ "$rc" -eq 0 ]; then status[$name]=passed; else status[$name]=FAILED; fi
  echo "==== $name: ${status[$name]} in $(duration "${seconds[$name]}")"
done

# --- the summary ------------------------------------------------------------

total_passed=0
total_failed=0
any_failed=0
echo
echo "==== summary"
printf '%-11s %-7s %8s  %s\n' stage status time tests
for name in "${chosen[@]}"; do
  printf '%-11s %-7s %8s  %s\n' "$name" "${status[$name]}" "$(duration "${seconds[$name]}")" \
    "${tests[$name]:--}"
  total_passed=$((total_passed + passed[$name]))
  total_failed=$((total_failed + failed[$name]))
  [ "${status[$name]}" = passed ] || any_failed=1
done
printf '%-11s %-7s %8s\n' all "$([ "$any_failed" -eq 0 ] && echo passed || echo FAILED)" \
  "$(duration $((SECONDS - run_start)))"
echo "$total_passed passed, $total_failed failed"
exit "$any_failed"
