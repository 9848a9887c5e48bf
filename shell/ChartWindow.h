#pragma once
// The chart window "График": the readings of the last bank export and of
// the current-data log of this run, each a tab of its own, as curves over
// time (Qt Charts). One curve per measurement on its own value axis with its
// unit, the dose rate on a logarithmic one; gaps where a record held no data
// or none was read. The legend switches curves on and off; the mouse wheel
// and a rubber band zoom the time, a double-click shows it all again; the
// line under the chart gives the readings nearest the cursor with their
// time. "Сохранить как…" writes the chart as PNG or SVG.
//
// The readings come from the main window, which keeps them whether the
// window is open or not (ChartReadings); the window draws at most a few
// points per pixel column of them and keeps every one for zooming in.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <vector>

#include "ChartReadings.h"

class QChart;
class QChartView;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QAbstractAxis;
class QTabBar;

namespace ztv {

class ChartView;

class ChartWindow : public QWidget {
  Q_OBJECT

 public:
  enum class Source { Bank, Log };

  // `bank` and `log` outlive the window.
  ChartWindow(const ChartReadings& bank, const ChartReadings& log, QWidget* parent = nullptr);
  ~ChartWindow() override;

  // The time axis' and the cursor line's date-time pattern (Qt's letters).
  void SetTimeFormat(const QString& pattern);
  // The bank's chart title (the workbook's).
  void SetBankTitle(const QString& title);
  // New readings (or none any more) in a source: its tab is drawn again.
  // Unzoomed, the time axis follows the readings.
  void ReadingsChanged(Source source);

  void ShowSource(Source source);
  Source Shown() const;

  // The time span shown, in milliseconds since the epoch; ResetZoom shows
  // every reading.
  void ZoomTime(double from, double to);
  void ResetZoom();
  bool Zoomed() const { return zoomed_; }
  // A curve on or off, as its legend entry switches it.
  void SetCurveVisible(int curve, bool visible);
  bool CurveVisible(int curve) const;

  // What is drawn of a curve: its runs between gaps.
  CurveRuns Drawn(int curve) const;
  // The cursor line for a point of the chart view (its coordinates).
  void PointAt(QPointF viewPosition);
  // A turn of the mouse wheel at x of the chart view: in (delta > 0) or out.
  void WheelAt(double x, int delta);
  QString CursorText() const;

  // Writes the chart at `size` pixels as PNG, or as SVG when the name ends in
  // .svg. The reason when it cannot be written, else empty.
  QString SaveImage(const QString& path, QSize size);
  // "Сохранить как…": asks for the file, then SaveImage at the chart's size.
  void SaveAs();

  QChartView* View() const;

 private:
  struct Curve {
    std::vector<QLineSeries*> runs;  // the first one carries the legend entry
    QAbstractAxis* axis = nullptr;
    bool visible = true;
  };

  const ChartReadings& Readings() const;
  // Draws the shown source again for the current time span.
  void Replot();
  void SetAxisRanges();
  void TimeRangeChanged();
  QLineSeries* NewRun(int curve);

  const ChartReadings& bank_;
  const ChartReadings& log_;
  QTabBar* tabs_ = nullptr;
  ChartView* view_ = nullptr;
  QChart* chart_ = nullptr;
  QLabel* cursor_ = nullptr;
  QDateTimeAxis* timeAxis_ = nullptr;
  std::array<Curve, kChartCurves> curves_;
  QString timeFormat_ = QStringLiteral("dd.MM.yyyy H:mm:ss");
  QString bankTitle_;
  bool zoomed_ = false;
  double from_ = 0;
  double to_ = 0;
  bool settingRange_ = false;  // the window itself moves the time axis
  bool replotting_ = false;
  int columns_ = 0;  // the plot's width in pixels at the last plot
};

}  // namespace ztv
