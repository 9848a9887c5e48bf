// The chart of a bank workbook, described from the rows an export wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <tuple>
#include <string>
#include <vector>

#include "ChartDescription.h"

namespace ztv {
namespace {

using State = ExportedPosition::State;

// The dose-rate word for m/100 * 10^e.
std::uint16_t DoseWord(int mantissa, int exponent) {
  return static_cast<std::uint16_t>(((exponent & 0x3F) << 10) | mantissa);
}

// A position as the export keeps it; a Read one stamped `minute` minutes
// after midnight of 2024-05-20.
ExportedPosition At(int position, State state, int minute = 0,
                    std::uint16_t dose = DoseWord(12, -5)) {
  ExportedPosition p;
  p.position = position;
  p.number = static_cast<std::uint16_t>(position);
  p.state = state;
  if (state == State::Read) {
    p.record.index = p.number;
    p.record.flowSpeed = 150;
    p.record.temperature = 293;
    p.record.doseRate = dose;
    p.stamp = DateTime{2024, 5, 20, minute / 60, minute % 60, 0, 100};
  }
  return p;
}

// The same with an impossible date: the row shows the error instead.
ExportedPosition DateError(ExportedPosition p) {
  p.dateError = "''2024.13.20 00:05:0.100'' is not a valid date and time";
  p.stamp = DateTime{0, 0, 0, 0, 0, 0, 0};
  return p;
}

BankExportResult Result(std::vector<ExportedPosition> positions, Ending ending = Ending::Done) {
  BankExportResult r;
  r.bank = 3;
  r.title = "Отчёт по ZTV на  20.05.2024";
  r.positions = std::move(positions);
  r.end.ending = ending;
  return r;
}

TEST(ChartDescription, MeasurementsAreTheWorkbookColumnsEachOnItsOwnAxis) {
  const auto& m = ChartedMeasurements();
  ASSERT_EQ(m.size(), 3u);
  // The labels are the workbook's headers, so a series is named as its column.
  EXPECT_EQ(m[0].Label(), "Скорость потока, м/с");
  EXPECT_EQ(m[1].Label(), "Температура, К");
  EXPECT_EQ(m[2].Label(), "Мощность дозы, Зв/ч");
  EXPECT_EQ(m[0].column, 2);
  EXPECT_EQ(m[1].column, 3);
  EXPECT_EQ(m[2].column, 4);
  EXPECT_EQ(m[0].scale, AxisScale::Linear);
  EXPECT_EQ(m[1].scale, AxisScale::Linear);
  EXPECT_EQ(m[2].scale, AxisScale::Logarithmic);

  DeviceRecord r;
  r.flowSpeed = 1230;
  r.temperature = 293;
  r.doseRate = 0xF87B;  // 123 * 10^-4 = 0.0123
  EXPECT_DOUBLE_EQ(m[0].Value(r), 12.3);
  EXPECT_DOUBLE_EQ(m[1].Value(r), 293);
  EXPECT_DOUBLE_EQ(m[2].Value(r), 0.0123);
  // Zero cannot be drawn on a logarithmic axis: a gap, never a point at the bottom.
  EXPECT_FALSE(m[2].Drawable(0));
  EXPECT_TRUE(m[1].Drawable(0));
}

struct RowsCase {
  const char* name;
  std::vector<ExportedPosition> positions;
  Ending ending;
  int firstRow, lastRow, points;
  std::vector<RowRange> ranges;
  std::vector<int> gapRows;
  friend void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.name; }
};

class ChartRows : public ::testing::TestWithParam<RowsCase> {};

TEST_P(ChartRows, RangesCoverTheRowsWrittenAndGapsAreBlankRows) {
  const RowsCase& c = GetParam();
  const auto chart = DescribeBankChart(Result(c.positions, c.ending));
  ASSERT_TRUE(chart.has_value());
  EXPECT_EQ(chart->title, "Отчёт по ZTV на  20.05.2024");
  EXPECT_EQ(chart->timeColumn, 1);
  EXPECT_EQ(chart->firstRow, c.firstRow);
  EXPECT_EQ(chart->lastRow, c.lastRow);
  EXPECT_EQ(chart->points, c.points);
  EXPECT_EQ(chart->ranges, c.ranges);
  EXPECT_EQ(chart->gapRows, c.gapRows);
}

std::vector<ExportedPosition> FirstReadThenCancelled(int read) {
  std::vector<ExportedPosition> p;
  for (int i = 1; i <= read; ++i) p.push_back(At(i, State::Read, 5 * i));
  return p;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChartRows,
    ::testing::Values(
        // Empty and unread rows inside the data are gaps; those before the
        // first record and after the last are no rows of the chart.
        RowsCase{"Gaps",
                 {At(1, State::Empty), At(2, State::NotAnswered), At(3, State::Read, 10),
                  At(4, State::Read, 15), At(5, State::Empty), At(6, State::NotAnswered),
                  At(7, State::Read, 30), At(8, State::Empty)},
                 Ending::Done, 5, 9, 3, {{5, 9}}, {7, 8}},
        RowsCase{"SingleRow", {At(288, State::Read, 100)}, Ending::Done, 290, 290, 1,
                 {{290, 290}}, {}},
        // A cancelled export charts the rows it wrote before Esc: 50 rows.
        RowsCase{"Cancelled", FirstReadThenCancelled(50), Ending::Cancelled, 3, 52, 50, {{3, 52}},
                 {}},
        // A row with the date-conversion error's text in place of its time
        // keeps its values, but no curve may draw them: the ranges leave it out.
        RowsCase{"ImpossibleDate",
                 {At(1, State::Read, 0), DateError(At(2, State::Read, 5)), At(3, State::Read, 10),
                  At(4, State::Empty), At(5, State::Read, 20)},
                 Ending::Done, 3, 7, 3, {{3, 3}, {5, 7}}, {4, 6}},
        RowsCase{"FailedAfterAGap",
                 {At(1, State::Read, 0), At(2, State::NotAnswered), At(3, State::Read, 10)},
                 Ending::Failed, 3, 5, 2, {{3, 5}}, {4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChartDescription, NoRecordWrittenMeansNoChart) {
  std::vector<ExportedPosition> empty;
  for (int i = 1; i <= 288; ++i) empty.push_back(At(i, i % 2 ? State::Empty : State::NotAnswered));
  EXPECT_FALSE(DescribeBankChart(Result(empty)).has_value());
  // Cancelled before the first record came back.
  EXPECT_FALSE(DescribeBankChart(Result({}, Ending::Cancelled)).has_value());
}

TEST(ChartDescription, TimeAxisSpansTheEarliestToTheLatestStampWhateverTheRowOrder) {
  // An instrument whose clock was set back mid-bank.
  const auto chart = DescribeBankChart(
      Result({At(1, State::Read, 600), At(2, State::Read, 5), At(3, State::Read, 700)}));
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->earliest, (DateTime{2024, 5, 20, 0, 5, 0, 100}));
  EXPECT_EQ(chart->latest, (DateTime{2024, 5, 20, 11, 40, 0, 100}));
}

TEST(ChartDescription, PowersOfTenAreTheNearestDoubles) {
  EXPECT_EQ(PowerOfTen(-2), 0.01);
  EXPECT_EQ(PowerOfTen(-9), 1e-9);
  EXPECT_EQ(PowerOfTen(0), 1.0);
  EXPECT_EQ(PowerOfTen(3), 1000.0);
  EXPECT_EQ(PowerOfTen(-22), 1e-22);
}

struct DecadesCase {
  std::vector<std::uint16_t> doses;
  DecadeRange decades;
  friend void PrintTo(const DecadesCase& c, std::ostream* os) {
    *os << "decades " << c.decades.lowest << ".." << c.decades.highest;
  }
};

class DoseDecades : public ::testing::TestWithParam<DecadesCase> {};

TEST_P(DoseDecades, TheLogarithmicAxisHoldsEveryDrawableDoseRate) {
  std::vector<ExportedPosition> p;
  int n = 0;
  for (std::uint16_t dose : GetParam().doses) {
    ++n;
    p.push_back(At(n, State::Read, n, dose));
  }
  const auto chart = DescribeBankChart(Result(p));
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->doseDecades, GetParam().decades);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DoseDecades,
    ::testing::Values(
        // 10^-9 .. 10^3 Sv/h: twelve decades.
        DecadesCase{{DoseWord(100, -9), DoseWord(100, 3), DoseWord(100, -2)}, {-9, 3}},
        // 0.12 and 0.5: within one decade.
        DecadesCase{{DoseWord(12, 0), DoseWord(50, 0)}, {-1, 0}},
        // 1 Sv/h exactly: the decade above it.
        DecadesCase{{DoseWord(100, 0)}, {0, 1}},
        // 2.5e-7 .. 9.9e-5, with a zero that the axis cannot draw.
        DecadesCase{{DoseWord(25, -6), DoseWord(0, 0), DoseWord(99, -4)}, {-7, -4}},
        // Only zeros: a default decade, the points are gaps.
        DecadesCase{{DoseWord(0, 0)}, {-1, 0}}));


// ------------------------------------------------------------------ axes

bool NiceStep(double step) {
  const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
  const double m = step / power;
  for (const double nice : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (std::abs(m - nice) < 1e-9) return true;
  }
  return false;
}

struct LinearCase {
  double low;
  double high;
  int maxLabels;
  std::vector<std::string> labels;  // empty: only the rules below are checked
};

// Every axis: 3 to maxLabels labels on a nice step that cover the values,
// each label the tick's value with no more decimals than the step needs.
TEST(NiceLinearAxis, RoundTicksThatHoldEveryValue) {
  const std::vector<LinearCase> cases = {
      // The flow curve whose ticks read 0.2945 / 1.47975 / ...
      {0.2945, 5.0355, 7, {"0", "1", "2", "3", "4", "5", "6"}},
      // Whole degrees, three of them.
      {290, 293, 7, {"290.0", "290.5", "291.0", "291.5", "292.0", "292.5", "293.0"}},
      // A flat curve: a span around its value.
      {290, 290, 7, {"275", "280", "285", "290", "295", "300", "305"}},
      {0, 0, 5, {"-1.0", "-0.5", "0.0", "0.5", "1.0"}},
      {1.01, 1.01, 6, {}},
      {0.2, 0.7, 6, {"0.2", "0.3", "0.4", "0.5", "0.6", "0.7"}},
      {0.1, 0.85, 5, {"0.00", "0.25", "0.50", "0.75", "1.00"}},
      {-3.2, -1.1, 6, {"-3.5", "-3.0", "-2.5", "-2.0", "-1.5", "-1.0"}},
      {-3.2, -1.1, 5, {"-4", "-3", "-2", "-1"}},
      {-0.4, 0.3, 8, {"-0.4", "-0.3", "-0.2", "-0.1", "0.0", "0.1", "0.2", "0.3"}},
      {1e-7, 3e-7, 6, {}},
      {0, 1e6, 6, {"0", "200000", "400000", "600000", "800000", "1000000"}},
      {12345.6, 12345.9, 5, {}},
      {1, 100000000, 12, {}},
      {273.15, 274.775, 4, {}},
      {5, 5.0000001, 6, {}},
  };
  for (const LinearCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + " .. " + std::to_string(c.high) + " max " +
                 std::to_string(c.maxLabels));
    const LinearAxis axis = NiceLinearAxis(c.low, c.high, c.maxLabels);
    ASSERT_GE(axis.ticks.size(), std::size_t(kMinAxisLabels));
    EXPECT_LE(axis.ticks.size(), std::size_t(std::max(c.maxLabels, kMinAxisLabels + 2)));
    EXPECT_TRUE(NiceStep(axis.step)) << axis.step;
    EXPECT_LE(axis.low, c.low);
    EXPECT_GE(axis.high, c.high);
    EXPECT_EQ(axis.low, axis.ticks.front().value);
    EXPECT_EQ(axis.high, axis.ticks.back().value);
    bool needsLastDecimal = axis.decimals == 0;
    for (std::size_t i = 0; i < axis.ticks.size(); ++i) {
      const AxisTick& t = axis.ticks[i];
      EXPECT_NEAR(std::stod(t.label), t.value, axis.step * 1e-6) << t.label;
      if (i > 0) {
        EXPECT_NEAR(t.value - axis.ticks[i - 1].value, axis.step, axis.step * 1e-6);
      }
      const auto point = t.label.find('.');
      EXPECT_EQ(point == std::string::npos ? 0 : int(t.label.size() - point - 1), axis.decimals)
          << t.label;
      if (t.label.back() != '0') needsLastDecimal = true;
    }
    EXPECT_TRUE(needsLastDecimal) << "a decimal too many";
    if (!c.labels.empty()) {
      std::vector<std::string> labels;
      for (const AxisTick& t : axis.ticks) labels.push_back(t.label);
      EXPECT_EQ(labels, c.labels);
    }
  }
}

TEST(LogAxisTicks, EveryDecadeInOneNotation) {
  struct Case {
    DecadeRange decades;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases = {
      // 0.0012 .. 0.0016: one decade, with 2 and 5 between.
      {{-3, -2}, {"1E-3", "2E-3", "5E-3", "1E-2"}},
      {{-1, 0}, {"1E-1", "2E-1", "5E-1", "1E0"}},
      {{-5, -3}, {"1E-5", "1E-4", "1E-3"}},
      {{-8, 0}, {"1E-8", "1E-7", "1E-6", "1E-5", "1E-4", "1E-3", "1E-2", "1E-1", "1E0"}},
  };
  for (const Case& c : cases) {
    const std::vector<AxisTick> ticks = LogAxisTicks(c.decades);
    std::vector<std::string> labels;
    for (const AxisTick& t : ticks) labels.push_back(t.label);
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(ticks.front().value, PowerOfTen(c.decades.lowest));
    EXPECT_EQ(ticks.back().value, PowerOfTen(c.decades.highest));
    for (std::size_t i = 1; i < ticks.size(); ++i) EXPECT_LT(ticks[i - 1].value, ticks[i].value);
  }
}

TEST(ExponentText, AsTheLogWritesDoseRates) {
  const std::pair<double, std::string> cases[] = {
      {4.96e-5, "4.96E-5"}, {1e-7, "1E-7"},   {0.0012, "1.2E-3"}, {9.996e-5, "1E-4"},
      {2.5e-5, "2.5E-5"},   {1, "1E0"},       {0, "0"},           {123, "1.23E2"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(ExponentText(value), text) << value;
}

bool Before(const DateTime& a, const DateTime& b) {
  return std::tie(a.year, a.month, a.day, a.hour, a.minute, a.second, a.millisecond) <
         std::tie(b.year, b.month, b.day, b.hour, b.minute, b.second, b.millisecond);
}

struct TimeCase {
  DateTime from;
  DateTime to;
  int maxLabels;
  std::vector<std::string> labels;  // empty: only the rules below
};

// Spans from a second to years: 3 to maxLabels ticks in the span, in order,
// the date written once per day.
TEST(TimeAxisTicks, RoundTimesWithTheDateOnce) {
  const std::vector<TimeCase> cases = {
      {{2026, 12, 17, 5, 10}, {2026, 12, 18, 1, 0}, 6,
       {"17.12.2026 06:00", "12:00", "18:00", "18.12.2026"}},
      // The archive tab's day: midnight, not 23:59:59.
      {{2026, 11, 23}, {2026, 11, 23, 23, 59, 59, 999}, 7,
       {"23.11.2026", "06:00", "12:00", "18:00"}},
      {{2026, 11, 23, 12}, {2026, 11, 23, 12, 0, 30}, 4,
       {"23.11.2026 12:00:00", "12:00:10", "12:00:20", "12:00:30"}},
      {{2026, 1, 15}, {2026, 7, 20}, 7,
       {"01.02.2026", "01.03.2026", "01.04.2026", "01.05.2026", "01.06.2026", "01.07.2026"}},
      {{2024, 6, 3, 8, 1, 0, 100}, {2024, 6, 3, 9, 40, 0, 100}, 6,
       {"03.06.2024 08:15", "08:30", "08:45", "09:00", "09:15", "09:30"}},
      {{2024, 6, 3, 8, 1, 0, 100}, {2024, 6, 3, 9, 40, 0, 100}, 4,
       {"03.06.2024 08:30", "09:00", "09:30"}},
      // A second, ten seconds, a minute, an hour.
      {{2026, 3, 1, 10, 0, 0, 300}, {2026, 3, 1, 10, 0, 1, 300}, 6, {}},
      {{2026, 3, 1, 10, 0, 3}, {2026, 3, 1, 10, 0, 13}, 6, {}},
      {{2026, 3, 1, 10, 0, 3}, {2026, 3, 1, 10, 1, 3}, 4, {}},
      {{2026, 3, 1, 10, 7}, {2026, 3, 1, 11, 7}, 8, {}},
      // Across midnight and month ends, days, weeks, a year, decades.
      {{2026, 2, 27, 22}, {2026, 3, 2, 3}, 6, {}},
      {{2026, 1, 25}, {2026, 3, 5}, 8, {}},
      {{2026, 1, 25}, {2026, 3, 5}, 3, {}},
      {{2025, 12, 1}, {2026, 12, 1}, 5, {}},
      {{2005, 3, 1}, {2026, 12, 17}, 8, {}},
      {{1995, 3, 1}, {2026, 12, 17}, 3, {}},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(FormatDateTime(c.from, "dd.MM.yyyy HH:mm:ss.zzz", {}) + " .. " +
                 FormatDateTime(c.to, "dd.MM.yyyy HH:mm:ss.zzz", {}) + " max " +
                 std::to_string(c.maxLabels));
    const std::vector<TimeTick> ticks = TimeAxisTicks(c.from, c.to, c.maxLabels, "dd.MM.yyyy");
    ASSERT_GE(ticks.size(), std::size_t(kMinAxisLabels));
    EXPECT_LE(ticks.size(), std::size_t(c.maxLabels));
    std::vector<std::string> labels;
    int dates = 0;
    int days = 0;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      const TimeTick& t = ticks[i];
      labels.push_back(t.label);
      EXPECT_FALSE(Before(t.at, c.from)) << t.label;
      EXPECT_FALSE(Before(c.to, t.at)) << t.label;
      if (i > 0) {
        EXPECT_TRUE(Before(ticks[i - 1].at, t.at)) << t.label;
      }
      const std::string date = FormatDateTime(t.at, "dd.MM.yyyy", {});
      if (t.label.find(date) != std::string::npos) ++dates;
      if (i == 0 || ticks[i - 1].at.day != t.at.day || ticks[i - 1].at.month != t.at.month ||
          ticks[i - 1].at.year != t.at.year) {
        ++days;
      }
    }
    EXPECT_EQ(dates, days) << "the date once per day";
    if (!c.labels.empty()) {
      EXPECT_EQ(labels, c.labels);
    }
  }
}

}  // namespace
}  // namespace ztv
