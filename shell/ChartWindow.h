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
//
// The axes are labelled on round values: numbers on steps of 1, 2, 2.5 or 5
// times a power of ten, every decade of the dose rate in the log's notation
// ("1E-5"), the time on round seconds, minutes, hours, days or months with
// the date once where it changes. A crosshair follows the mouse with the
// visible curves' readings nearest in time.
//
// A third tab, "Архив", shows the archive of readings: an instrument (by its
// address) and a period of whole days, with "Сегодня", "7 дней", "30 дней"
// and "Всё" (from the instrument's first reading to its last) at hand.
// Shown, or with another instrument picked, it opens on the day of the
// instrument's latest reading, wherever in time that lies. It asks the
// archive for a few readings per pixel column of the period and asks again
// for the span zoomed into, so every reading shows once the span is narrow
// enough. The archive is read on a thread of its own, through a read-only
// connection of its own: the window handles input while a query runs, a
// newer request replaces an older one (an answer to a replaced request is
// dropped), and the curves change when the answer comes. Bank records are
// drawn in full lines, logged readings in dashed ones of the same colour,
// as the title says; a pause longer than a few of the usual intervals
// between readings is a gap.

#include <QDate>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Archive.h"
#include "ArchiveQueryWorker.h"
#include "ChartReadings.h"

class QCategoryAxis;
class QChart;
class QChartView;
class QGraphicsLineItem;
class QGraphicsRectItem;
class QGraphicsSimpleTextItem;
class QLabel;
class QLineSeries;
class QAbstractAxis;
class QComboBox;
class QDateEdit;
class QTabBar;

namespace ztv {

class ChartView;

class ChartWindow : public QWidget {
  Q_OBJECT

 public:
  enum class Source { Bank, Log, Archive };
  // Opens a read-only connection to the archive, when first asked for, on
  // the thread the queries run on: null with the reason, or with none while
  // there is no archive yet.
  using ArchiveReader = ArchiveQueryWorker::Opener;

  // `bank` and `log` outlive the window.
  ChartWindow(const ChartReadings& bank, const ChartReadings& log, QWidget* parent = nullptr);
  ~ChartWindow() override;

  // The time axis' and the cursor line's date-time pattern (Qt's letters).
  void SetTimeFormat(const QString& pattern);
  // The date's pattern (Qt's letters) for the time axis' labels.
  void SetDateFormat(const QString& pattern);
  // The bank's chart title (the workbook's).
  void SetBankTitle(const QString& title);
  // New readings (or none any more) in a source: its tab is drawn again.
  // Unzoomed, the time axis follows the readings.
  void ReadingsChanged(Source source);
  // The window kept more readings in the archive: the archive tab, when it is
  // shown, lists the instruments and asks for its span again (zoomed or not,
  // as it is); otherwise it reads the archive afresh when next looked at.
  void ArchiveChanged();

  void ShowSource(Source source);
  Source Shown() const;

  // The archive tab's source; without one the tab says the archive is empty.
  void SetArchive(ArchiveReader reader);
  // Closes the queries' connection (after a query running ends); the next
  // query opens it again.
  void CloseArchive();
  // A request to the archive is waiting for its answer.
  bool ArchiveBusy() const { return listPending_ || readingsPending_; }
  // The archive tab's period, whole days from `from` to `to` (both included).
  void SetArchivePeriod(QDate from, QDate to);
  QDate ArchiveFrom() const;
  QDate ArchiveTo() const;
  // The "Сегодня", "7 дней" and "30 дней" buttons: that many days up to today.
  void ShowLastDays(int days);
  // The period the tab opens on: the day of the picked instrument's latest
  // reading (as many days as "Сегодня" shows, ending on that day). Nothing
  // changes while no instrument is picked.
  void ShowLatestDays();
  // The "Всё" button: every day from the picked instrument's first reading
  // to its last.
  void ShowAllDays();
  // Picks the instrument by its address text (a.b.c); false when the archive
  // holds none at that address.
  bool PickArchiveInstrument(const QString& address);
  // The archive tab's note: why the archive could not be read, or that the
  // period holds nothing; empty while readings are shown.
  QString ArchiveNote() const;
  // The archive's readings of the period (or of the span zoomed into) as last
  // asked for, bank records and logged readings apart, and how often the
  // archive was asked (requests made, answered or replaced).
  const ChartReadings& ArchiveBankReadings() const { return archiveBank_; }
  const ChartReadings& ArchiveLogReadings() const { return archiveLog_; }
  int ArchiveQueries() const { return archiveQueries_; }

  // The time span shown, in milliseconds since the epoch; ResetZoom shows
  // every reading.
  void ZoomTime(double from, double to);
  void ResetZoom();
  bool Zoomed() const { return zoomed_; }
  // A curve on or off, as its legend entry switches it.
  void SetCurveVisible(int curve, bool visible);
  bool CurveVisible(int curve) const;

  // What is drawn of a curve: its runs between gaps (in the archive tab, of
  // the bank records; DrawnLogged of the logged readings).
  CurveRuns Drawn(int curve) const;
  CurveRuns DrawnLogged(int curve) const;
  // The cursor line and the crosshair for a point of the chart view (its
  // coordinates): the readings of the visible curves nearest in time.
  void PointAt(QPointF viewPosition);
  // The mouse left the chart: the crosshair goes.
  void LeavePlot();
  bool CrosshairShown() const;
  // The crosshair's box: the time and the visible curves' readings, a line each.
  QString CrosshairText() const;
  // A turn of the mouse wheel at x of the chart view: in (delta > 0) or out.
  void WheelAt(double x, int delta);
  QString CursorText() const;

