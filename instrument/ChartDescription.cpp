#include "ChartDescription.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <tuple>

#include "CalendarMs.h"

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

// ------------------------------------------------------------------ axes

constexpr std::int64_t kDayMs = 86400000;

// A step of the time axis: a number of milliseconds (within a day), of days
// or of months.
struct TimeStep {
  enum Unit { Milliseconds, Days, Months } unit;
  std::int64_t amount;
  // Roughly, in milliseconds, to tell how many ticks a span holds.
  double Length() const {
    switch (unit) {
      case Milliseconds:
        return static_cast<double>(amount);
      case Days:
        return static_cast<double>(amount * kDayMs);
      case Months:
        return static_cast<double>(amount) * 30.44 * kDayMs;
    }
    return 1;
  }
};

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;

const TimeStep kTimeSteps[] = {
    {TimeStep::Milliseconds, 100},          {TimeStep::Milliseconds, 200},
    {TimeStep::Milliseconds, 500},          {TimeStep::Milliseconds, kSecond},
    {TimeStep::Milliseconds, 2 * kSecond},  {TimeStep::Milliseconds, 5 * kSecond},
    {TimeStep::Milliseconds, 10 * kSecond}, {TimeStep::Milliseconds, 15 * kSecond},
    {TimeStep::Milliseconds, 30 * kSecond}, {TimeStep::Milliseconds, kMinute},
    {TimeStep::Milliseconds, 2 * kMinute},  {TimeStep::Milliseconds, 5 * kMinute},
    {TimeStep::Milliseconds, 10 * kMinute}, {TimeStep::Milliseconds, 15 * kMinute},
    {TimeStep::Milliseconds, 30 * kMinute}, {TimeStep::Milliseconds, kHour},
    {TimeStep::Milliseconds, 2 * kHour},    {TimeStep::Milliseconds, 3 * kHour},
    {TimeStep::Milliseconds, 6 * kHour},    {TimeStep::Milliseconds, 12 * kHour},
    {TimeStep::Days, 1},                    {TimeStep::Days, 2},
    {TimeStep::Days, 5},                    {TimeStep::Days, 10},
    {TimeStep::Months, 1},                  {TimeStep::Months, 2},
    {TimeStep::Months, 3},                  {TimeStep::Months, 6},
    {TimeStep::Months, 12},                 {TimeStep::Months, 24},
    {TimeStep::Months, 60},                 {TimeStep::Months, 120},
    {TimeStep::Months, 240},                {TimeStep::Months, 600},
    {TimeStep::Months, 1200},
};

// The round times from `from` to `to` (calendar milliseconds) on a step.
std::vector<DateTime> TicksOnStep(std::int64_t from, std::int64_t to, const TimeStep& step) {
  std::vector<DateTime> ticks;
  switch (step.unit) {
    case TimeStep::Milliseconds: {
      // Every such step divides a day, so the ticks fall on the same times
      // of every day.
      std::int64_t t = from / step.amount * step.amount;
      if (t < from) t += step.amount;
      for (; t <= to; t += step.amount) ticks.push_back(CalendarAt(t));
      break;
    }
    case TimeStep::Days: {
      // Days 1, 1 + n, 1 + 2n... of each month, while the whole step fits
      // in the month (no tick a day before the next month's first).
      std::int64_t day = from / kDayMs - (from % kDayMs < 0 ? 1 : 0);
      if (day * kDayMs < from) ++day;
      for (; day * kDayMs <= to; ++day) {
        DateTime t = CalendarAt(day * kDayMs);
        const int n = static_cast<int>(step.amount);
        if ((t.day - 1) % n == 0 && (n == 1 || t.day + n - 1 <= DaysInMonth(t.year, t.month))) {
          ticks.push_back(t);
        }
      }
      break;
    }
    case TimeStep::Months: {
      const DateTime start = CalendarAt(from);
      std::int64_t month = start.year * 12LL + start.month - 1;
      if (CalendarMs(DateTime{start.year, start.month, 1}) < from) ++month;
      const std::int64_t n = step.amount;
      month = (month + n - 1) / n * n;
      for (;; month += n) {
        const DateTime t{static_cast<int>(month / 12), static_cast<int>(month % 12) + 1, 1};
        if (CalendarMs(t) > to) break;
        ticks.push_back(t);
      }
      break;
    }
  }
  return ticks;
}

std::string Padded2(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

}  // namespace

