// The chart of a bank workbook, described from the rows an export wrote.
#include <gtest/gtest.h>

#include <ostream>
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

}  // namespace
}  // namespace ztv
