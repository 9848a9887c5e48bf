/*
 * Keeps a chart's readings as one vector of times plus one vector of values per curve. While
 * appending it tracks the time span, each curve's value span, whether the times stay in order,
 * and, for every run of 64 entries, the indices of each curve's lowest and highest value. Plot
 * starts at StartIndex, takes a whole block at once when it falls in one pixel column, and
 * otherwise cuts each column down to its readings or to its low and high. Nearest searches outward
 * from a binary-search position. Both scan every entry once the times are out of order.
 */
#include "ChartReadings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ztv {

void ChartReadings::Append(double time, const std::array<double, kChartCurves>& values) {
  if (readings_ == 0) {
    first_ = last_ = time;
  } else {
    // Compared with the last entry, which may be a gap that copied the time before it. Once false,
    // inOrder_ stays false until Clear.
    if (!times_.empty() && time < times_.back()) inOrder_ = false;
    first_ = std::min(first_, time);
    last_ = std::max(last_, time);
  }
  times_.push_back(time);
  for (int c = 0; c < kChartCurves; ++c) {
    const double v = values[static_cast<std::size_t>(c)];
    values_[static_cast<std::size_t>(c)].push_back(v);
    // The NaN is still stored, so indices line up across all curves, but it does not widen the
    // curve's value span.
    if (std::isnan(v)) continue;
    auto& low = low_[static_cast<std::size_t>(c)];
    auto& high = high_[static_cast<std::size_t>(c)];
    auto& has = hasValue_[static_cast<std::size_t>(c)];
    low = has ? std::min(low, v) : v;
    high = has ? std::max(high, v) : v;
    has = true;
  }
  ++readings_;
  Summarize(times_.size() - 1);
}

void ChartReadings::AppendGap() {
  // Keeps the time before it, so the times stay in order.
  times_.push_back(times_.empty() ? -std::numeric_limits<double>::infinity() : times_.back());
  // readings_ is not incremented, so Readings counts only real readings.
  for (auto& v : values_) v.push_back(std::numeric_limits<double>::quiet_NaN());
  Summarize(times_.size() - 1);
}

void ChartReadings::Summarize(std::size_t index) {
  // For example, index 128 starts block 2 and appends its summary; index 130 only extends that
  // summary.
  const std::size_t block = index / kBlock;
  const bool first = index % kBlock == 0;
  for (std::size_t c = 0; c < kChartCurves; ++c) {
    auto& blocks = blocks_[c];
    if (first) blocks.emplace_back();
    BlockSummary& summary = blocks[block];
    const std::vector<double>& values = values_[c];
    // A NaN anywhere in a block clears the summary, and the kNoSummary check below keeps it
    // cleared. Plot then walks that block reading by reading.
    if (std::isnan(values[index])) {
      summary = {};
      continue;
    }
    if (first) {
      summary = {index, index};
    } else if (summary.low != kNoSummary) {
      // Strict comparisons keep the earliest index when values tie.
      if (values[index] < values[summary.low]) summary.low = index;
      if (values[index] > values[summary.high]) summary.high = index;
    }
  }
}

bool ChartReadings::IsGap(std::size_t index) const {
  for (const auto& v : values_) {
    if (!std::isnan(v[index])) return false;
  }
  return true;
}

void ChartReadings::Clear() {
  *this = ChartReadings();
}

bool ChartReadings::TimeSpan(double& from, double& to) const {
  if (readings_ == 0) return false;
  from = first_;
  to = last_;
  return true;
}

bool ChartReadings::ValueSpan(int curve, double& low, double& high) const {
  const auto c = static_cast<std::size_t>(curve);
  if (!hasValue_[c]) return false;
  low = low_[c];
  high = high_[c];
  return true;
}

std::size_t ChartReadings::StartIndex(double from) const {
  // lower_bound needs sorted times, so a plot of unordered times starts at the first entry.
  if (!inOrder_) return 0;
  const auto at = std::lower_bound(times_.begin(), times_.end(), from);
  // From the entry before the span: the reading (or the gap) the line starts at.
  const auto index = static_cast<std::size_t>(at - times_.begin());
  // For example, with times 10, 20, 30 and from 25, lower_bound gives index 2, and the plot starts
  // at index 1, the reading before the span.
  return index > 0 ? index - 1 : 0;
}

