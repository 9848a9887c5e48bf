// The chart window "График" through the main window, offscreen: its menu
// items and shortcut, the curves of a bank export through the fake
// instrument (growing while the bank is read, gaps where records were
// empty), the log's curves growing by one reading per due tick, zooming, the
// cursor line, the saved pictures, and its place kept with the settings.
#include <QAction>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#ifdef ZTV_HAVE_SVG
#include <QSvgRenderer>
#endif

#include "Archive.h"
#include "ArchiveAnswered.h"
#include "ChartWindow.h"
#include "FaceFixture.h"
#include "ModalBoxes.h"
#include "TestMain.h"
#include "Workbook.h"

namespace ztv::test {

namespace {

int Points(const CurveRuns& runs) {
  int n = 0;
  for (const auto& run : runs) n += static_cast<int>(run.size());
  return n;
}

// Bank 3: records 1..100 with data, except 41..50; the rest empty.
void FillBankWithAHole(FakeInstrument& instrument) {
  FillBank3(instrument, [](int n) { return n <= 100 && (n <= 40 || n > 50); });
}

// An archived reading of `address` at `stamp`, of the given source.
ArchivedReading Reading(ArchiveAddress address, ArchiveSource source, DateTime stamp, double flow) {
  ArchivedReading r;
  r.address = address;
  r.source = source;
  r.stamp = stamp;
  if (source == ArchiveSource::BankExport) {
    r.bank = 0;
    r.position = stamp.hour + 1;
    r.recordIndex = static_cast<std::uint16_t>(stamp.day * 24 + stamp.hour);
  }
  r.raw = std::array<std::uint16_t, 3>{static_cast<std::uint16_t>(flow * 100), 290, 0xE464};
  r.flowSpeed = flow;
  r.temperature = 290;
  r.doseRate = 1e-7;
  return r;
}

// An archive whose readings wait until the test lets them go: what the
// queries asked for, and how many may end.
struct SlowArchive {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<ArchiveQuery> asked;  // every Readings call, in order
  std::size_t released = 0;         // calls that may end
  bool allReleased = false;

  void Release(std::size_t calls) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      released = calls;
    }
    changed.notify_all();
  }
  void ReleaseAll() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      allReleased = true;
    }
    changed.notify_all();
  }
  std::size_t Asked() {
    std::lock_guard<std::mutex> lock(mutex);
    return asked.size();
  }
  ArchiveQuery AskedAt(std::size_t i) {
    std::lock_guard<std::mutex> lock(mutex);
    return asked.at(i);
  }
};

// One connection to it: instrument 1.2.3 with readings from 10.03.2005 to
// 14.03.2005; a period's readings are one bank record in the middle of the
// span asked for, so the span drawn tells which request was answered.
class SlowArchiveConnection final : public IArchive {
 public:
  explicit SlowArchiveConnection(std::shared_ptr<SlowArchive> state) : state_(std::move(state)) {}
  ArchiveStoreResult Store(const std::vector<ArchivedReading>&) override {
    return {{ArchiveStatus::Kind::ReadOnly, "read only"}};
  }
  ArchiveStatus Instruments(std::vector<ArchiveInstrumentSummary>& out) override {
    ArchiveInstrumentSummary s;
    s.address = {1, 2, 3};
    s.first = {2005, 3, 10, 8, 0, 0, 0};
    s.last = {2005, 3, 14, 10, 0, 0, 0};
    s.readings = 100;
    out = {s};
    return {};
  }
  ArchiveStatus Readings(const ArchiveQuery& query, std::vector<ArchivedReading>& out) override {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->asked.push_back(query);
    const std::size_t call = state_->asked.size();
    state_->changed.notify_all();
    state_->changed.wait(lock, [&] { return state_->allReleased || state_->released >= call; });
    out = {Reading(query.address, ArchiveSource::BankExport,
                   ArchiveStampFromMs((ArchiveStampMs(query.from) + ArchiveStampMs(query.to)) / 2),
                   1.5)};
    return {};
  }
  ArchiveCheckResult Check() override { return {}; }

 private:
  std::shared_ptr<SlowArchive> state_;
};

}  // namespace

class ChartWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<FaceFixture> fx_;

  ChartWindow& OpenChart() {
    fx_->Control<QAction>("actChart")->trigger();
    ChartWindow* chart = fx_->Face().Chart();
    Q_ASSERT(chart);
    return *chart;
  }
  // The chart window open while bank 3 (FillBankWithAHole) is exported.
  ChartWindow& ChartOfTheBankWithAHole() {
    FillBankWithAHole(fx_->instrument);
    fx_->Start();
    ChartWindow& chart = OpenChart();
    fx_->Control<QComboBox>("CB_Bank")->setEditText(QStringLiteral("3: 03.06.2024"));
    fx_->Face().actReadBlockExecute();
    return chart;
  }

 private slots:
  void init() {
    fx_ = std::make_unique<FaceFixture>(QStringLiteral("ChartWindowTest-") +
                                        QTest::currentTestFunction());
  }
  void cleanup() { fx_.reset(); }

  void menuItemsAndShortcutOpenASeparateWindow() {
    QVERIFY(fx_->StartAndShow());
    const QSize mainSize = fx_->Face().size();
    auto* chart = fx_->Control<QAction>("actChart");
    QVERIFY(chart);
    QCOMPARE(chart->text(), QStringLiteral("График"));
    QCOMPARE(chart->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
    QVERIFY(fx_->Control<QMenu>("N1")->actions().contains(chart));
    QVERIFY(fx_->Control<QMenu>("PopupMenu1")->actions().contains(chart));
    QVERIFY(!fx_->Face().Chart());
    QTest::keyClick(&fx_->Face(), Qt::Key_G, Qt::ControlModifier);
    ChartWindow* window = fx_->Face().Chart();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(window->isWindow());
    QCOMPARE(window->windowTitle(), QStringLiteral("График"));
    QVERIFY(window->parentWidget() == nullptr);
    QCOMPARE(fx_->Face().size(), mainSize);  // the main window stays as it is
  }

  // The curves grow while the bank is read, one point per record with data,
  // with a gap where records 41..50 were empty.
  void bankExportDrawsEveryRecordWithGaps() {
    FillBankWithAHole(fx_->instrument);
    fx_->Start();
    ChartWindow& chart = OpenChart();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    int seenAt30 = -1;
    auto answer = fx_->port.onSend;
    fx_->port.onSend = [&](const Bytes& frame) {
      answer(frame);
      // Asked for record 31: the 30 before it are on the chart.
      if (fx_->instrument.requests.size() == 31) seenAt30 = Points(chart.Drawn(0));
    };
    fx_->Control<QComboBox>("CB_Bank")->setEditText(QStringLiteral("3: 03.06.2024"));
    fx_->Face().actReadBlockExecute();
    QCOMPARE(seenAt30, 30);
    QCOMPARE(chart.Shown(), ChartWindow::Source::Bank);
    for (int curve = 0; curve < kChartCurves; ++curve) {
      const CurveRuns runs = chart.Drawn(curve);
      QCOMPARE(Points(runs), 90);
      QCOMPARE(runs.size(), 2);  // 1..40 and 51..100
      QCOMPARE(runs[0].size(), 40);
    }
    // Values as the record holds them: flow 1.01 m/s, 290 K, 1e-7 Sv/h.
    QCOMPARE(chart.Drawn(0)[0][0].y(), 1.01);
    QCOMPARE(chart.Drawn(1)[0][0].y(), 290.0);
    QCOMPARE(chart.Drawn(2)[0][0].y(), 1e-7);
    QCOMPARE(chart.Drawn(0)[0][0].x(),
             double(QDateTime(QDate(2024, 6, 3), QTime(8, 1, 0, 100)).toMSecsSinceEpoch()));

    // A second export starts the bank's curves afresh.
    fx_->port.onSend = answer;
    fx_->Face().actReadBlockExecute();
    QCOMPARE(Points(chart.Drawn(0)), 90);
  }

  // A record with an impossible date keeps its row in the workbook, but has
  // no place on a time axis: a gap in the window's curves, and the
  // workbook's series leave its row out.
  void recordWithAnImpossibleDateIsAGap() {
    for (int n = 1; n <= 288; ++n) {
      const int number = RecordNumber(3, n);
      if (n <= 10) {
        const std::uint8_t month = n == 5 ? 0x13 : 0x06;
        fx_->instrument.SetRecord(number,
                                  {ToBcd(static_cast<std::uint16_t>(n)), 0x08, 0x03, month, 0x24},
                                  static_cast<std::uint16_t>(100 + n), 290, 0xE464);
      } else {
        fx_->instrument.SetEmpty(number);
      }
    }
    fx_->Start();
    ChartWindow& chart = OpenChart();
    fx_->Control<QComboBox>("CB_Bank")->setEditText(QStringLiteral("3: 03.06.2024"));
    fx_->Face().actReadBlockExecute();
    QCOMPARE(Points(chart.Drawn(0)), 9);
    QCOMPARE(chart.Drawn(0).size(), 2);  // 1..4 and 6..10
    QCOMPARE(fx_->opened.size(), 1);
    const QJsonArray charts = WorkbookCharts(fx_->opened[0]);
    QCOMPARE(charts.size(), 3);
    QCOMPARE(charts[1].toObject()["series"].toArray()[0].toObject()["y"].toString(),
             QStringLiteral("(Sheet1!$C$3:$C$6,Sheet1!$C$8:$C$12)"));
  }

  void logGrowsByOneReadingPerDueTick() {
    fx_->instrument.SetRecord(0, {0x05, 0x14, 0x20, 0x05, 0x24}, 1230, 293, 0xF87B);
    fx_->Start();
    fx_->Control<QCheckBox>("CB_ReadToFile")->setChecked(true);
    fx_->Control<QSpinBox>("RxSpE_AutoTime")->setValue(1);
    ChartWindow& chart = OpenChart();
    chart.ShowSource(ChartWindow::Source::Log);
    for (int tick = 1; tick <= 3; ++tick) {
      fx_->localClock.now.second = tick;
      fx_->Face().TimerTimer();
      QCOMPARE(fx_->Face().LogReadings().Readings(), std::size_t(tick));
      QCOMPARE(Points(chart.Drawn(0)), tick);
    }
    // An empty current record: a gap, then the line goes on.
    fx_->instrument.SetEmpty(0);
    fx_->Face().TimerTimer();
    fx_->instrument.SetRecord(0, {0x05, 0x14, 0x20, 0x05, 0x24}, 1500, 293, 0xF87B);
    fx_->localClock.now.second = 5;
    fx_->Face().TimerTimer();
    QCOMPARE(fx_->Face().LogReadings().Readings(), std::size_t{4});
    QCOMPARE(fx_->Face().LogReadings().Size(), std::size_t{5});
    const CurveRuns runs = chart.Drawn(0);
    QCOMPARE(runs.size(), 2);
    QCOMPARE(runs[1], (QList<QPointF>{
                          {double(QDateTime(QDate(2004, 5, 20), QTime(14, 5, 5)).toMSecsSinceEpoch()),
                           15.0}}));
    // The bank's tab has nothing.
    chart.ShowSource(ChartWindow::Source::Bank);
    QCOMPARE(Points(chart.Drawn(0)), 0);
  }

  // Zooming keeps every reading: a narrow span shows the readings in it.
  void zoomCursorAndLegend() {
    ChartWindow& chart = ChartOfTheBankWithAHole();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    const double start =
        double(QDateTime(QDate(2024, 6, 3), QTime(8, 10, 0, 100)).toMSecsSinceEpoch());
    chart.ZoomTime(start, start + 4 * 60000.0);  // 08:10 .. 08:14
    QVERIFY(chart.Zoomed());
    // Five readings in the span, one either side.
    QCOMPARE(Points(chart.Drawn(1)), 7);
    QTest::mouseDClick(chart.View()->viewport(), Qt::LeftButton);
    QVERIFY(!chart.Zoomed());
    QCOMPARE(Points(chart.Drawn(1)), 90);

    // The cursor line: the reading nearest the mouse with its time.
    const QRectF plot = chart.View()->chart()->plotArea();
    chart.PointAt(chart.View()->mapFromScene(chart.View()->chart()->mapToScene(plot.topLeft() +
                                                                               QPointF(1, 10))));
    QVERIFY2(chart.CursorText().startsWith(QStringLiteral("03.06.2024 8:01:00")),
             qPrintable(chart.CursorText()));
    QVERIFY2(chart.CursorText().contains(QStringLiteral("Мощность дозы: 1E-7 Зв/ч")),
             qPrintable(chart.CursorText()));

    chart.SetCurveVisible(2, false);
    QVERIFY(!chart.CurveVisible(2));
    QVERIFY(chart.CurveVisible(0));
  }

  void savedPicturesHaveTheRequestedSize() {
    ChartWindow& chart = ChartOfTheBankWithAHole();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    const QString png = fx_->dir.filePath("chart.png");
    QCOMPARE(chart.SaveImage(png, QSize(640, 360)), QString());
    const QImage image(png);
    QCOMPARE(image.size(), QSize(640, 360));
    // Not blank: the curves' colours are in it.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
      for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    QVERIFY(colours.size() > 10);
#ifdef ZTV_HAVE_SVG
    const QString svg = fx_->dir.filePath("chart.svg");
    QCOMPARE(chart.SaveImage(svg, QSize(800, 450)), QString());
    QSvgRenderer renderer(svg);
    QVERIFY(renderer.isValid());
    QCOMPARE(renderer.viewBox(), QRect(0, 0, 800, 450));
    // Its width and height in millimetres: 800 x 450 CSS pixels (96 per inch).
    QFile file(svg);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const QRegularExpression size(QStringLiteral("<svg[^>]*width=\"([0-9.]+)mm\"[^>]*height=\"([0-9.]+)mm\""));
    const QRegularExpressionMatch m = size.match(text);
    QVERIFY2(m.hasMatch(), qPrintable(text.left(400)));
    QCOMPARE(qRound(m.captured(1).toDouble() / 25.4 * 96), 800);
    QCOMPARE(qRound(m.captured(2).toDouble() / 25.4 * 96), 450);
#endif
    QVERIFY(!chart.SaveImage(fx_->dir.filePath("missing/chart.png"), QSize(10, 10)).isEmpty());
  }

  // Every axis reads in round values with at least three labels, whatever
  // the span shown: the time with the date once, the value axes on nice
  // steps, the dose rate at its decades in the log's notation.
  void axesAreLabelledOnRoundValues() {
    ChartWindow& chart = ChartOfTheBankWithAHole();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    const QRegularExpression number(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
    const QRegularExpression exponent(QStringLiteral("^\\d(\\.\\d+)?E-?\\d+$"));
    const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d(:\\d\\d(\\.\\d)?)?$"));
    const double start = double(QDateTime(QDate(2024, 6, 3), QTime(8, 1, 0, 100)).toMSecsSinceEpoch());
    // Everything, then 10 minutes, 2 seconds, and far out around the readings.
    const std::pair<double, double> spans[] = {
        {0, 0}, {start, start + 600000.0}, {start + 60000.0, start + 62000.0},
        {start - 40 * 86400000.0, start + 40 * 86400000.0}};
    for (const auto& [from, to] : spans) {
      if (from == 0) {
        chart.ResetZoom();
      } else {
        chart.ZoomTime(from, to);
      }
      const QStringList times = chart.TimeLabels();
      QVERIFY2(times.size() >= 3, qPrintable(times.join(" | ")));
      // The date at the first tick and where it changes; the time alone
      // between.
      QVERIFY2(times[0].contains(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}"))),
               qPrintable(times.join(" | ")));
      if (to - from < 86400000.0) {
        for (qsizetype i = 1; i < times.size(); ++i) {
          QVERIFY2(time.match(times[i]).hasMatch(), qPrintable(times.join(" | ")));
        }
      }
      for (int curve = 0; curve < 2; ++curve) {
        const QStringList values = chart.ValueLabels(curve);
        QVERIFY2(values.size() >= 3, qPrintable(values.join(" | ")));
        for (const QString& v : values) QVERIFY2(number.match(v).hasMatch(), qPrintable(v));
      }
      const QStringList doses = chart.ValueLabels(2);
      QVERIFY2(doses.size() >= 3, qPrintable(doses.join(" | ")));
      for (const QString& d : doses) QVERIFY2(exponent.match(d).hasMatch(), qPrintable(d));
    }
    // 290 K throughout: whole degrees around it, not 274.775.
    QVERIFY2(chart.ValueLabels(1).contains(QStringLiteral("290")),
             qPrintable(chart.ValueLabels(1).join(" | ")));
    // 1e-7 Sv/h throughout: the decades around it.
    QCOMPARE(chart.ValueLabels(2).first(), QStringLiteral("1E-7"));
  }

  // One legend entry per curve, in the curve's own pen, after each curve is
  // hidden and shown again (zoomed so each curve has runs of its own
  // between gaps), here and on the other tabs.
  void legendKeepsOneEntryPerCurve() {
    ChartWindow& chart = ChartOfTheBankWithAHole();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QLegend* legend = chart.View()->chart()->legend();
    auto check = [&](const char* when) {
      QStringList labels;
      for (QLegendMarker* marker : legend->markers()) {
        if (!marker->isVisible()) continue;
        labels.append(marker->label());
        auto* series = qobject_cast<QLineSeries*>(marker->series());
        QVERIFY2(series, when);
        // The marker is drawn from its series: the curve's colour and style.
        QCOMPARE(legend->markerShape(), QLegend::MarkerShapeFromSeries);
        QCOMPARE(marker->pen().color(), series->pen().color());
        QCOMPARE(series->pen().style(), Qt::SolidLine);
      }
      QCOMPARE(labels, (QStringList{QStringLiteral("Скорость потока, м/с"),
                                    QStringLiteral("Температура, К"),
                                    QStringLiteral("Мощность дозы, Зв/ч")}));
    };
    check("at first");
    for (int curve = 0; curve < kChartCurves; ++curve) {
      chart.SetCurveVisible(curve, false);
      check("hidden");
      chart.SetCurveVisible(curve, true);
      check("shown again");
      chart.ShowSource(ChartWindow::Source::Log);
      check("on the log's tab");
      chart.ShowSource(ChartWindow::Source::Bank);
      check("back on the bank's tab");
    }
    // The saved picture draws the legend as the window does: no stray
    // marker of the curves' colours beside the three entries (counted as
    // runs of the curve's colour in the legend's band).
    const QString png = fx_->dir.filePath("legend.png");
    const QSize size = chart.View()->viewport()->size();
    QCOMPARE(chart.SaveImage(png, size), QString());
    const QImage image(png);
    const QRectF band = chart.View()->chart()->mapToScene(legend->geometry()).boundingRect();
    const QColor red(0xd6, 0x27, 0x28);
    int redRuns = 0;
    for (int y = int(band.top()); y < int(band.bottom()); ++y) {
      bool inRun = false;
      for (int x = int(band.left()); x < int(band.right()); ++x) {
        const bool isRed = QColor(image.pixel(x, y)) == red;
        if (isRed && !inRun) ++redRuns;
        inRun = isRed;
      }
      if (redRuns > 0) break;  // the first row with red: one marker's line
    }
    QCOMPARE(redRuns, 1);
  }

  // The cursor line and the crosshair give the visible curves' readings
  // only, the dose rate in the log's notation.
  void readingsAtTheCursorLeaveHiddenCurvesOut() {
    ChartWindow& chart = ChartOfTheBankWithAHole();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    const QRectF plot = chart.View()->chart()->plotArea();
    const QPoint at = chart.View()->mapFromScene(
        chart.View()->chart()->mapToScene(plot.topLeft() + QPointF(1, 10)));
    QTest::mouseMove(chart.View()->viewport(), at);
    chart.PointAt(at);
    QVERIFY(chart.CrosshairShown());
    QCOMPARE(chart.CrosshairText(),
             QStringLiteral("03.06.2024 8:01:00\nСкорость потока: 1.01 м/с\nТемпература: 290 К\n"
                            "Мощность дозы: 1E-7 Зв/ч"));
    chart.SetCurveVisible(1, false);
    QVERIFY2(!chart.CursorText().contains(QStringLiteral("Температура")), qPrintable(chart.CursorText()));
    QVERIFY(!chart.CrosshairText().contains(QStringLiteral("Температура")));
    QVERIFY(chart.CursorText().contains(QStringLiteral("Скорость потока: 1.01 м/с")));
    chart.SetCurveVisible(1, true);
    QVERIFY(chart.CursorText().contains(QStringLiteral("Температура: 290 К")));
    chart.LeavePlot();
    QVERIFY(!chart.CrosshairShown());
  }

  // The archive tab opens on the day of the picked instrument's latest
  // reading, however long ago (a bank from 2005, exported today); "Всё"
  // shows every day from its first reading to its last; another instrument
  // picked shows its own latest day; shown again, the tab is back on the
  // latest day.
  void archiveTabOpensOnTheLatestReadings_data() {
    QTest::addColumn<QString>("steps");  // a: "Всё", p: pick 1.2.3, b: bank tab and back
    QTest::addColumn<QString>("instrument");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<int>("bank");
    QTest::addColumn<int>("logged");
    const QString latest = QStringLiteral("255.255.255");
    const QString other = QStringLiteral("1.2.3");
    QTest::newRow("shown") << "" << latest << QDate(2005, 3, 14) << QDate(2005, 3, 14) << 3 << 1;
    QTest::newRow("all") << "a" << latest << QDate(2005, 3, 10) << QDate(2005, 3, 14) << 5 << 1;
    QTest::newRow("other instrument")
        << "p" << other << QDate(2005, 1, 20) << QDate(2005, 1, 20) << 0 << 1;
    QTest::newRow("other instrument, all")
        << "pa" << other << QDate(2004, 12, 31) << QDate(2005, 1, 20) << 0 << 3;
    QTest::newRow("all, then shown again")
        << "ab" << latest << QDate(2005, 3, 14) << QDate(2005, 3, 14) << 3 << 1;
  }
  void archiveTabOpensOnTheLatestReadings() {
    QFETCH(QString, steps);
    QFETCH(QString, instrument);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(int, bank);
    QFETCH(int, logged);
    {
      ArchiveOpenResult opened = OpenArchive(fx_->ArchivePath().toStdString());
      QVERIFY(opened.status.Ok());
      const ArchiveAddress latest{255, 255, 255};
      const ArchiveAddress other{1, 2, 3};
      const std::vector<ArchivedReading> readings = {
          Reading(latest, ArchiveSource::BankExport, {2005, 3, 10, 8, 0, 0, 0}, 1.0),
          Reading(latest, ArchiveSource::BankExport, {2005, 3, 10, 9, 0, 0, 0}, 1.1),
          Reading(latest, ArchiveSource::BankExport, {2005, 3, 14, 8, 0, 0, 0}, 1.2),
          Reading(latest, ArchiveSource::BankExport, {2005, 3, 14, 9, 0, 0, 0}, 1.3),
          Reading(latest, ArchiveSource::BankExport, {2005, 3, 14, 10, 0, 0, 0}, 1.4),
          // A logged reading on the last day, before the bank's last record.
          Reading(latest, ArchiveSource::Log, {2005, 3, 14, 9, 30, 0, 0}, 2.0),
          Reading(other, ArchiveSource::Log, {2004, 12, 31, 23, 0, 0, 0}, 3.0),
          Reading(other, ArchiveSource::Log, {2004, 12, 31, 23, 30, 0, 0}, 3.1),
          Reading(other, ArchiveSource::Log, {2005, 1, 20, 12, 0, 0, 0}, 3.2),
      };
      const ArchiveStoreResult stored = opened.archive->Store(readings);
      QVERIFY2(stored.status.Ok(), stored.status.message.c_str());
      QCOMPARE(stored.added, 9);
    }
    QVERIFY(fx_->StartAndShow());
    ChartWindow& chart = OpenChart();
    chart.ShowSource(ChartWindow::Source::Archive);
    ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    auto* all = chart.findChild<QPushButton*>(QStringLiteral("ArchiveAll"));
    QVERIFY(all);
    QCOMPARE(all->text(), QStringLiteral("Всё"));
    // In the archive's bar, beside the buttons that stay.
    auto* bar = chart.findChild<QWidget*>(QStringLiteral("ArchiveBar"));
    QVERIFY(bar && bar->isAncestorOf(all));
    QVERIFY(bar->isAncestorOf(chart.findChild<QPushButton*>(QStringLiteral("ArchiveDays30"))));
    for (const QChar step : steps) {
      if (step == QLatin1Char('a')) {
        QTest::mouseClick(all, Qt::LeftButton);
      } else if (step == QLatin1Char('p')) {
        // As the user picks it in the box.
        auto* box = chart.findChild<QComboBox*>(QStringLiteral("ArchiveInstrument"));
        box->setCurrentIndex(box->findText(QStringLiteral("1.2.3")));
      } else if (step == QLatin1Char('b')) {
        chart.ShowSource(ChartWindow::Source::Bank);
        chart.ShowSource(ChartWindow::Source::Archive);
      }
      ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    }
    QCOMPARE(chart.findChild<QComboBox*>(QStringLiteral("ArchiveInstrument"))->currentText(),
             instrument);
    QCOMPARE(chart.ArchiveFrom(), from);
    QCOMPARE(chart.ArchiveTo(), to);
    QCOMPARE(chart.ArchiveNote(), QString());
    QCOMPARE(static_cast<int>(chart.ArchiveBankReadings().Readings()), bank);
    QCOMPARE(static_cast<int>(chart.ArchiveLogReadings().Readings()), logged);
    QCOMPARE(Points(chart.Drawn(0)), bank);
    QCOMPARE(Points(chart.DrawnLogged(0)), logged);
    QVERIFY(!chart.Zoomed());
  }

  // The archive is read away from the window's thread: while a query waits
  // the window's timers fire and its keys act; of three quick requests the
  // first runs, the second (replaced while it waited) never does, the
  // first's answer is dropped, and the third's span is what is drawn.
  void archiveQueriesLeaveTheWindowFree() {
    const ChartReadings bank;
    const ChartReadings log;
    auto state = std::make_shared<SlowArchive>();
    std::atomic<int> opens = 0;
    ChartWindow chart(bank, log);
    // Whatever happens below, the queries end before the window goes.
    struct Ending {
      std::shared_ptr<SlowArchive> state;
      ~Ending() { state->ReleaseAll(); }
    } ending{state};
    chart.SetArchive([state, &opens](QString&) -> std::unique_ptr<IArchive> {
      ++opens;
      return std::make_unique<SlowArchiveConnection>(state);
    });
    chart.resize(900, 500);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.ShowSource(ChartWindow::Source::Archive);
    // The list comes at once, then the latest day's readings are asked for.
    QTRY_COMPARE_WITH_TIMEOUT(state->Asked(), std::size_t{1}, 5000);
    QCOMPARE(chart.ArchiveFrom(), QDate(2005, 3, 14));
    QVERIFY(chart.ArchiveBusy());
    state->Release(1);
    ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    QCOMPARE(chart.ArchiveBankReadings().Readings(), std::size_t{1});

    const double day = double(QDateTime(QDate(2005, 3, 14), QTime(0, 0)).toMSecsSinceEpoch());
    constexpr double kHour = 3600000;
    chart.ZoomTime(day + 1 * kHour, day + 2 * kHour);  // the first: runs, and waits
    QTRY_COMPARE_WITH_TIMEOUT(state->Asked(), std::size_t{2}, 5000);

    // The window goes on while it waits: a timer fires, a key acts.
    bool fired = false;
    QTimer::singleShot(1, &chart, [&fired] { fired = true; });
    QTRY_VERIFY_WITH_TIMEOUT(fired, 2000);
    auto* from = chart.findChild<QDateEdit*>(QStringLiteral("ArchiveFrom"));
    auto* field = from->findChild<QLineEdit*>();
    QVERIFY(field);
    field->deselect();
    QCoreApplication::postEvent(field,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier));
    QTRY_COMPARE_WITH_TIMEOUT(field->selectedText(), QStringLiteral("14.03.2005"), 2000);
    QVERIFY(chart.ArchiveBusy());  // all the while, the query waited
    QCOMPARE(state->Asked(), std::size_t{2});

    chart.ZoomTime(day + 3 * kHour, day + 4 * kHour);  // the second: waits, replaced
    chart.ZoomTime(day + 5 * kHour, day + 7 * kHour);  // the third
    QCOMPARE(chart.ArchiveQueries(), 4);
    // The first ends: the third runs next, and the first's answer (a
    // reading at 01:30) is dropped; the opening day's reading (12:00) stays
    // until the third's answer comes.
    state->Release(2);
    QTRY_COMPARE_WITH_TIMEOUT(state->Asked(), std::size_t{3}, 5000);
    QTest::qWait(100);
    QVERIFY(chart.ArchiveBusy());
    double first = 0;
    double last = 0;
    QVERIFY(chart.ArchiveBankReadings().TimeSpan(first, last));
    QVERIFY2(std::abs(first - (day + 12 * kHour)) < 1000, qPrintable(QString::number(first - day)));
    state->ReleaseAll();
    ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    QTest::qWait(50);                          // an answer to a replaced request would come by now
    QCOMPARE(state->Asked(), std::size_t{3});  // the second never ran
    // The third asked for its span and as much again either side.
    const ArchiveQuery third = state->AskedAt(2);
    QCOMPARE(ChartTime(third.from), day + 3 * kHour);
    QCOMPARE(ChartTime(third.to), day + 9 * kHour);
    // Its answer is drawn, the first's is not.
    QCOMPARE(chart.ArchiveBankReadings().Readings(), std::size_t{1});
    QVERIFY(chart.Zoomed());
    const CurveRuns drawn = chart.Drawn(0);
    QCOMPARE(Points(drawn), 1);
    QCOMPARE(drawn[0][0].x(), day + 6 * kHour);
    QCOMPARE(opens.load(), 1);  // one connection of its own for every query
  }

  // In the chart window's date fields Ctrl+A, Ctrl+C and Ctrl+X act in the
  // field (no About box, no exit); the whole date shows; a typed date
  // takes effect.
  void dateFieldsKeepTheirKeysAndTakeTypedDates() {
    QVERIFY(fx_->StartAndShow());
    ChartWindow& chart = OpenChart();
    chart.ShowSource(ChartWindow::Source::Archive);
    ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    QVERIFY(QTest::qWaitForWindowActive(&chart));
    auto* from = chart.findChild<QDateEdit*>(QStringLiteral("ArchiveFrom"));
    QVERIFY(from);
    auto* field = from->findChild<QLineEdit*>();
    QVERIFY(field);
    from->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(from), 2000);
    ModalBoxes boxes;
    QTest::keyClick(from, Qt::Key_A, Qt::ControlModifier);
    QVERIFY(boxes.seen.isEmpty());
    QCOMPARE(field->selectedText(), from->date().toString(QStringLiteral("dd.MM.yyyy")));
    QTest::keyClick(from, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(from, Qt::Key_X, Qt::ControlModifier);
    QVERIFY(boxes.seen.isEmpty());
    QVERIFY(fx_->Face().isVisible());  // Ctrl+X did not close the main window
    // The whole date fits the field.
    QVERIFY2(field->width() >= field->fontMetrics().horizontalAdvance(QStringLiteral("17.12.2026")) + 4,
             qPrintable(QString::number(field->width())));

    QSignalSpy changed(from, &QDateEdit::dateChanged);
    // Keys do not count one by one: a half-typed date is no period.
    QVERIFY(!from->keyboardTracking());
    // The text as typed (the line's own editing, as the keys leave it).
    field->setText(QStringLiteral("01.02.2025"));
    QTest::keyClick(from, Qt::Key_Return);
    QCOMPARE(chart.ArchiveFrom(), QDate(2025, 2, 1));
    QVERIFY(changed.count() >= 1);
    QCOMPARE(field->text(), QStringLiteral("01.02.2025"));
  }

  // The window never needs more width than a small screen: the archive's
  // bar wraps, and long texts are cut with the whole text in a tooltip.
  void windowFitsASmallScreen() {
    QVERIFY(fx_->StartAndShow());
    ChartWindow& chart = OpenChart();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    const int bankWidth = chart.minimumSizeHint().width();
    chart.ShowSource(ChartWindow::Source::Archive);
    ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    auto* note = chart.findChild<QLabel*>(QStringLiteral("ArchiveNote"));
    QVERIFY(note);
    const QString longText = QStringLiteral("Архив недоступен: ") + QString(300, QLatin1Char('x'));
    note->setText(longText);
    QApplication::processEvents();
    QVERIFY2(chart.minimumSizeHint().width() <= std::max(bankWidth, 300),
             qPrintable(QString("%1 > %2").arg(chart.minimumSizeHint().width()).arg(bankWidth)));
    chart.resize(400, 500);
    QApplication::processEvents();
    chart.grab();  // drawn: the cut text's tooltip is set
    QCOMPARE(note->toolTip(), longText);
    QVERIFY(chart.minimumSizeHint().height() <= 480);
  }

  // The chart window's place and size are kept beside the main window's
  // values, and a place off every screen is moved back onto one.
  void placeIsKeptWithTheSettings() {
    QVERIFY(fx_->StartAndShow());
    ChartWindow& chart = OpenChart();
    chart.resize(700, 400);
    chart.move(120, 90);
    QTest::qWait(50);
    fx_->Face().close();
    const QString stored = fx_->Stored()->value("TFace/ChartWindowPos").toString();
    const QStringList n = stored.split(',');
    QCOMPARE(n.size(), 4);
    QCOMPARE(n[2].toInt() - n[0].toInt(), 700);
    QCOMPARE(n[3].toInt() - n[1].toInt(), 400);

    QVERIFY(fx_->StartAndShow());
    QVERIFY(!fx_->Face().Chart());  // not opened by itself
    ChartWindow& again = OpenChart();
    QCOMPARE(again.size(), QSize(700, 400));
    QCOMPARE(again.frameGeometry().topLeft(), QPoint(n[0].toInt(), n[1].toInt()));
    fx_->Face().close();

    // Far off to the right: brought back onto the screen.
    fx_->Stored()->setValue("TFace/ChartWindowPos", "20000,100,20700,500");
    QVERIFY(fx_->StartAndShow());
    ChartWindow& moved = OpenChart();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(screen.contains(moved.frameGeometry().topLeft()),
             qPrintable(QString("%1,%2").arg(moved.x()).arg(moved.y())));
    QCOMPARE(moved.size(), QSize(700, 400));
    fx_->Face().close();

    // Larger than the screen (kept from a larger one): cut to it, and whole
    // on it.
    fx_->Stored()->setValue("TFace/ChartWindowPos", "100,80,6100,4080");
    QVERIFY(fx_->StartAndShow());
    ChartWindow& cut = OpenChart();
    QVERIFY2(screen.contains(QRect(cut.pos(), cut.size())),
             qPrintable(QString("%1,%2 %3x%4").arg(cut.x()).arg(cut.y()).arg(cut.width()).arg(cut.height())));
  }
};

}  // namespace ztv::test

ZTV_TEST_MAIN(ztv::test::ChartWindowTest)
#include "ChartWindowTest.moc"
