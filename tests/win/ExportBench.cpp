// The bank export over the fake automation object, timed: 288 records with
// data, every cell through IDispatch (GetIDsOfNames, Invoke), the serial line
// replaced by the fake instrument on a virtual clock. The time is set against
// the floor of a real export, whose serial line alone takes
// 288 × ((20 + 31) bytes × 10 bits / 9600 bit/s + 500 ms of silence).
//
//   win_export_bench [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BankExport.h"
#include "ExcelAutomation.h"
#include "FakeAutomation.h"
#include "FakeInstrument.h"
#include "Records.h"

using namespace ztv;
using namespace ztv::test;

namespace {

double ExportSeconds() {
  FakeExcel excel;
  excel.running = true;
  FakeSession face;
  for (int n = 1; n <= kRecordsPerBank; ++n) {
    face.instrument.SetRecord(n,
                              {ToBcd(static_cast<std::uint16_t>(n % 60)), 0x12, 0x14, 0x03, 0x05},
                              static_cast<std::uint16_t>(1230 + n), 293, 0xF87B);
  }
  FakeProgress progress;
  FakeDialogs dialogs;
  const FixedRegionalSettings regional{RegionalFormats::Russian()};
  ExcelAutomation sheet(
      RegionalFormats::Russian(), [&](IDispatch** o) { return excel.Attach(o); },
      [&](IDispatch** o) { return excel.Create(o); });
  const auto start = std::chrono::steady_clock::now();
  ExportBank(face, "0: 14.03.2005", progress, sheet, dialogs, regional);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // A run that did not write every row measures nothing. A row is five
  // cells (range and value) and the time stamp's number format.
  const std::size_t expectedCalls = 1 + 4 + 2 + 3 + 10 + 288 * 11;
  if (excel.calls.size() != expectedCalls || !excel.Leaks().empty()) {
    std::fprintf(stderr, "export incomplete: %zu automation calls, %zu leaks\n", excel.calls.size(),
                 excel.Leaks().size());
    std::exit(1);
  }
  return took.count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  ExportSeconds();  // warm-up
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(ExportSeconds());
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  const double floor = kRecordsPerBank * ((20.0 + 31.0) * 10.0 / 9600.0 + 0.5);
  const double percent = 100.0 * median / floor;
  std::printf(
      "export of %d rows over the fake automation object: median %.2f ms, min %.2f ms, "
      "max %.2f ms (%d runs)\n",
      kRecordsPerBank, median * 1e3, times.front() * 1e3, times.back() * 1e3, runs);
  std::printf("floor of a bank export on the serial line: %.1f s\n", floor);
  std::printf("ratio: %.4f %% (target under 1 %%): %s\n", percent, percent < 1.0 ? "PASS" : "FAIL");
  return percent < 1.0 ? 0 : 1;
}
