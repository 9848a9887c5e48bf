#pragma once
// What a chart of the instrument's readings shows, for every front end and
// every backend that draws one: the three measurements over time, each on
// its own value axis (the dose rate on a logarithmic one, as it spans orders
// of magnitude), the time stamp on a date axis, and gaps where a record held
// no data or was not read, never zeros.
//
// ChartedMeasurements() is the one list of curves (the chart window draws
// them from records); DescribeBankChart() says where a bank workbook holds
// them (the workbook backends draw the chart from its cell ranges).

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "OperationResults.h"
#include "Records.h"

namespace ztv {

// The bank workbook's table: title in row 1, headers in row 2, position n of
// the bank in row n + 2; columns from 1.
inline constexpr int kFirstDataRow = 3;
inline constexpr int kTimeColumn = 1;
inline constexpr int kFlowSpeedColumn = 2;
inline constexpr int kTemperatureColumn = 3;
inline constexpr int kDoseRateColumn = 4;
inline constexpr int kIndexColumn = 5;

// The workbook row of a bank position (1..288).
inline constexpr int BankRow(int position) {
  return position + kFirstDataRow - 1;
}

enum class AxisScale {
  Linear,
  Logarithmic,  // base 10; values of 0 and below cannot be drawn and are gaps
};

enum class Measurement { FlowSpeed, TemperatureK, DoseRate };

// One curve: a measurement with its unit, its own value axis and its column
// in the bank workbook.
struct ChartedMeasurement {
  Measurement measurement;
  std::string name;  // "Скорость потока"
  std::string unit;  // "м/с"
  AxisScale scale;
  int column;        // in the bank workbook

  // "Скорость потока, м/с": the name with its unit, as the workbook's header.
  std::string Label() const { return name + ", " + unit; }
  // The record's value in the unit.
  double Value(const DeviceRecord& record) const;
  // False for a value the axis cannot draw (0 or below on a logarithmic
  // axis): the curve has a gap there.
  bool Drawable(double value) const { return scale == AxisScale::Linear || value > 0; }
};

// Flow speed (m/s), temperature (K) and dose rate (Sv/h), in this order.
const std::array<ChartedMeasurement, 3>& ChartedMeasurements();

// A stretch of rows a series' cell range covers: rows between them may be
// blank (gaps), and none in it holds values that must not be drawn.
struct RowRange {
  int first = 0;
  int last = 0;
  bool operator==(const RowRange&) const = default;
};

// A range of a logarithmic axis in whole decades: 10^lowest .. 10^highest.
struct DecadeRange {
  int lowest = 0;
  int highest = 0;
  bool operator==(const DecadeRange&) const = default;
};

// The chart of a bank workbook, in the workbook's rows and columns.
struct ChartDescription {
  std::string title;                       // the workbook's title
  int timeColumn = kTimeColumn;            // the date axis, from the time stamps
  int firstRow = 0;                        // the first row with a record charted
  int lastRow = 0;                         // the last one
  // The ranges of every series, in order, together covering firstRow to
  // lastRow except rows that hold values without a time (which must not be
  // drawn); as a rule one range.
  std::vector<RowRange> ranges;
  // Rows between firstRow and lastRow that are gaps: empty, not read, or
  // without a usable time.
  std::vector<int> gapRows;
  int points = 0;                          // rows charted
  DateTime earliest{};                     // the time axis' range
  DateTime latest{};
  std::array<ChartedMeasurement, 3> series = ChartedMeasurements();
  // The dose rate axis: the decades around the values drawn (one decade when
  // they all lie in one, 10^-1..10^0 when none is drawable).
  DecadeRange doseDecades;
};

// One row of a table, as its chart sees it.
struct ChartedRow {
  enum class Kind {
    Charted,    // a reading with its time: a point of every curve
    Gap,        // a blank row: no record there, or none read
    Uncharted,  // a row with values but no usable time: a gap the ranges skip
  };
  int row = 0;  // in the workbook
  Kind kind = Kind::Gap;
  DateTime stamp{};     // for a charted row
  double doseRate = 0;  // for a charted row, in the dose rate's unit
};

// The chart of a table's rows, in order (rows counting up). Nothing when
// no row is charted.
std::optional<ChartDescription> DescribeTableChart(const std::string& title,
                                                   const std::vector<ChartedRow>& rows);

// The chart of the rows a bank export wrote, so far as it got (a cancelled
// or failed export charts the rows before its end). Nothing when no row with
// a record was written: there is nothing to chart.
std::optional<ChartDescription> DescribeBankChart(const BankExportResult& result);

// A column's cells over a range of rows in A1 form: "$D$3:$D$290" for
// column 4, rows 3 to 290.
std::string CellRangeAddress(int column, const RowRange& rows);

// 10^exponent as the double nearest to it (some systems' pow() is off by
// one in the last place: 10^-2 as 0.010000000000000002). |exponent| <= 22.
double PowerOfTen(int exponent);

// The decades 10^lowest .. 10^highest that hold every value (all > 0).
DecadeRange DecadesAround(double smallest, double largest);

// ------------------------------------------------------------------ axes
// Where an axis of a chart has its labelled ticks, and what they say: round
// numbers a reader takes in at a glance. Every axis gets at least
// kMinAxisLabels labels, whatever its span.
inline constexpr int kMinAxisLabels = 3;

// A labelled tick of a value axis.
struct AxisTick {
  double value = 0;
  std::string label;
  bool operator==(const AxisTick&) const = default;
};

// A linear value axis: its range runs from tick to tick on a "nice" step
// (1, 2, 2.5 or 5 times a power of ten) and holds every value; the labels
// have as many decimals as the step needs ("0.25", "1.5", "290"). A flat
// curve (low == high, or equal to six digits) still gets a span around its
// value.
struct LinearAxis {
  double low = 0;
  double high = 1;
  double step = 1;
  int decimals = 0;
  std::vector<AxisTick> ticks;  // low .. high, step apart
};

// The axis for values from `low` to `high` with at most `maxLabels` labels
// (no fewer than kMinAxisLabels + 2 are allowed for).
LinearAxis NiceLinearAxis(double low, double high, int maxLabels);

// A logarithmic axis over whole decades: a label at every decade, and at 2
// and 5 times each decade where the decades alone give fewer than
// kMinAxisLabels, all in the exponent form the log file writes dose rates
// in ("1E-5", "2E-5", "1E-4").
std::vector<AxisTick> LogAxisTicks(const DecadeRange& decades);
// A number in that exponent form, mantissa up to 3 significant digits: "1E-5", "4.96E-5".
std::string ExponentText(double value);

// A labelled tick of a time axis, at a round time of the local calendar.
struct TimeTick {
  DateTime at;
  std::string label;
  bool operator==(const TimeTick&) const = default;
};

// The time axis' ticks from `from` to `to`, at most `maxLabels` of them (at
// least kMinAxisLabels), on the roundest step that fits: tenths of a second,
// seconds, minutes, hours, days, months or years. A tick within a day reads
// as the time of day ("06:00", "06:00:30" on steps under a minute); the date
// (`datePattern`, as "dd.MM.yyyy") is written at the first tick and where
// the date changes: alone at midnight ("18.12.2026"), before the time at a
// first tick within a day ("17.12.2026 06:00"). Ticks of a day or longer
// read as their date.
std::vector<TimeTick> TimeAxisTicks(const DateTime& from, const DateTime& to, int maxLabels,
                                    const std::string& datePattern);

}  // namespace ztv
