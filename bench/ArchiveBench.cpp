// The archive of readings: a bank stored as the recorder stores it, a
// synthetic year of readings at 1 s, and the chart's queries on it.
//
//   archive_bench [--rows N] [--folder DIR] [--keep]
//
// --rows: readings of the synthetic archive (default a year at 1 s,
// 31,536,000; it takes minutes and gigabytes: give fewer for a quick look).
// --folder: where the files go (default a new folder under the system's
// temporary folder, removed after unless --keep).
//
// Targets: a bank of 288 records, one commit each, in < 20 ms; a one-day
// range for the chart in < 100 ms; a 30-day range thinned for the chart in
// < 500 ms; a writer's opening when the whole-file check for damage is not
// due in < 50 ms (the check itself, once a day, is timed and printed). Each
// figure is printed with its ratio to its target (below 1: met). Exits 1
// when a target is missed.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Archive.h"
#include "ArchiveRecorder.h"
#include "Records.h"

namespace {

using Clock = std::chrono::steady_clock;
using ztv::ArchivedReading;
using ztv::ArchiveStampFromMs;
using ztv::ArchiveStampMs;
using ztv::DateTime;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool failed = false;

void Report(const char* what, double ms, double targetMs) {
  const bool met = ms < targetMs;
  if (!met) failed = true;
  std::printf("%-44s %9.2f ms; target < %.0f ms: ratio %.3f %s\n", what, ms, targetMs,
              ms / targetMs, met ? "PASS" : "MISS");
}

// 288 records of a bank through the recorder, as an export hands them over.
double StoreBank(const std::string& path) {
  ztv::ArchiveRecorder recorder([path] { return ztv::OpenArchive(path); },
                                [] { return std::int64_t{1773130000000}; });
  ztv::RecordEvent event;
  event.source = ztv::RecordSource::BankExport;
  event.bank = 3;
  const auto start = Clock::now();
  for (int p = 1; p <= ztv::kRecordsPerBank; ++p) {
    event.position = p;
    event.number = ztv::RecordNumber(3, p);
    event.record = {event.number, p % 60, 8 + p / 60, 3, 6, 24,
                    static_cast<std::uint16_t>(150 + p), 293, 0x0C7B};
    event.stamp = {2024, 6, 3, 8 + p / 60, p % 60, 0, 100};
    recorder.Record(event, "255.255.255");
  }
  const double ms = MsSince(start);
  if (recorder.Added() != ztv::kRecordsPerBank || recorder.TakeFailure()) {
    std::printf("the bank was not stored whole\n");
    failed = true;
  }
  return ms;
}

// A smooth day curve with a little noise, as an instrument gives.
ArchivedReading Synthetic(std::int64_t stampMs, std::uint32_t& random) {
  random = random * 1664525u + 1013904223u;
  const int noise = static_cast<int>(random >> 28);
  const int minuteOfDay = static_cast<int>((stampMs / 60000) % 1440);
  ArchivedReading r;
  r.source = ztv::ArchiveSource::Log;
  r.stamp = ArchiveStampFromMs(stampMs);
  const auto flow = static_cast<std::uint16_t>(100 + minuteOfDay / 4 + noise);
  const auto kelvin = static_cast<std::uint16_t>(283 + minuteOfDay / 120);
  const auto dose = static_cast<std::uint16_t>(0xE400 + 100 + (minuteOfDay + noise) % 400);
  r.recordIndex = 0;
  r.raw = std::array<std::uint16_t, 3>{flow, kelvin, dose};
  r.flowSpeed = ztv::FlowSpeedValue(flow);
  r.temperature = kelvin;
  r.doseRate = ztv::DoseRateValue(dose);
  r.readAtUtcMs = stampMs;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  long long rows = 31'536'000;
  std::string folder;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) {
      rows = std::atoll(argv[++i]);
    } else if (!std::strcmp(argv[i], "--folder") && i + 1 < argc) {
      folder = argv[++i];
    } else if (!std::strcmp(argv[i], "--keep")) {
      keep = true;
    } else {
      std::fprintf(stderr, "usage: archive_bench [--rows N] [--folder DIR] [--keep]\n");
      return 2;
    }
  }
  if (folder.empty()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "ztv-archive-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 2;
    folder = pattern;
  }
  std::filesystem::create_directories(folder);

  // ---- a bank, one commit per record, in a new archive each run
  std::vector<double> banks;
  for (int run = 0; run < 7; ++run) {
    const std::string path = folder + "/bank" + std::to_string(run) + ".sqlite";
    banks.push_back(StoreBank(path));
  }
  std::printf("bank of 288 records (runs:");
  for (double b : banks) std::printf(" %.1f", b);
  std::printf(" ms)\n");
  Report("bank of 288, one commit each (median)", Median(banks), 20);

  // ---- the synthetic archive, stored in batches
  const std::string path = folder + "/year.sqlite";
  std::filesystem::remove(path);
  auto opened = ztv::OpenArchive(path);
  if (!opened.status.Ok()) {
    std::printf("no archive: %s\n", opened.status.message.c_str());
    return 1;
  }
  const std::int64_t first = ArchiveStampMs({2025, 1, 1, 0, 0, 0, 0});
  constexpr long long kBatch = 50'000;
  std::uint32_t random = 7;
  std::vector<ArchivedReading> batch;
  batch.reserve(kBatch);
  const auto insertStart = Clock::now();
  for (long long done = 0; done < rows;) {
    batch.clear();
    for (long long i = 0; i < kBatch && done < rows; ++i, ++done) {
      batch.push_back(Synthetic(first + done * 1000, random));
    }
    const auto stored = opened.archive->Store(batch);
    if (!stored.status.Ok()) {
      std::printf("store failed: %s\n", stored.status.message.c_str());
      return 1;
    }
  }
  const double insertS = MsSince(insertStart) / 1000;
  opened.archive.reset();
  // The log folded into the file, so its size is the archive's.
  {
    auto again = ztv::OpenArchive(path);
    again.archive.reset();
  }
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(path, ec) +
                     std::filesystem::file_size(path + "-wal", ec);
  std::printf("synthetic archive: %lld readings at 1 s in batches of %lld: %.1f s, %.0f readings/s; "
              "file %.1f MB, %.1f bytes a reading\n",
              rows, kBatch, insertS, rows / insertS, bytes / 1e6,
              static_cast<double>(bytes) / static_cast<double>(rows));

  // ---- the chart's queries, in the middle of the archive
  opened = ztv::OpenArchive(path);
  const std::int64_t span = rows * 1000;
  auto query = [&](std::int64_t lengthMs, int maxPoints, std::size_t& count) {
    const std::int64_t from = first + std::max<std::int64_t>(0, (span - lengthMs) / 2);
    std::vector<ArchivedReading> out;
    const auto start = Clock::now();
    const auto status = opened.archive->Readings(
        {{255, 255, 255}, ArchiveStampFromMs(from), ArchiveStampFromMs(from + lengthMs - 1), maxPoints},
        out);
    const double ms = MsSince(start);
    if (!status.Ok()) {
      std::printf("query failed: %s\n", status.message.c_str());
      failed = true;
    }
    count = out.size();
    return ms;
  };
  struct Case {
    const char* name;
    std::int64_t lengthMs;
    int maxPoints;
    double targetMs;
  } cases[] = {
      {"one day, every reading", 86'400'000LL, 0, 100},
      {"one day, thinned to 2000 points", 86'400'000LL, 2000, 100},
      {"30 days, thinned to 2000 points", 30 * 86'400'000LL, 2000, 500},
  };
  for (const Case& c : cases) {
    std::size_t count = 0;
    const double cold = query(c.lengthMs, c.maxPoints, count);
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) runs.push_back(query(c.lengthMs, c.maxPoints, count));
    std::printf("%s: %zu readings; first run %.1f ms\n", c.name, count, cold);
    Report(c.name, Median(runs), c.targetMs);
  }
  opened.archive.reset();

  // ---- a writer's opening: with the whole-file check for damage due (once
  // a day per archive), and without it (every other opening: a cron job
  // writing every minute)
  {
    ztv::ArchiveOpenOptions checkNow;
    checkNow.checkEveryMs = 0;
    const auto start = Clock::now();
    auto checked = ztv::OpenArchive(path, checkNow);
    const double ms = MsSince(start);
    if (!checked.status.Ok()) {
      std::printf("open with the check failed: %s\n", checked.status.message.c_str());
      failed = true;
    }
    checked.archive.reset();
    std::printf("a writer's opening with the whole-file check: %.1f s, %.0f MB/s\n", ms / 1000,
                static_cast<double>(std::filesystem::file_size(path, ec)) / 1e6 / (ms / 1000));
    std::vector<double> runs;
    for (int run = 0; run < 7; ++run) {
      const auto again = Clock::now();
      auto plain = ztv::OpenArchive(path);
      runs.push_back(MsSince(again));
      if (!plain.status.Ok() || !plain.damagedMovedTo.empty()) failed = true;
    }
    Report("a writer's opening, check not due (median)", Median(runs), 50);
  }
  if (!keep) std::filesystem::remove_all(folder, ec);
  return failed ? 1 : 0;
}
