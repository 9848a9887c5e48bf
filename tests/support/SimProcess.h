#pragma once
// The instrument simulator ztv-sim as every test starts it: a child process
// on a pseudo-terminal of its own, with a link to the device and a request
// log in a folder, nothing on standard error and a time limit as a backstop.
// Every wait is bounded; a simulator still running when the object goes is
// stopped and reaped. Plain C++ and POSIX, for tests with and without Qt.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ztv::test {

// One request line of the simulator's log:
// "<ms> ms | rx <hex> | cmd <n> | record <n>|- | <outcome> | faults <list>|- | tx <hex>|-".
struct SimRequest {
  std::string rx;  // the request's bytes, "FF FF FF 01 ..."
  int command = -1;
  int record = -1;      // -1: no record (not a read)
  std::string outcome;  // "data record", "ack: clock set to 2024-05-20 10:30", ...
  std::string faults;   // the faults applied, "-" for none
  std::string tx;       // the reply's bytes; empty when there was none
};

// The requests of a simulator's request log, in order (the log's other lines
// left out); none when there is no log.
std::vector<SimRequest> ReadSimRequests(const std::string& logPath);

class SimProcess {
 public:
  using Millis = std::chrono::milliseconds;

  // The link and the request log go into `folder`; without one, into a
  // temporary folder of the object's own, removed with it.
  explicit SimProcess(std::string folder = {});
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Stops a run still going, then starts ztv-sim with its link and request
  // log in the folder, --quiet, --time-limit and `arguments`; true once the
  // device and its link are in place (within 5 s). A start after Kill() or
  // Stop() takes over the same link.
  bool Start(const std::vector<std::string>& arguments = {}, double timeLimitSeconds = 600);
  // Starts ztv-sim with `arguments` alone (nothing added, no line read): for
  // the tests of the program's own command line and output.
  bool Launch(const std::vector<std::string>& arguments);

  // The next line of the simulator's standard output, without its newline;
  // none when the output ends or nothing comes within `timeout`.
  std::optional<std::string> OutputLine(Millis timeout = Millis{3000});
  // The exit status once the simulator has ended within `timeout` (128 plus
  // the signal when one ended it).
  std::optional<int> WaitExit(Millis timeout);
  // The device goes away at once: SIGKILL, the pty's master side closes.
  void Kill();
  // SIGTERM, then SIGKILL if it has not ended within 3 s. Idempotent.
  void Stop();
  pid_t Pid() const { return pid_; }

  // The pty device of the simulator Start() brought up; empty when none runs.
  const std::string& Device() const { return device_; }
  const std::string& Folder() const { return folder_; }
  std::string LinkPath() const { return folder_ + "/ztv-port"; }
  std::string LogPath() const { return folder_ + "/sim.log"; }
  // The lines of the request log so far.
  std::vector<std::string> LogLines() const;
  // The requests logged so far.
  std::vector<SimRequest> Requests() const { return ReadSimRequests(LogPath()); }

 private:
  void CloseOutput();

  std::string folder_;
  bool ownFolder_ = false;
  pid_t pid_ = -1;
  int output_ = -1;
  std::string pending_;  // output read past the last line returned
  std::string device_;
};

}  // namespace ztv::test
