// A full bank export against ztv-sim at 9600 bit/s, as the tool runs it
// (real serial port, the export operation, the .xlsx workbook), without the
// window. Reports the wall time against its floor, the share of the time
// spent outside the serial exchange, and the resident memory at the end.
//
//   export_bench [--bank B]
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>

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
  Bytes SendCommand(const Bytes& frame) override {
    Bytes reply;
    Timed([&] { reply = inner_.SendCommand(frame); });
    ++exchanges;
    if (!reply.empty()) ++answered;
    return reply;
  }
  void CloseComPort() override {
    Timed([&] { inner_.CloseComPort(); });
  }
  std::optional<PortOpenFailure> PortFailure() const override { return inner_.PortFailure(); }
  bool BeginPortSession() override { return inner_.BeginPortSession(); }
  void EndPortSession() override {
    Timed([&] { inner_.EndPortSession(); });
  }
  double seconds = 0;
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

class Session final : public IDeviceSession {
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

}  // namespace
}  // namespace ztv::bench

int main(int argc, char** argv) {
  using namespace ztv;
  using namespace ztv::bench;
  QCoreApplication app(argc, argv);
  const int bank = IntArgument(argc, argv, "--bank", 0);

  e2e::SimProcess sim(ZTV_SIM_PATH, {"--baud", "9600"}, 600);
  if (sim.Device().empty()) {
    std::fprintf(stderr, "export_bench: the simulator did not start\n");
    return 1;
  }
  QTemporaryDir folder;
  e2e::RealLink link(sim.Device());
  TimedLink timed(link.Exchange());
  Session session(timed);
  Progress progress;
  Dialogs dialogs;
  const FixedRegionalSettings regional{RegionalFormats::Russian()};
  std::string written;
  XlsxWorkbook workbook(folder.path().toStdString(), "bench", regional.Current(),
                        [&](const std::string& path, const std::string&) { written = path; });

  const double load = LoadAverage();
  const auto start = e2e::Steady::now();
  ExportBank(session, std::to_string(bank) + ": bench", progress, workbook, dialogs, regional);
  const double wall = e2e::SecondsSince(start);

  // Floor: per record the request (20 bytes) and reply (31 bytes) on the line
  // at 10 bits per byte, plus the 500 ms of silence that ends every read.
  const double perRecord = (20 + 31) * 10.0 / 9600 + 0.5;
  const double floor = 288 * perRecord;
  const double outside = wall - timed.seconds;
  std::printf("export_bench: bank %d, %d exchanges, %d answered, file %s\n", bank, timed.exchanges,
              timed.answered, written.empty() ? "(none)" : "written");
  std::printf("export_bench: wall %.2f s, floor %.2f s, wall/floor %.4f (target <= 1.05)\n", wall,
              floor, wall / floor);
  std::printf(
      "export_bench: outside the exchange %.3f s = %.3f %% of the wall time (target < 1 %%)\n",
      outside, 100 * outside / wall);
  std::printf("export_bench: resident memory at the end %.1f MiB; load average at start %.2f\n",
              ResidentKiB() / 1024.0, load);
  return timed.answered == 288 ? 0 : 1;
}
