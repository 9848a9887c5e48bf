// Wall time of one answered read-record exchange at 9600 bit/s against its
// floor: the request (20 bytes) and the reply (31 bytes) on the line at
// 10 bits per byte, plus the 500 ms of silence that ends the read.
//
//   link_bench_answered [--runs N]

#include <QCoreApplication>
#include <cstdio>

#include "BenchCommon.h"

using namespace ztv;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = std::max(3, bench::IntArgument(argc, argv, "--runs", 21));
  constexpr int kBaud = 9600;
  const double floorSeconds = (20.0 + 31.0) * 10.0 / kBaud + 0.5;

  const double loadBefore = bench::LoadAverage();
  test::SimProcess sim;
  if (!sim.Start({"--baud", std::to_string(kBaud)}, 30.0 + runs * 2.0)) {
    std::printf("answered-exchange: FAILED, ztv-sim did not start\n");
    return 1;
  }
  e2e::RealLink link(sim.Device());
  const Bytes request = bench::RecordRequest();

  // One exchange to warm up the process and the pty.
  e2e::RunExchange(link, request);
  std::vector<double> walls, ratios, cpuRatios;
  int failed = 0;
  for (int i = 0; i < runs; ++i) {
    const e2e::TimedExchange got = e2e::RunExchange(link, request);
    if (got.reply.size() != kRecordReplySize) {
      ++failed;
      continue;
    }
    walls.push_back(got.wall * 1000);
    ratios.push_back(got.wall / floorSeconds);
    cpuRatios.push_back(got.cpu / got.wall);
  }
  sim.Stop();
  const double loadAfter = bench::LoadAverage();
  if (walls.empty()) {
    std::printf("answered-exchange: FAILED, no run was answered (%d failed)\n", failed);
    return 1;
  }
  const bench::Spread wall = bench::SpreadOf(walls);
  const bench::Spread ratio = bench::SpreadOf(ratios);
  const bench::Spread cpu = bench::SpreadOf(cpuRatios);
  const bench::Spread late = bench::SleepOvershootMs(5);

  std::printf(
      "answered-exchange @%d bit/s: floor %.1f ms; wall median %.1f ms, min %.1f, max %.1f "
      "(%zu runs, %d unanswered)\n",
      kBaud, floorSeconds * 1000, wall.median, wall.min, wall.max, walls.size(), failed);
  std::printf("answered-exchange wall/floor: median %.4f, min %.4f, max %.4f; target <= 1.05: %s\n",
              ratio.median, ratio.min, ratio.max, ratio.median <= 1.05 ? "PASS" : "FAIL");
  std::printf("answered-exchange cpu/wall: median %.4f, max %.4f\n", cpu.median, cpu.max);
  std::printf(
      "noise: run-to-run spread %.1f ms (%.2f %% of the median); 500 ms sleep wakes late by "
      "median %.2f ms, max %.2f ms; load average %.2f before, %.2f after\n",
      wall.max - wall.min, (wall.max - wall.min) / wall.median * 100, late.median, late.max,
      loadBefore, loadAfter);
  return failed == 0 && ratio.median <= 1.05 ? 0 : 1;
}
