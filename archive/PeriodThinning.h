#pragma once
// How a long period is thinned for a chart, the same in every archive.
//
// The period is cut into equal buckets, about one for every eight points the
// chart can show; each bucket keeps, for each source on its own (bank records
// and logged readings), the moments of its first and last reading and of the
// lowest and highest value of each measurement: at most eight moments. A
// bucket of a minute or more is a whole number of minutes, so that whole
// minutes come from the archive's minute summary (one row a minute and
// source); only the minutes cut by the period's ends, or a period of buckets
// under a minute, are read reading by reading.
//
// An archive feeds the readings and the summary rows it finds and then reads
// the moments kept.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace ztv {

class PeriodThinning {
 public:
  static constexpr std::int64_t kMsPerMinute = 60000;

  // [from, to] in ms, to at least from.
  PeriodThinning(std::int64_t from, std::int64_t to, int maxPoints);

  // The whole minutes that come from the summary: [WholeFrom(), WholeTo()),
  // in ms at minute starts; empty when the buckets are under a minute. The
  // rest of [from, to] is read reading by reading.
  std::int64_t WholeFrom() const { return wholeFrom_; }
  std::int64_t WholeTo() const { return wholeTo_; }

  // `source` as the archive stores it (ArchiveSourceCode).
  void TakeReading(std::int64_t at, std::int64_t source, const std::array<double, 3>& values);
  // One row of the minute summary: its first and last stamp, and each
  // measurement's extremes with their moments.
  void TakeMinute(std::int64_t first, std::int64_t last, std::int64_t source,
                  const std::array<double, 3>& lows, const std::array<std::int64_t, 3>& lowsAt,
                  const std::array<double, 3>& highs, const std::array<std::int64_t, 3>& highsAt);

  // The moments kept, in time order, each once: (stamp, source as stored).
  std::vector<std::pair<std::int64_t, std::int64_t>> Moments() const;

 private:
  struct Bucket {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::array<double, 3> low{};
    std::array<double, 3> high{};
    std::array<std::int64_t, 3> lowAt{};
    std::array<std::int64_t, 3> highAt{};
    bool used = false;
  };
  Bucket& BucketOf(std::int64_t stamp, std::int64_t source);

  std::int64_t origin_ = 0;
  std::int64_t width_ = 1;
  std::int64_t wholeFrom_ = 0;
  std::int64_t wholeTo_ = 0;
  std::array<std::vector<Bucket>, 2> buckets_;  // bank records, logged readings
};

}  // namespace ztv
