// A full bank export against ztv-sim at 9600 bit/s, as the tool runs it
// (real serial port, the export operation, the .xlsx workbook), without the
// window, three times in one run:
//   normal   the normal exchange: wall time against 288 x 553.1 ms
//            (request and reply on the line, 53.1 ms, and 500 ms of silence)
//   fast     the fast exchange: wall time against the line limit,
//            288 x 53.1 ms
//   chunked  the fast exchange with the simulator handing bytes over every
//            16 ms as USB adapters do: against the line limit, no target
// For each: the share of the time spent outside the serial exchange and the
// spread of the exchanges; then the resident memory and the machine's noise.
//
//   export_bench [--bank B]
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "BankExport.h"
#include "BenchCommon.h"
#include "XlsxWorkbook.h"

namespace ztv::bench {
namespace {

// The exchange, with the time spent in it counted.
class TimedLink final : public IDeviceExchange {
 public:
  explicit TimedLink(IDeviceExchange& inner) : inner_(inner) {}
  void OpenComPort() override {
    Timed([&] { inner_.OpenComPort(); });
  }
  using IDeviceExchange::SendCommand;
  Bytes SendCommand(const Bytes& frame, const ReplyCheck& isAnswer) override {
    Bytes reply;
    const double before = seconds;
    Timed([&] { reply = inner_.SendCommand(frame, isAnswer); });
    each.push_back((seconds - before) * 1000);
    ++exchanges;
    if (!reply.empty()) ++answered;
    return reply;
  }
  void CloseComPort() override {
    Timed([&] { inner_.CloseComPort(); });
  }
  std::optional<PortOpenFailure> PortFailure() const override { return inner_.PortFailure(); }
  void SetPortWait(PortWait wait) override { inner_.SetPortWait(std::move(wait)); }
  bool BeginPortSession() override { return inner_.BeginPortSession(); }
  void EndPortSession() override {
    Timed([&] { inner_.EndPortSession(); });
  }
  double seconds = 0;
  std::vector<double> each;  // ms of every SendCommand
  int exchanges = 0;
  int answered = 0;

 private:
  template <typename F>
  void Timed(F&& f) {
    const auto start = e2e::Steady::now();
    f();
    seconds += e2e::SecondsSince(start);
  }
  IDeviceExchange& inner_;
};

class Session final : public IFrontEnd {
 public:
  explicit Session(IDeviceExchange& link) : link_(link) {}
  std::string DeviceAddressText() override { return "255.255.255"; }
  IStatusLine& Status() override { return status_; }
  IDeviceExchange& Link() override { return link_; }

 private:
  IDeviceExchange& link_;
  e2e::TextStatusLine status_;
};

class Progress final : public IProgress {
 public:
  void Show() override {}
  void SetProgress(int v) override { value = v; }
  void Close() override {}
  void ProcessMessages() override { QCoreApplication::processEvents(); }
  bool CancelRequested() override { return false; }
  int value = 0;
};

class Dialogs final : public IDialogs {
 public:
  void ShowMessage(const std::string& text) override { std::printf("message: %s\n", text.c_str()); }
  void BringMainWindowToFront() override {}
};

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

struct Run {
  const char* name;
  std::vector<std::string> line;  // ztv-sim options beyond the speed
  bool fast;
  double floorPerRecord;  // seconds
  double target;          // wall / floor; 0: none
};

// Exports the bank once; prints its lines and returns whether it met its target.
bool Export(const Run& run, int bank) {
  std::vector<std::string> args{"--baud", "9600"};
  args.insert(args.end(), run.line.begin(), run.line.end());
  test::SimProcess sim;
  if (!sim.Start(args, 600)) {
    std::fprintf(stderr, "export_bench: the simulator did not start\n");
    return false;
  }
  QTemporaryDir folder;
  e2e::RealLink link(sim.Device());
  link.Exchange().SetFastExchange(run.fast);
  TimedLink timed(link.Exchange());
  Session session(timed);
  Progress progress;
  Dialogs dialogs;
  const FixedRegionalSettings regional{RegionalFormats::Russian()};
  std::string written;
  XlsxWorkbook workbook(folder.path().toStdString(), "bench", regional.Current(),
                        [&](const std::string& path, const std::string&) { written = path; });

  const auto start = e2e::Steady::now();
  ExportBank(session, std::to_string(bank) + ": bench", progress, workbook, dialogs, regional);
  const double wall = e2e::SecondsSince(start);

  const double floor = kRecordsPerBank * run.floorPerRecord;
  const double outside = wall - timed.seconds;
  const Spread each = SpreadOf(timed.each);
  const bool answered = timed.answered == kRecordsPerBank;
  const bool met = run.target <= 0 || wall / floor <= run.target;
  std::printf("export_bench %-8s: bank %d, %d exchanges, %d answered, file %s\n", run.name, bank,
              timed.exchanges, timed.answered, written.empty() ? "(none)" : "written");
  char target[64] = "no target";
  if (run.target > 0) std::snprintf(target, sizeof target, "target <= %.2f", run.target);
  std::printf(
      "export_bench %-8s: wall %.2f s, floor %.2f s (288 x %.1f ms), wall/floor %.4f (%s)%s\n",
      run.name, wall, floor, run.floorPerRecord * 1000, wall / floor, target,
      run.target > 0 ? (met ? ": PASS" : ": FAIL") : "");
  std::printf(
      "export_bench %-8s: exchange median %.1f ms, min %.1f, max %.1f; outside the exchange "
      "%.3f s = %.3f %% of the wall time (target < 1 %%)\n",
      run.name, each.median, each.min, each.max, outside, 100 * outside / wall);
  std::fflush(stdout);
  return answered && met && !written.empty() && outside / wall < 0.01;
}

}  // namespace
}  // namespace ztv::bench

int main(int argc, char** argv) {
  using namespace ztv;
  using namespace ztv::bench;
  QCoreApplication app(argc, argv);
  const int bank = IntArgument(argc, argv, "--bank", 0);

  // The line limit: the request (20 bytes) and the reply (31 bytes) at
  // 10 bits per byte; the normal read adds 500 ms of silence to each.
  const double line = (20 + 31) * 10.0 / 9600;
  const Run runs[] = {
      {"normal", {}, false, line + 0.5, 1.02},
      {"fast", {}, true, line, 1.3},
      {"chunked", {"--chunk", "16"}, true, line, 0},
  };
  const double loadBefore = LoadAverage();
  bool ok = true;
  for (const Run& run : runs) ok = Export(run, bank) && ok;
  const double loadAfter = LoadAverage();
  const Spread late = SleepOvershootMs(5);
  std::printf("export_bench: resident memory at the end %.1f MiB\n", ResidentKiB() / 1024.0);
  std::printf(
      "noise: 500 ms sleep wakes late by median %.2f ms, max %.2f ms; load average %.2f before, "
      "%.2f after\n",
      late.median, late.max, loadBefore, loadAfter);
  return ok ? 0 : 1;
}
