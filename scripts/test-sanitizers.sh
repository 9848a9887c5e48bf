#!/usr/bin/env bash
# The core, the simulator, the tool and all their tests (unit, GUI, end-to-end,
# fault scenarios) built with AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer (ZTV_SANITIZE=ON) in build-asan, then run by CTest. The first
# error a sanitizer finds ends that test. Nothing of ours is suppressed: the
# only suppressions, in tests/sanitizers/lsan.supp, are leaks inside system
# libraries (fontconfig building its cache on a fresh machine), each with its
# reason there.
#
# Left out here, and run by the normal build only: BankExportEndToEndTest, the
# real-time export of a whole bank (288 exchanges at 9600 bit/s, minutes of
# line time that a sanitizer adds nothing to); CliSilentInstrument, ztv-cli
# waiting out a silent instrument's reply windows in real time (close to two
# minutes of waiting; the code of an unanswered request runs here in the
# core's and the CLI's tests on the virtual clock); the fault scenarios over the
# slow, the chunked and the split lines (FaultFastSlowLine, FaultFastUsbLine,
# FaultFastUsb32Line, FaultFastSplitLine, FaultSlowLine, FaultUsbLine,
# FaultUsb32Line, FaultSplitLine), the code of Fault and FaultFast again with
# other timing; ArchiveCrashHarness, processes killed at random for a fixed
# time, whose code paths the archive's own fault tests run here; the long
# workbook of 1,100,000 readings (CliLongXlsxGoesOnInFurtherSheets), the same
# code as the short workbook tests at many times the memory; and RealDesktopPlacementTest
# and EscapeOnRealDesktop, which run the tool on a real X server, where the
# sanitizers stop the tool in the system's libraries before our code runs
# (libxkbcommon-x11 reads past a buffer while Qt connects; libdbus keeps a
# block to the end).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build test
BUILD=build-asan
jobs=$(nproc); [ "$jobs" -gt 2 ] && jobs=2
# No optimisation, line tables only: the cheapest build that still gives
# file and line in every report.
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS=-g1 -DZTV_SANITIZE=ON -DZTV_WERROR=ON \
  -DZTV_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j"$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=1"
cd "$BUILD"
ctest --output-on-failure --no-tests=error -j"$jobs" \
  -E 'BankExportEndToEndTest|CliSilentInstrument|RealDesktopPlacementTest|EscapeOnRealDesktop|ArchiveCrashHarness|CliLongXlsxGoesOnInFurtherSheets|^Fault(Fast)?(Slow|Usb|Usb32|Split)Line\.'
