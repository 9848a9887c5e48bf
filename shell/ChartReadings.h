#pragma once
// The readings a chart shows, every one kept for zooming in, and what of
// them a plot draws: all of them while a pixel column holds no more than a
// few, else each column's lowest and highest reading, so a plot of a week of
// readings costs what a plot of a few thousand does and still shows every
// peak.

#include <QList>
#include <QPointF>
#include <array>
#include <cstddef>
#include <vector>

namespace ztv {

// The curves of a chart: flow speed, temperature, dose rate
// (ChartedMeasurements()).
inline constexpr int kChartCurves = 3;
// Readings a pixel column shows as they are; a column with more shows its
// lowest and highest.
inline constexpr int kPointsPerColumn = 4;

// A curve as drawn: the runs of points between its gaps.
using CurveRuns = QList<QList<QPointF>>;

class ChartReadings {
 public:
  // A reading taken at `time` (milliseconds since the epoch). A value that is
  // not a number (NaN) is a gap of its curve alone: a value its axis cannot
  // draw.
  void Append(double time, const std::array<double, kChartCurves>& values);
  // A gap in every curve: a record without data, or none read.
  void AppendGap();
  void Clear();

  // Readings and gaps, in the order they came.
  std::size_t Size() const { return times_.size(); }
  // Readings alone.
  std::size_t Readings() const { return readings_; }
  // The time of the first and the last reading; false when there is none.
  bool TimeSpan(double& from, double& to) const;
  // The lowest and the highest value of a curve; false when it has none.
  bool ValueSpan(int curve, double& low, double& high) const;

  // The curve's points from `from` to `to` for a plot `columns` pixels wide,
  // with the reading before and the one after that span, so the line runs
  // to the plot's edges. A gap breaks the line where it lies between pixel
  // columns; within one column it is narrower than a pixel and does not.
  CurveRuns Plot(int curve, double from, double to, int columns) const;

  // The reading nearest to `time`: its index, or -1 when there is none.
  int Nearest(double time) const;
  double Time(int index) const { return times_[static_cast<std::size_t>(index)]; }
  double Value(int curve, int index) const {
    return values_[static_cast<std::size_t>(curve)][static_cast<std::size_t>(index)];
  }

 private:
  // The index to start a plot from `from` at.
  std::size_t StartIndex(double from) const;
  // True for a gap of every curve.
  bool IsGap(std::size_t index) const;

  // Every kBlock readings in a row, per curve, the index of the lowest and
  // of the highest value, or kNoSummary when the block holds a gap of that
  // curve: a plot takes a block that falls within one pixel column whole,
  // without a look at its readings, so a plot of a week costs a few
  // thousand steps.
  static constexpr std::size_t kBlock = 64;
  static constexpr std::size_t kNoSummary = static_cast<std::size_t>(-1);
  struct BlockSummary {
    std::size_t low = kNoSummary;
    std::size_t high = kNoSummary;
  };
  void Summarize(std::size_t index);

  // A gap keeps the time before it, so the times stay in order.
  std::vector<double> times_;
  std::array<std::vector<double>, kChartCurves> values_;
  std::array<std::vector<BlockSummary>, kChartCurves> blocks_;
  std::size_t readings_ = 0;
  bool inOrder_ = true;  // every reading is no earlier than the one before
  double first_ = 0;
  double last_ = 0;
  std::array<double, kChartCurves> low_{};
  std::array<double, kChartCurves> high_{};
  std::array<bool, kChartCurves> hasValue_{};
};

}  // namespace ztv