CurveRuns ChartReadings::Plot(int curve, double from, double to, int columns) const {
  CurveRuns runs;
  // No runs are made for no entries, no columns, or a to that is not greater than from (a NaN
  // included).
  if (times_.empty() || columns <= 0 || !(to > from)) return runs;
  const std::vector<double>& values = values_[static_cast<std::size_t>(curve)];
  // For example, from 0 to 1000 over 100 columns gives a width of 10, so a reading at 37 falls in
  // column 3.
  const double width = (to - from) / columns;

  QList<QPointF> run;
  auto endRun = [&] {
    if (!run.isEmpty()) runs.append(run);
    run.clear();
  };
  // The pixel column being filled.
  int column = -1;
  QList<QPointF> raw;  // its readings while there are few
  int count = 0;
  QPointF low, high;
  auto flush = [&] {
    if (count == 0) return;
    // At most four readings are drawn as they are. A column with more is drawn as its low and its
    // high. raw holds only the first four readings, and block counts are never put into raw.
    if (count <= kPointsPerColumn) {
      run.append(raw);
    } else {
      // The lowest and the highest, in the order they came.
      const bool lowFirst = low.x() <= high.x();
      run.append(lowFirst ? low : high);
      if (low != high) run.append(lowFirst ? high : low);
    }
    raw.clear();
    count = 0;
  };

  // A gap between readings of one pixel column is narrower than a pixel: the
  // column's line goes on. A gap between columns breaks it.
  bool gap = false;
  for (std::size_t i = StartIndex(from); i < times_.size(); ++i) {
    // A block is taken whole only at its start, with ordered times, no gap pending, and all 64
    // entries present. With 200 entries, the blocks at 0, 64 and 128 qualify, but 192 does not.
    if (i % kBlock == 0 && inOrder_ && !gap && i + kBlock <= times_.size()) {
      // A whole block within one pixel column: its lowest and highest.
      const BlockSummary& summary = blocks_[static_cast<std::size_t>(curve)][i / kBlock];
      const double t0 = times_[i];
      const double t1 = times_[i + kBlock - 1];
      if (summary.low != kNoSummary && t0 >= from && t1 <= to) {
        const int c = std::min(columns - 1, static_cast<int>((t0 - from) / width));
        if (c == std::min(columns - 1, static_cast<int>((t1 - from) / width))) {
          if (c != column) {
            flush();
            column = c;
          }
          const QPointF blockLow(times_[summary.low], values[summary.low]);
          const QPointF blockHigh(times_[summary.high], values[summary.high]);
          if (count == 0) {
            low = blockLow;
            high = blockHigh;
          } else {
            if (blockLow.y() < low.y()) low = blockLow;
            if (blockHigh.y() > high.y()) high = blockHigh;
          }
          count += static_cast<int>(kBlock);
          // Skips to the block's last entry; the loop's increment then moves to the next block.
          i += kBlock - 1;
          continue;
        }
      }
    }
    const double t = times_[i];
    const double v = values[i];
    // The gap is judged only at the next valid value, once its column is known.
    if (std::isnan(v)) {
      gap = true;
      continue;
    }
    if (gap) {
      gap = false;
      const bool sameColumn = column >= 0 && t >= from && t <= to &&
                              std::min(columns - 1, static_cast<int>((t - from) / width)) == column;
      if (!sameColumn) {
        flush();
        endRun();
        column = -1;
      }
    }
    const QPointF point(t, v);
    // Replacing run keeps only the last reading before the span. With unordered times the run may
    // already hold points in the span, so they are flushed and the run is ended first.
    if (t < from) {
      // Only the last reading before the span is drawn, joined to the span.
      if (!inOrder_) {
        flush();
        endRun();
        column = -1;
      }
      run = {point};
      continue;
    }
    if (t > to) {
      flush();
      run.append(point);
      // With ordered times nothing later can fall in the span. Otherwise this point closes its
      // run, and later points start a new one.
      if (inOrder_) break;
      endRun();
      column = -1;
      continue;
    }
    // The min puts a reading at exactly to into the last column, since (to - from) / width equals
    // columns.
    const int c = std::min(columns - 1, static_cast<int>((t - from) / width));
    if (c != column) {
      flush();
      column = c;
    }
    if (count == 0) {
      low = high = point;
    } else {
      if (v < low.y()) low = point;
      if (v > high.y()) high = point;
    }
    if (count < kPointsPerColumn) raw.append(point);
    ++count;
  }
  flush();
  endRun();
  return runs;
}

int ChartReadings::Nearest(double time) const {
  int best = -1;
  auto consider = [&](std::size_t i) {
    if (IsGap(i)) return false;
    // Strict < keeps the first entry considered when distances tie. The forward loop runs first,
    // so with times 10 and 30 and time 20, the reading at 30 wins.
    if (best < 0 || std::abs(times_[i] - time) < std::abs(Time(best) - time)) {
      best = static_cast<int>(i);
    }
    return true;
  };
  if (!inOrder_) {
    for (std::size_t i = 0; i < times_.size(); ++i) consider(i);
    return best;
  }
  // The first reading at or after the time and the last one before it.
  const auto at = std::lower_bound(times_.begin(), times_.end(), time);
  const auto index = static_cast<std::size_t>(at - times_.begin());
  // Each loop stops at its first entry that is not a gap in every curve. A reading with only some
  // curves NaN still counts.
  for (std::size_t i = index; i < times_.size() && !consider(i); ++i) {
  }
  for (std::size_t i = index; i-- > 0 && !consider(i);) {
  }
  return best;
}

}  // namespace ztv
