#pragma once
// What the end-to-end tests and the link benchmarks share: a running ztv-sim
// on its pseudo-terminal, the real link (QtSerialPort, SerialExchange,
// SteadyClock) pointed at a device path, and the process's CPU time.
//
// Every wait here is bounded; a simulator still running when its owner goes
// away is killed and reaped.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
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

// One ztv-sim run. The simulator always gets a time limit as a backstop and
// is killed by the destructor at the latest.
class SimProcess {
 public:
  SimProcess(const std::string& program, std::vector<std::string> args,
             double timeLimitSeconds = 60) {
    args.push_back("--time-limit");
    args.push_back(std::to_string(timeLimitSeconds));
    args.push_back("--quiet");
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      std::string path = program;
      argv.push_back(path.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(path.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
    if (pid_ < 0) return;
    // First line of output: "ztv-sim: <device>".
    const std::string prefix = "ztv-sim: ";
    const auto line = ReadLine(milliseconds{5000});
    if (line && line->rfind(prefix, 0) == 0) device_ = line->substr(prefix.size());
  }
  ~SimProcess() { Stop(); }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // The pty device, empty when the simulator did not come up.
  const std::string& Device() const { return device_; }

  // Ends the simulator: SIGTERM, then SIGKILL after a second. Idempotent.
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      const auto deadline = Steady::now() + milliseconds{1000};
      bool reaped = false;
      while (!reaped && Steady::now() < deadline) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
          reaped = true;
        } else {
          std::this_thread::sleep_for(milliseconds{10});
        }
      }
      if (!reaped) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
      pid_ = -1;
    }
    if (out_ >= 0) {
      close(out_);
      out_ = -1;
    }
  }

 private:
  std::optional<std::string> ReadLine(milliseconds timeout) {
    const auto deadline = Steady::now() + timeout;
    std::string line;
    while (Steady::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Steady::now()).count();
      if (poll(&p, 1, static_cast<int>(left > 0 ? left : 0)) <= 0) break;
      char c = 0;
      if (read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return std::nullopt;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string device_;
};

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