LinearAxis NiceLinearAxis(double low, double high, int maxLabels) {
  maxLabels = std::max(maxLabels, kMinAxisLabels + 2);
  if (!std::isfinite(low) || !std::isfinite(high)) {
    low = 0;
    high = 1;
  }
  if (high < low) std::swap(low, high);
  const double size = std::max(std::abs(low), std::abs(high));
  if (high - low <= size * 1e-6) {
    // A flat curve (or one whose values differ in the sixth digit at
    // most): a span a twentieth of its value either side (or one unit
    // around 0), so its ticks still read as numbers near it.
    const double pad = size > 0 ? size * 0.05 : 1;
    low -= pad;
    high += pad;
  }
  const double span = high - low;
  static constexpr double kMantissas[] = {1, 2, 2.5, 5};
  // The roundest step that keeps the labels within maxLabels, trying from
  // one too fine upward.
  int exponent = static_cast<int>(std::floor(std::log10(span / maxLabels))) - 1;
  for (;; ++exponent) {
    for (const double m : kMantissas) {
      // The ticks as whole multiples of the step: i * m / 10^-e is exact
      // where i * m * 10^e would not be (3 * 0.1).
      const double scale = exponent < 0 ? 1 / PowerOfTen(-exponent) : PowerOfTen(exponent);
      const double step = m * scale;
      const double first = std::floor(low / step + 1e-9);
      const double last = std::ceil(high / step - 1e-9);
      if (last - first + 1 > maxLabels) continue;
      LinearAxis axis;
      axis.step = step;
      axis.decimals = std::max(0, -exponent + (m == 2.5 ? 1 : 0));
      for (double i = first; i <= last; ++i) {
        const double value =
            exponent < 0 ? i * m / PowerOfTen(-exponent) : i * m * PowerOfTen(exponent);
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", axis.decimals, value);
        std::string label = text;
        if (label.find_first_not_of("-0.") == std::string::npos && label[0] == '-') {
          label.erase(0, 1);  // no "-0"
        }
        axis.ticks.push_back({value, label});
      }
      axis.low = axis.ticks.front().value;
      axis.high = axis.ticks.back().value;
      return axis;
    }
  }
}

std::string ExponentText(double value) {
  // Nothing to label (no value, or none that a power of ten can write).
  if (value == 0 || std::isnan(value)) return "0";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (value < 0) {
    // Not `"-" + ...`: g++ 12 at -O3 warns of an overlapping copy there.
    std::string negative(1, '-');
    negative += ExponentText(-value);
    return negative;
  }
  int exponent = static_cast<int>(std::floor(std::log10(value)));
  double mantissa = value / (exponent < 0 ? 1 / PowerOfTen(-exponent) : PowerOfTen(exponent));
  mantissa = std::round(mantissa * 100) / 100;
  if (mantissa >= 10) {
    mantissa /= 10;
    ++exponent;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", mantissa);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  out += 'E';
  out += std::to_string(exponent);
  return out;
}

std::vector<AxisTick> LogAxisTicks(const DecadeRange& decades) {
  std::vector<AxisTick> ticks;
  const bool fewDecades = decades.highest - decades.lowest + 1 < kMinAxisLabels;
  for (int e = decades.lowest; e <= decades.highest; ++e) {
    const double decade = PowerOfTen(e);
    ticks.push_back({decade, ExponentText(decade)});
    if (fewDecades && e < decades.highest) {
      for (const int m : {2, 5}) {
        const double value = e < 0 ? m / PowerOfTen(-e) : m * decade;
        ticks.push_back({value, ExponentText(value)});
      }
    }
  }
  return ticks;
}

std::vector<TimeTick> TimeAxisTicks(const DateTime& from, const DateTime& to, int maxLabels,
                                    const std::string& datePattern) {
  maxLabels = std::max(maxLabels, kMinAxisLabels);
  std::int64_t first = CalendarMs(from);
  std::int64_t last = CalendarMs(to);
  if (last < first) std::swap(first, last);
  const double span = static_cast<double>(last - first);
  constexpr int kSteps = static_cast<int>(std::size(kTimeSteps));
  // The finest step whose ticks fit; then finer ones while there are too
  // few (a span shorter than its step's ticks allow).
  int chosen = kSteps - 1;
  std::vector<DateTime> ticks;
  for (int i = 0; i < kSteps; ++i) {
    if (span / kTimeSteps[i].Length() > maxLabels + 1) continue;
    ticks = TicksOnStep(first, last, kTimeSteps[i]);
    if (static_cast<int>(ticks.size()) <= maxLabels) {
      chosen = i;
      break;
    }
  }
  while (static_cast<int>(ticks.size()) < kMinAxisLabels && chosen > 0) {
    ticks = TicksOnStep(first, last, kTimeSteps[--chosen]);
  }
  const TimeStep& step = kTimeSteps[chosen];
  const RegionalFormats formats = RegionalFormats::Russian();
  std::vector<TimeTick> labelled;
  for (const DateTime& t : ticks) {
    const std::string date = FormatDateTime(t, datePattern, formats);
    if (step.unit != TimeStep::Milliseconds) {
      labelled.push_back({t, date});
      continue;
    }
    // Appended piece by piece: g++ 12 at -O3 takes `"." + std::string` for a
    // memcpy that may overlap (-Wrestrict), which -Werror stops.
    std::string time = Padded2(t.hour);
    time += ':';
    time += Padded2(t.minute);
    if (step.amount < kMinute) {
      time += ':';
      time += Padded2(t.second);
    }
    if (step.amount < kSecond) {
      time += '.';
      time += std::to_string(t.millisecond / 100);
    }
    const bool newDate = labelled.empty() || labelled.back().at.year != t.year ||
                         labelled.back().at.month != t.month || labelled.back().at.day != t.day;
    const bool midnight = !HasTimeOfDay(t) && t.millisecond == 0;
    labelled.push_back({t, !newDate ? time : midnight ? date : date + " " + time});
  }
  return labelled;
}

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
