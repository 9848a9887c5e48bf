#pragma once
// What the end-to-end tests and the link benchmarks share besides ztv-sim
// (SimProcess.h): the real link (QtSerialPort, SerialExchange, SteadyClock)
// pointed at a device path, and the process's CPU time.

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "LinkInterfaces.h"
#include "QtSerialPort.h"
#include "SerialExchange.h"
#include "SystemClocks.h"

namespace ztv::e2e {

using std::chrono::milliseconds;
using Steady = std::chrono::steady_clock;

inline double SecondsSince(Steady::time_point start) {
  return std::chrono::duration<double>(Steady::now() - start).count();
}

// CPU time of the whole process (all threads), in seconds.
inline double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Wall time and the process's CPU time over one stretch of work.
class CpuWallMeter {
 public:
  CpuWallMeter() : wall0_(Steady::now()), cpu0_(ProcessCpuSeconds()) {}
  void Stop() {
    wall_ = SecondsSince(wall0_);
    cpu_ = ProcessCpuSeconds() - cpu0_;
  }
  double Wall() const { return wall_; }
  double Cpu() const { return cpu_; }
  double Ratio() const { return wall_ > 0 ? cpu_ / wall_ : 0; }

 private:
  Steady::time_point wall0_;
  double cpu0_;
  double wall_ = 0;
  double cpu_ = 0;
};

// A folder of our own under `base` (or /tmp).
inline std::string MakeTempDir(const std::string& base) {
  std::string pattern = (base.empty() ? std::string("/tmp/") : base) + "ztv-e2e-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

inline std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream input(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(input, line);) lines.push_back(line);
  return lines;
}

// The status line as a plain string.
class TextStatusLine final : public IStatusLine {
 public:
  void SetText(const std::string& text) override { text_ = text; }
  std::string Text() const override { return text_; }

 private:
  std::string text_;
};

// The tool's link as the main window wires it, with the port box holding a
// device path. Needs a QCoreApplication.
class RealLink {
 public:
  explicit RealLink(std::string device) : device_(std::move(device)) {}

  void SetDevice(std::string device) { device_ = std::move(device); }
  QtSerialPort& Port() { return port_; }
  SerialExchange& Exchange() { return exchange_; }

 private:
  std::string device_;
  QtSerialPort port_;
  SteadyClock clock_;
  NoEscapeProbe escape_;
  TextStatusLine status_;
  SerialExchange exchange_{port_, clock_, escape_, status_, [this] {
                             return PortBoxChoice{-1, device_};
                           }};
};

// One exchange as an operation runs it: open, send and wait, close.
struct TimedExchange {
  Bytes reply;
  double wall = 0;  // seconds, SendCommand alone
  double cpu = 0;   // seconds of process CPU during SendCommand
  bool opened = false;
};

inline TimedExchange RunExchange(RealLink& link, const Bytes& request) {
  TimedExchange result;
  PortOpenScope open(link.Exchange());
  result.opened = link.Port().IsOpen();
  CpuWallMeter meter;
  result.reply = link.Exchange().SendCommand(request);
  meter.Stop();
  result.wall = meter.Wall();
  result.cpu = meter.Cpu();
  return result;
}

}  // namespace ztv::e2e
