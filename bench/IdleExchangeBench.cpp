// CPU time against wall time while one unanswered exchange runs out its six
// windows (7 to 10 s): once with the port open on a silent ztv-sim, once with
// the port open on a device that has gone (the simulator ended after the
// open). A port that cannot be opened runs no windows at all: that case only
// checks that the exchange comes back at once.
//
//   link_bench_idle [--runs N]

#include <QCoreApplication>
#include <cstdio>

#include "BenchCommon.h"
#include "Faults.h"

using namespace ztv;

namespace {

constexpr double kTarget = 0.02;

// One line per case; returns whether every run met the target.
bool Report(const char* name, const std::vector<e2e::TimedExchange>& runs) {
  std::vector<double> ratios, walls;
  bool ok = !runs.empty();
  std::string each;
  for (const auto& r : runs) {
    const double ratio = r.wall > 0 ? r.cpu / r.wall : 1;
    ratios.push_back(ratio);
    walls.push_back(r.wall);
    ok = ok && r.reply.empty() && ratio < kTarget && r.wall >= 7.0 && r.wall <= 10.0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s%.5f", each.empty() ? "" : " ", ratio);
    each += buffer;
  }
  const bench::Spread ratio = bench::SpreadOf(ratios);
  const bench::Spread wall = bench::SpreadOf(walls);
  std::printf(
      "idle-exchange %-13s: cpu/wall max %.5f (runs: %s); wall %.2f..%.2f s; target < %.2f: "
      "%s\n",
      name, ratio.max, each.c_str(), wall.min, wall.max, kTarget, ok ? "PASS" : "FAIL");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = std::max(1, bench::IntArgument(argc, argv, "--runs", 2));
  const Bytes request = bench::RecordRequest();
  const double loadBefore = bench::LoadAverage();

  const std::vector<std::string> silentInstrument{"--baud", "9600", "--fault",
                                                  sim::FaultText(sim::FaultKind::Silence)};
  std::vector<e2e::TimedExchange> silent;
  {
    test::SimProcess sim;
    if (!sim.Start(silentInstrument, 15.0 + runs * 11.0)) {
      std::printf("idle-exchange: FAILED, ztv-sim did not start\n");
      return 1;
    }
    e2e::RealLink link(sim.Device());
    for (int i = 0; i < runs; ++i) {
      silent.push_back(e2e::RunExchange(link, request));
      if (!silent.back().opened) {
        std::printf("idle-exchange: FAILED, the simulator's port did not open\n");
        return 1;
      }
    }
  }

  std::vector<e2e::TimedExchange> gone;
  for (int i = 0; i < runs; ++i) {
    test::SimProcess sim;
    if (!sim.Start(silentInstrument, 30)) {
      std::printf("idle-exchange: FAILED, ztv-sim did not start\n");
      return 1;
    }
    e2e::RealLink link(sim.Device());
    PortOpenScope open(link.Exchange());
    sim.Stop();  // the pty's other side closes: the device has gone
    e2e::TimedExchange run;
    e2e::CpuWallMeter meter;
    run.reply = link.Exchange().SendCommand(request);
    meter.Stop();
    run.wall = meter.Wall();
    run.cpu = meter.Cpu();
    gone.push_back(run);
  }

  std::vector<double> unopenableWalls;
  bool unopenableOk = true;
  {
    e2e::RealLink link("/nonexistent/ztv-no-such-port");
    for (int i = 0; i < runs; ++i) {
      const e2e::TimedExchange run = e2e::RunExchange(link, request);
      unopenableWalls.push_back(run.wall * 1000);
      unopenableOk = unopenableOk && run.reply.empty() && !run.opened && run.wall < 0.1;
    }
  }
  const double loadAfter = bench::LoadAverage();

  const bool ok = Report("port-open", silent) & Report("device-gone", gone);
  const bench::Spread unopenable = bench::SpreadOf(unopenableWalls);
  std::printf("idle-exchange cannot-open  : no windows, wall max %.3f ms; target < 100 ms: %s\n",
              unopenable.max, unopenableOk ? "PASS" : "FAIL");
  const bench::Spread late = bench::SleepOvershootMs(5);
  std::printf(
      "noise: 500 ms sleep wakes late by median %.2f ms, max %.2f ms; load average %.2f before, "
      "%.2f after\n",
      late.median, late.max, loadBefore, loadAfter);
  return ok && unopenableOk ? 0 : 1;
}
