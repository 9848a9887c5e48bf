#include "ChartDescription.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace ztv {

namespace {

using RowKind = ChartedRow::Kind;

// How a written position shows in the chart.
RowKind KindOf(const ExportedPosition& position) {
  if (position.state != ExportedPosition::State::Read) return RowKind::Gap;
  // The row holds the date-conversion error's text in place of the time.
  if (!position.dateError.empty()) return RowKind::Uncharted;
  return RowKind::Charted;
}

bool Earlier(const DateTime& a, const DateTime& b) {
  return std::tie(a.year, a.month, a.day, a.hour, a.minute, a.second, a.millisecond) <
         std::tie(b.year, b.month, b.day, b.hour, b.minute, b.second, b.millisecond);
}

}  // namespace

double ChartedMeasurement::Value(const DeviceRecord& record) const {
  switch (measurement) {
    case Measurement::FlowSpeed:
      return FlowSpeedValue(record.flowSpeed);
    case Measurement::TemperatureK:
      return record.temperature;
    case Measurement::DoseRate:
      return DoseRateValue(record.doseRate);
  }
  return 0;
}

const std::array<ChartedMeasurement, 3>& ChartedMeasurements() {
  static const std::array<ChartedMeasurement, 3> measurements{{
      {Measurement::FlowSpeed, "Скорость потока", "м/с", AxisScale::Linear, kFlowSpeedColumn},
      {Measurement::TemperatureK, "Температура", "К", AxisScale::Linear, kTemperatureColumn},
      {Measurement::DoseRate, "Мощность дозы", "Зв/ч", AxisScale::Logarithmic, kDoseRateColumn},
  }};
  return measurements;
}

std::string CellRangeAddress(int column, const RowRange& rows) {
  std::string name;
  for (int c = column; c > 0; c = (c - 1) / 26) {
    name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
  }
  std::string address = "$" + name + "$";
  address += std::to_string(rows.first);
  address += ":$";
  address += name;
  address += "$";
  address += std::to_string(rows.last);
  return address;
}

double PowerOfTen(int exponent) {
  // Every power of ten up to 10^22 is exact in a double, and one division
  // rounds to the nearest.
  double power = 1;
  for (int i = 0; i < (exponent < 0 ? -exponent : exponent); ++i) power *= 10;
  return exponent < 0 ? 1 / power : power;
}

DecadeRange DecadesAround(double smallest, double largest) {
  // A little slack, so that an exact power of ten (as near as a double gets
  // to it) is its own decade's edge.
  constexpr double kSlack = 1e-9;
  DecadeRange range{static_cast<int>(std::floor(std::log10(smallest) + kSlack)),
                    static_cast<int>(std::ceil(std::log10(largest) - kSlack))};
  if (range.highest <= range.lowest) range.highest = range.lowest + 1;
  return range;
}

std::optional<ChartDescription> DescribeTableChart(const std::string& title,
                                                   const std::vector<ChartedRow>& rows) {
  ChartDescription chart;
  chart.title = title;
  const ChartedMeasurement& dose = chart.series[2];
  double doseLow = 0;
  double doseHigh = 0;
  bool inRange = false;  // the range being built is open
  for (const ChartedRow& r : rows) {
    const int row = r.row;
    const RowKind kind = r.kind;
    if (kind != RowKind::Charted) {
      if (chart.points == 0) continue;  // before the first point: no row of the chart
      chart.gapRows.push_back(row);
      if (kind == RowKind::Uncharted) inRange = false;
      continue;
    }
    if (!inRange) {
      chart.ranges.push_back({row, row});
      inRange = true;
    }
    chart.ranges.back().last = row;
    if (chart.points == 0 || Earlier(r.stamp, chart.earliest)) chart.earliest = r.stamp;
    if (chart.points == 0 || Earlier(chart.latest, r.stamp)) chart.latest = r.stamp;
    if (chart.points == 0) chart.firstRow = row;
    chart.lastRow = row;
    ++chart.points;
    const double d = r.doseRate;
    if (dose.Drawable(d)) {
      doseLow = doseLow > 0 ? std::min(doseLow, d) : d;
      doseHigh = std::max(doseHigh, d);
    }
  }
  if (chart.points == 0) return std::nullopt;
  // Gaps after the last point are no rows of the chart either.
  std::erase_if(chart.gapRows, [&](int row) { return row > chart.lastRow; });
  chart.doseDecades = doseHigh > 0 ? DecadesAround(doseLow, doseHigh) : DecadeRange{-1, 0};
  return chart;
}

std::optional<ChartDescription> DescribeBankChart(const BankExportResult& result) {
  const ChartedMeasurement& dose = ChartedMeasurements()[2];
  std::vector<ChartedRow> rows;
  rows.reserve(result.positions.size());
  for (const ExportedPosition& position : result.positions) {
    const RowKind kind = KindOf(position);
    rows.push_back({BankRow(position.position), kind, position.stamp,
                    kind == RowKind::Charted ? dose.Value(position.record) : 0});
  }
  return DescribeTableChart(result.title, rows);
}

}  // namespace ztv