  // Writes the chart at `size` pixels as PNG, or as SVG when the name ends in
  // .svg. The reason when it cannot be written, else empty.
  QString SaveImage(const QString& path, QSize size);
  // "Сохранить как…": asks for the file, then SaveImage at the chart's size.
  void SaveAs();

  QChartView* View() const;
  // The labels of the time axis and of a curve's value axis, left to right
  // and bottom to top.
  QStringList TimeLabels() const;
  QStringList ValueLabels(int curve) const;

 private:
  struct Curve {
    std::vector<QLineSeries*> runs;  // the first one carries the legend entry
    // The archive's logged readings, dashed, without a legend entry.
    std::vector<QLineSeries*> loggedRuns;
    QAbstractAxis* axis = nullptr;  // the one its lines are drawn on
    // The axis with its labels: the same one, or for the logarithmic axis one
    // beside it that labels its decades (Qt's own labels cannot be written
    // in the log's notation).
    QCategoryAxis* labels = nullptr;
    bool visible = true;
  };

  const ChartReadings& Readings() const;
  // The archive's logged readings in the archive tab, else none.
  const ChartReadings* SecondReadings() const;
  // The whole span the shown source covers: its readings', or the archive's
  // period; false when there is none.
  bool FullSpan(double& from, double& to) const;
  void BuildArchiveBar();
  // Asks for the archive's instruments again; the answer lists them,
  // keeping the one picked if it is still there, and asks for the period's
  // readings (of the span zoomed into while it is the same instrument).
  // With `latest`, or when the entry picked is another one than before, the
  // period becomes that instrument's latest days.
  void ListArchiveInstruments(bool latest);
  // The list as answered; true when the period moved.
  bool ApplyArchiveList(const ArchiveQueryWorker::Answer& answer);
  void ArchiveAnswered(const ArchiveQueryWorker::Answer& answer);
  // Asks the archive for the picked instrument's readings from `from` to `to`.
  void QueryArchive(double from, double to);
  void ArchivePeriodChanged();
  // Draws the shown source again for the current time span.
  void Replot();
  void SetAxisRanges();
  // The labelled ticks of every axis for its range and the plot's size.
  void UpdateTicks();
  // One legend entry per curve, in its own line style: its first run's.
  void TidyLegend();
  // The reading nearest `at` in the shown source (in the archive tab, of
  // either source); false when there is none.
  bool NearestReading(double at, const ChartReadings*& readings, int& index) const;
  void ShowReadingAt();
  void TimeRangeChanged();
  QLineSeries* NewRun(int curve, bool logged = false);

  const ChartReadings& bank_;
  const ChartReadings& log_;
  QTabBar* tabs_ = nullptr;
  ChartView* view_ = nullptr;
  QChart* chart_ = nullptr;
  QLabel* cursor_ = nullptr;
  QCategoryAxis* timeAxis_ = nullptr;
  QGraphicsLineItem* crossX_ = nullptr;  // the crosshair's vertical line
  QGraphicsLineItem* crossY_ = nullptr;
  QGraphicsRectItem* crossBox_ = nullptr;
  QGraphicsSimpleTextItem* crossText_ = nullptr;
  bool hasPoint_ = false;  // the cursor line shows the reading at point_
  QPointF point_;          // in the chart's coordinates
  std::array<Curve, kChartCurves> curves_;
  QString timeFormat_ = QStringLiteral("dd.MM.yyyy H:mm:ss");
  QString dateFormat_ = QStringLiteral("dd.MM.yyyy");
  QString bankTitle_;
  bool zoomed_ = false;
  double from_ = 0;
  double to_ = 0;
  bool settingRange_ = false;  // the window itself moves the time axis
  bool replotting_ = false;
  int columns_ = 0;  // the plot's width in pixels at the last plot

  ArchiveReader archive_;
  QWidget* archiveBar_ = nullptr;
  QComboBox* archiveInstrument_ = nullptr;
  std::vector<ArchiveAddress> archiveAddresses_;  // the instrument box's entries
  // The days of each entry's first and last reading (of either source).
  std::vector<std::pair<QDate, QDate>> archiveDays_;
  QDateEdit* archiveFrom_ = nullptr;
  QDateEdit* archiveTo_ = nullptr;
  QLabel* archiveNote_ = nullptr;
  ChartReadings archiveBank_;
  ChartReadings archiveLog_;
  int archiveQueries_ = 0;
  std::unique_ptr<ArchiveQueryWorker> worker_;
  std::uint64_t listGeneration_ = 0;
  std::uint64_t readingsGeneration_ = 0;
  bool listPending_ = false;
  bool readingsPending_ = false;
  bool listLatest_ = false;  // the list's answer moves to the latest days
  // The readings asked for last: their span and the most readings asked.
  double askedFrom_ = 0;
  double askedTo_ = 0;
  int askedPoints_ = 0;
  std::optional<ArchiveAddress> askedAddress_;
  bool settingPeriod_ = false;  // the window itself sets the period's fields
};

}  // namespace ztv
