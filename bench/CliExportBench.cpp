// ztv-cli export of a whole bank against ztv-sim at 9600 bit/s with the
// normal exchange, as a user runs it: the program as a child process, timed
// from its start to its end, with its CPU time and its peak resident memory
// from the system's accounting of the child (wait4).
//   wall time  against 288 x 553.1 ms (request and reply on the line, 53.1 ms,
//              and 500 ms of silence), target <= 1.02 x that
//   CPU time   of ztv-cli (user + system), target <= 1 % of the wall time
//
//   cli_export_bench [--bank B]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "BenchCommon.h"

namespace {

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

int CountLines(const std::string& path) {
  std::ifstream in(path);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ztv;
  QCoreApplication app(argc, argv);
  const int bank = bench::IntArgument(argc, argv, "--bank", 0);
  QTemporaryDir folder;
  const std::string output = folder.path().toStdString() + "/bank.csv";

  const double loadBefore = bench::LoadAverage();
  test::SimProcess sim;
  if (!sim.Start({"--baud", "9600"}, 600)) {
    std::fprintf(stderr, "cli_export_bench: the simulator did not start\n");
    return 1;
  }
  std::vector<std::string> args{ZTV_CLI_PATH, "export",    std::to_string(bank), "--port",
                                sim.Device(), "--address", "255.255.255",        "-o",
                                output,       "--quiet"};
  std::vector<char*> argv2;
  for (auto& a : args) argv2.push_back(a.data());
  argv2.push_back(nullptr);

  const auto start = e2e::Steady::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // Settings of our own: the window's saved ones play no part.
    setenv("XDG_CONFIG_HOME", folder.path().toStdString().c_str(), 1);
    // And an archive of our own (every export keeps its records there).
    setenv("XDG_DATA_HOME", folder.path().toStdString().c_str(), 1);
    // The file's name is all it prints there.
    const int none = open("/dev/null", O_WRONLY);
    dup2(none, STDOUT_FILENO);
    close(none);
    execv(argv2[0], argv2.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double wall = e2e::SecondsSince(start);
  const double loadAfter = bench::LoadAverage();

  const double cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  const double floor = kRecordsPerBank * ((20 + 31) * 10.0 / 9600 + 0.5);
  const int rows = CountLines(output) - 1;
  const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const bool wallMet = wall / floor <= 1.02;
  const bool cpuMet = cpu / wall <= 0.01;
  std::printf("cli_export_bench: ztv-cli export %d, exit %d, %d rows written\n", bank,
              WIFEXITED(status) ? WEXITSTATUS(status) : -1, rows);
  std::printf(
      "cli_export_bench: wall %.2f s, floor %.2f s (288 x 553.1 ms), wall/floor %.4f (target <= "
      "1.02): %s\n",
      wall, floor, wall / floor, wallMet ? "PASS" : "FAIL");
  std::printf(
      "cli_export_bench: CPU %.3f s (user %.3f, system %.3f) = %.3f %% of the wall time (target "
      "<= 1 %%): %s\n",
      cpu, Seconds(usage.ru_utime), Seconds(usage.ru_stime), 100 * cpu / wall,
      cpuMet ? "PASS" : "FAIL");
  std::printf("cli_export_bench: peak resident memory of ztv-cli %.1f MiB\n",
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  const bench::Spread late = bench::SleepOvershootMs(5);
  std::printf(
      "noise: 500 ms sleep wakes late by median %.2f ms, max %.2f ms; load average %.2f before, "
      "%.2f after\n",
      late.median, late.max, loadBefore, loadAfter);
  return exited && rows > 0 && wallMet && cpuMet ? 0 : 1;
}
