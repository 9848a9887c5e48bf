/*
 * Runs ztv-sim as a child process for tests. Launch spawns the program with its standard output
 * piped back, and OutputLine reads that output line by line against a deadline, keeping any bytes
 * past a newline in pending_. Start adds the link, log, quiet and time-limit arguments, then waits
 * for the device line and the link line before recording device_. Stop, Kill and WaitExit reap the
 * child, and CloseOutput resets the pipe, the buffer and the device together. ReadSimRequests
 * turns the request log's " | "-separated lines into SimRequest values.
 */
#include "SimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

// The child receives this environment from posix_spawn.
extern char** environ;

namespace ztv::test {

namespace {

using Steady = std::chrono::steady_clock;
using Millis = SimProcess::Millis;

std::string MakeTempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ztv-sim-XXXXXX";
  // Uses TMPDIR when it is set and not empty, else /tmp. An empty result marks a failed mkdtemp:
  // the constructor then owns no folder, and Start refuses to run.
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

// Waits up to `timeout` for `pid` to end; its exit status, or none.
std::optional<int> Reap(pid_t pid, Millis timeout) {
  const auto deadline = Steady::now() + timeout;
  for (;;) {
    int status = 0;
    // Polls with WNOHANG every 10 ms until the deadline. A child ended by a signal reports 128
    // plus the signal, for example 137 for SIGKILL (9).
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (Steady::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(Millis{10});
  }
}

// Split("a | b", " | ") gives {"a", "b"}. A line without the separator gives one field, and a
// trailing separator gives an empty last field.
std::vector<std::string> Split(const std::string& line, const std::string& separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t at; (at = line.find(separator, start)) != std::string::npos;) {
    fields.push_back(line.substr(start, at - start));
    start = at + separator.size();
  }
  fields.push_back(line.substr(start));
  return fields;
}

// The lines of a file, empty ones left out.
std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The text after `prefix`, or none when `field` does not start with it.
std::optional<std::string> After(const std::string& field, const std::string& prefix) {
  if (field.rfind(prefix, 0) != 0) return std::nullopt;
  return field.substr(prefix.size());
}

}  // namespace

SimProcess::SimProcess(std::string folder) : folder_(std::move(folder)) {
  if (folder_.empty()) {
    folder_ = MakeTempFolder();
    // ownFolder_ is set only for a folder created here, so a folder passed in by the caller is
    // never removed.
    ownFolder_ = !folder_.empty();
  }
}

SimProcess::~SimProcess() {
  // The child is stopped before its folder, with the link and log, is removed. The error_code
  // overload keeps remove_all from throwing in the destructor.
  Stop();
  if (ownFolder_) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

bool SimProcess::Start(const std::vector<std::string>& arguments, double timeLimitSeconds) {
  // The fixed arguments come before the caller's. std::to_string turns 600 into "600.000000".
  std::vector<std::string> all{"--link",
                               LinkPath(),
                               "--log",
                               LogPath(),
                               "--quiet",
                               "--time-limit",
                               std::to_string(timeLimitSeconds)};
  all.insert(all.end(), arguments.begin(), arguments.end());
  if (folder_.empty() || !Launch(all)) return false;
  // "ztv-sim: <device>", then "ztv-sim: link <path>" once the link is in
  // place (a link left by a killed run may still be there before that).
  const auto deadline = Steady::now() + Millis{5000};
  // Both output lines share one 5-second deadline. left() clamps at zero, so when the first line
  // comes late the second read gets no time and returns none.
  const auto left = [&] {
    return std::max(Millis{0}, std::chrono::duration_cast<Millis>(deadline - Steady::now()));
  };
  const auto device = OutputLine(left());
  const auto link = device ? OutputLine(left()) : std::nullopt;
  // device_ is set only once both lines match. Otherwise the child is stopped, so no half-started
  // simulator is left running.
  if (device && link && After(*device, "ztv-sim: ") && *link == "ztv-sim: link " + LinkPath()) {
    device_ = *After(*device, "ztv-sim: ");
    return true;
  }
  Stop();
  return false;
}

bool SimProcess::Launch(const std::vector<std::string>& arguments) {
  Stop();
#ifndef ZTV_SIM_PATH
  (void)arguments;
  return false;
#else
  int out[2];
  // O_CLOEXEC keeps the pipe ends out of the child except as the stdout that dup2 installs, since
  // dup2 clears the flag on the new descriptor.
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  std::string program = ZTV_SIM_PATH;
  std::vector<std::string> args = arguments;
  // posix_spawn needs mutable char pointers, so the strings are copied into args, which outlives
  // the call. argv[0] is the program path.
  std::vector<char*> argv{program.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or reads would never see end-of-file after the child
  // exits.
  close(out[1]);
  if (failed != 0) {
    close(out[0]);
    return false;
  }
  pid_ = pid;
  output_ = out[0];
  return true;
#endif
}

std::optional<std::string> SimProcess::OutputLine(Millis timeout) {
  const auto deadline = Steady::now() + timeout;
  for (;;) {
    // A line already buffered by an earlier call is returned before the pipe is polled again.
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    if (output_ < 0) return std::nullopt;
    const auto left = std::chrono::duration_cast<Millis>(deadline - Steady::now()).count();
    pollfd p{output_, POLLIN, 0};
    // A timeout or poll error returns none but keeps pending_ for the next call.
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
    char buffer[256];
    const ssize_t n = read(output_, buffer, sizeof buffer);
    if (n <= 0) {
      // End of output also discards any unterminated text and clears device_.
      CloseOutput();  // the end of the output
      return std::nullopt;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::optional<int> SimProcess::WaitExit(Millis timeout) {
  if (pid_ <= 0) return std::nullopt;
  const auto status = Reap(pid_, timeout);
  // pid_ is cleared only after a successful reap, so a WaitExit that times out leaves the child
  // for Stop to end.
  if (status) pid_ = -1;
  return status;
}

void SimProcess::Kill() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  CloseOutput();
}

void SimProcess::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // A child that ignores SIGTERM for 3 seconds is killed and then reaped with a blocking wait.
    if (!Reap(pid_, Millis{3000})) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  CloseOutput();
}

void SimProcess::CloseOutput() {
  if (output_ >= 0) close(output_);
  output_ = -1;
  pending_.clear();
  device_.clear();
}

std::vector<std::string> SimProcess::LogLines() const {
  return FileLines(LogPath());
}

std::vector<SimRequest> ReadSimRequests(const std::string& logPath) {
  std::vector<SimRequest> requests;
  for (const std::string& line : FileLines(logPath)) {
    // A line whose second field does not start with "rx " is not a request and is skipped. A
    // request line with fewer than seven fields keeps only rx and the defaults.
    const std::vector<std::string> f = Split(line, " | ");
    const auto rx = f.size() > 1 ? After(f[1], "rx ") : std::nullopt;
    if (!rx) continue;
    SimRequest r;
    r.rx = *rx;
    if (f.size() >= 7) {
      // A missing "cmd " prefix falls back to "-1", so command stays -1.
      r.command = std::atoi(After(f[2], "cmd ").value_or("-1").c_str());
      const std::string record = After(f[3], "record ").value_or("-");
      r.record = record == "-" ? -1 : std::atoi(record.c_str());
      r.outcome = f[4];
      r.faults = After(f[5], "faults ").value_or("");
      const std::string tx = After(f[6], "tx ").value_or("-");
      // "-" stands for no reply and maps to an empty tx, as "-" for the record maps to -1.
      r.tx = tx == "-" ? std::string() : tx;
    }
    requests.push_back(r);
  }
  return requests;
}

}  // namespace ztv::test
