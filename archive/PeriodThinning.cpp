/*
 * Folds readings and minute-summary rows into time buckets, kept apart per source, and reduces a
 * long period to a few moments per bucket. The constructor fixes the bucket width and the span of
 * whole minutes. TakeReading and TakeMinute may then be called in any order; each widens one
 * bucket's first and last stamps and each measurement's lows and highs. Moments gathers every kept
 * stamp, sorted and each once.
 */
#include "PeriodThinning.h"

#include <algorithm>
#include <array>

#include "Archive.h"

namespace ztv {

namespace {

// The sources, each with buckets of its own: buckets_[SourceIndex(code)].
constexpr std::array<ArchiveSource, 2> kSources = {ArchiveSource::BankExport, ArchiveSource::Log};

std::size_t SourceIndex(std::int64_t source) {
  // Any code other than BankExport's falls to index 1, the logged readings.
  return source == ArchiveSourceCode(ArchiveSource::BankExport) ? 0 : 1;
}

}  // namespace

PeriodThinning::PeriodThinning(std::int64_t from, std::int64_t to, int maxPoints) {
  const std::int64_t buckets = std::max<std::int64_t>(1, maxPoints / 8);
  // Rounds up so the buckets cover [from, to]: from 0, to 999 and 80 points give 10 buckets of
  // (999 + 10) / 10 = 100 ms.
  width_ = std::max<std::int64_t>(1, (to - from + buckets) / buckets);
  origin_ = from;
  wholeFrom_ = from;
  wholeTo_ = from;
  if (width_ >= kMsPerMinute) {
    width_ = (width_ + kMsPerMinute - 1) / kMsPerMinute * kMsPerMinute;
    origin_ = from / kMsPerMinute * kMsPerMinute;
    wholeFrom_ = (from + kMsPerMinute - 1) / kMsPerMinute * kMsPerMinute;
    // From 90000 to 299999, whole minutes run from 120000 up to 300000, since (to + 1) is floored
    // to a minute start.
    wholeTo_ = std::max(wholeFrom_, (to + 1) / kMsPerMinute * kMsPerMinute);
  }
  // Covers origin_ through to, so a stamp must lie in [from, to] to index a bucket.
  const std::size_t count = static_cast<std::size_t>((to - origin_) / width_ + 1);
  for (auto& perSource : buckets_) perSource.assign(count, Bucket{});
}

PeriodThinning::Bucket& PeriodThinning::BucketOf(std::int64_t stamp, std::int64_t source) {
  return buckets_[SourceIndex(source)][static_cast<std::size_t>((stamp - origin_) / width_)];
}

void PeriodThinning::TakeReading(std::int64_t at, std::int64_t source,
                                 const std::array<double, 3>& values) {
  TakeMinute(at, at, source, values, {at, at, at}, values, {at, at, at});
}

void PeriodThinning::TakeMinute(std::int64_t first, std::int64_t last, std::int64_t source,
                                const std::array<double, 3>& lows,
                                const std::array<std::int64_t, 3>& lowsAt,
                                const std::array<double, 3>& highs,
                                const std::array<std::int64_t, 3>& highsAt) {
  // With minute-aligned buckets, a whole minute falls in one bucket, chosen by its first stamp.
  Bucket& b = BucketOf(first, source);
  if (!b.used || first < b.first) b.first = first;
  if (!b.used || last > b.last) b.last = last;
  for (std::size_t m = 0; m < 3; ++m) {
    // Strict comparisons keep the first moment taken on a tie.
    if (!b.used || lows[m] < b.low[m]) {
      b.low[m] = lows[m];
      b.lowAt[m] = lowsAt[m];
    }
    if (!b.used || highs[m] > b.high[m]) {
      b.high[m] = highs[m];
      b.highAt[m] = highsAt[m];
    }
  }
  b.used = true;
}

std::vector<std::pair<std::int64_t, std::int64_t>> PeriodThinning::Moments() const {
  std::vector<std::pair<std::int64_t, std::int64_t>> moments;
  for (const ArchiveSource kept : kSources) {
    const std::int64_t source = ArchiveSourceCode(kept);
    for (const Bucket& b : buckets_[SourceIndex(source)]) {
      if (!b.used) continue;
      moments.insert(moments.end(), {{b.first, source}, {b.last, source}});
      for (const std::int64_t at : b.lowAt) moments.emplace_back(at, source);
      for (const std::int64_t at : b.highAt) moments.emplace_back(at, source);
    }
  }
  std::sort(moments.begin(), moments.end());
  // The same moment may be kept for several roles, such as first and lowest.
  moments.erase(std::unique(moments.begin(), moments.end()), moments.end());
  return moments;
}

}  // namespace ztv
