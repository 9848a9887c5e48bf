#pragma once
// Small helpers of the link benchmarks: statistics, machine load, the
// simulator's path and the request they send.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "LinkHarness.h"
#include "Records.h"
#include "SimProcess.h"

namespace ztv::bench {

struct Spread {
  double median = 0;
  double min = 0;
  double max = 0;
};

inline Spread SpreadOf(std::vector<double> values) {
  Spread s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  s.min = values.front();
  s.max = values.back();
  return s;
}

// The 1-minute load average, or -1.
inline double LoadAverage() {
  std::ifstream input("/proc/loadavg");
  double load = -1;
  input >> load;
  return load;
}

// How late the system wakes a thread from a 500 ms sleep: the noise floor of
// every timing figure here, in milliseconds.
inline Spread SleepOvershootMs(int runs) {
  std::vector<double> late;
  for (int i = 0; i < runs; ++i) {
    const auto start = e2e::Steady::now();
    std::this_thread::sleep_for(e2e::milliseconds{500});
    late.push_back((e2e::SecondsSince(start) - 0.5) * 1000);
  }
  return SpreadOf(late);
}

inline int IntArgument(int argc, char** argv, const std::string& name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] == name) return std::atoi(argv[i + 1]);
  return fallback;
}

inline Bytes RecordRequest() {
  return ReadRecordRequest("255.255.255", 1);
}

}  // namespace ztv::bench
