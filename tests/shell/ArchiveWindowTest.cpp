// The archive of readings through the main window and the chart window: the
// "Архив" switch and its saved value, what a bank export, a cancelled export
// and a log session leave in the archive (fake instrument on the virtual
// clock, the real SQLite archive in the fixture's folder), nothing at all
// while the switch is off, an archive that fails beside a whole workbook and
// log file, and the chart window's archive tab.
#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <atomic>
#include <memory>

#include "Archive.h"
#include "ArchiveAnswered.h"
#include "ChartWindow.h"
#include "FaceFixture.h"
#include "ModalBoxes.h"
#include "ReadOnlyGuard.h"
#include "TestMain.h"
#include "Workbook.h"

namespace ztv::test {

namespace {

// The UTC clock the window is given: 2024-06-03 12:00:00.
constexpr std::int64_t kUtcNow = 1717416000000;

// Every reading the archive at `path` holds for `address`, in time order.
std::vector<ArchivedReading> Archived(const QString& path, ArchiveAddress address = {255, 255, 255}) {
  ArchiveOpenResult opened = OpenArchive(path.toStdString());
  if (!opened.status.Ok()) {
    qWarning("archive: %s", opened.status.message.c_str());
    return {};
  }
  ArchiveQuery query;
  query.address = address;
  query.from = DateTime{2000, 1, 1, 0, 0, 0, 0};
  query.to = DateTime{2099, 12, 31, 23, 59, 59, 999};
  std::vector<ArchivedReading> out;
  const ArchiveStatus status = opened.archive->Readings(query, out);
  if (!status.Ok()) qWarning("archive: %s", status.message.c_str());
  return out;
}

// Bank 3: records 1..`withData` with data, the rest empty.
void FillBank(FakeInstrument& instrument, int withData) {
  FillBank3(instrument, [withData](int n) { return n <= withData; });
}

int Points(const CurveRuns& runs) {
  int n = 0;
  for (const auto& run : runs) n += static_cast<int>(run.size());
  return n;
}

}  // namespace

class ArchiveWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<FaceFixture> fx_;
  std::atomic<int> opens_ = 0;  // archive opens, through the window's opener (any thread)

  QAction* Switch() { return fx_->Control<QAction>("actArchive"); }
  // The fixture's options with a UTC clock and an opener that counts.
  TFaceOptions Options(bool startTimer = false) {
    TFaceOptions options = fx_->Options(startTimer);
    options.utcNowMs = [] { return kUtcNow; };
    options.openArchive = [this](const std::string& path, const ArchiveOpenOptions& how) {
      ++opens_;
      return OpenArchive(path, how);
    };
    return options;
  }
  void ExportBank3() {
    fx_->Control<QComboBox>("CB_Bank")->setEditText(QStringLiteral("3: 03.06.2024"));
    fx_->Control<QAction>("actReadBlock")->trigger();  // guarded, as from the menu
  }
  // Logs `ticks` readings of the current record, a second apart.
  void LogReadings(int ticks) {
    fx_->instrument.SetRecord(0, {0x05, 0x14, 0x20, 0x05, 0x24}, 1230, 293, 0xF87B);
    fx_->Control<QCheckBox>("CB_ReadToFile")->setChecked(true);
    fx_->Control<QSpinBox>("RxSpE_AutoTime")->setValue(1);
    fx_->localClock.now = {2024, 6, 3, 14, 5, 0, 0};
    for (int tick = 1; tick <= ticks; ++tick) {
      fx_->localClock.now.second = tick;
      fx_->Face().TimerTimer();
    }
  }
  QString LogText() {
    QFile f(fx_->dir.filePath("ZTV.txt"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

 private slots:
  void init() {
    fx_ = std::make_unique<FaceFixture>(QStringLiteral("ArchiveWindowTest-") +
                                        QTest::currentTestFunction());
    opens_ = 0;
  }
  void cleanup() { fx_.reset(); }

  // "Архив" follows "График" in both menus, starts on, and is kept per user
  // beside the other values; starting the window opens no archive.
  void switchSitsInTheMenusAndIsKeptPerUser() {
    fx_->Start(Options()).Face.show();
    QVERIFY(QTest::qWaitForWindowActive(&fx_->Face(), 5000));
    QAction* archive = Switch();
    QVERIFY(archive);
    QCOMPARE(archive->text(), QStringLiteral("Архив"));
    QVERIFY(archive->isCheckable());
    QVERIFY(archive->isChecked());
    for (const char* menu : {"N1", "PopupMenu1"}) {
      const QList<QAction*> items = fx_->Control<QMenu>(menu)->actions();
      QCOMPARE(items.indexOf(archive), items.indexOf(fx_->Control<QAction>("actChart")) + 1);
    }
    QCOMPARE(opens_, 0);
    QVERIFY(!QFileInfo::exists(fx_->ArchivePath()));

    archive->trigger();
    QVERIFY(!archive->isChecked());
    fx_->Face().close();
    QCOMPARE(fx_->Stored()->value("TFace/Archive").toString(), QStringLiteral("0"));
    fx_->Start(Options()).Face.show();
    QVERIFY(!Switch()->isChecked());
    Switch()->trigger();
    fx_->Face().close();
    QCOMPARE(fx_->Stored()->value("TFace/Archive").toString(), QStringLiteral("1"));
    fx_->Start(Options()).Face.show();
    QVERIFY(Switch()->isChecked());
  }

  // Without a path of its own the window keeps the user's archive, under
  // XDG_DATA_HOME (the test's own folder).
  void defaultArchiveIsTheUsersOwn() {
    TFaceOptions options = Options();
    options.archivePath.clear();
    fx_->Start(std::move(options));
    QCOMPARE(fx_->Face().ArchivePath(), QString::fromStdString(DefaultArchivePath()));
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    QVERIFY(!data.isEmpty());
    QCOMPARE(fx_->Face().ArchivePath(), data + QStringLiteral("/ztv/archive.sqlite"));
  }

  // Every record of the export lands once, as the instrument sent it, under
  // the address the requests named and the UTC time of the reading; the same
  // export again adds nothing.
  void bankExportLandsEveryRecordRead() {
    FillBank(fx_->instrument, 100);
    fx_->Start(Options());
    fx_->Control<QLineEdit>("LE_DeviceAdr")->setText(QStringLiteral("10.20.30"));
    ExportBank3();
    QCOMPARE(fx_->Status(), QStringLiteral("Нет данных по №%1").arg(RecordNumber(3, 288)));
    QCOMPARE(opens_, 1);

    const std::vector<ArchivedReading> rows = Archived(fx_->ArchivePath(), {10, 20, 30});
    QCOMPARE(int(rows.size()), 100);
    for (int n = 1; n <= 100; ++n) {
      const ArchivedReading& r = rows[static_cast<std::size_t>(n - 1)];
      QCOMPARE(r.source, ArchiveSource::BankExport);
      QCOMPARE(r.bank, 3);
      QCOMPARE(r.position, n);
      QCOMPARE(r.recordIndex, std::optional<std::uint16_t>(RecordNumber(3, n)));
      QVERIFY(r.raw.has_value());
      QCOMPARE(int((*r.raw)[0]), 100 + n);
      QCOMPARE(int((*r.raw)[1]), 290);
      QCOMPARE(int((*r.raw)[2]), 0xE464);
      QCOMPARE(r.stamp, (DateTime{2024, 6, 3, 8 + n / 60, n % 60, 0, 100}));
      QCOMPARE(r.readAtUtcMs, kUtcNow);
    }
    QVERIFY(Archived(fx_->ArchivePath()).empty());  // nothing under another address

    ExportBank3();
    QCOMPARE(int(Archived(fx_->ArchivePath(), {10, 20, 30}).size()), 100);
  }

  // Esc in the progress window while record 3 is read: the three records
  // read stay in the archive, and the cancel's own box is all that shows.
  void cancelledExportKeepsWhatWasRead() {
    FillBank(fx_->instrument, 288);
    fx_->Start(Options());
    auto answer = fx_->port.onSend;
    fx_->port.onSend = [&](const Bytes& frame) {
      answer(frame);
      if (fx_->instrument.requests.size() == 3) {
        QCoreApplication::postEvent(
            &fx_->Progress(),
            new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b"));
      }
    };
    ModalBoxes boxes;
    ExportBank3();
    QCOMPARE(boxes.Texts(), QStringList{"Обмен прерван пользователем."});
    const std::vector<ArchivedReading> rows = Archived(fx_->ArchivePath());
    QCOMPARE(int(rows.size()), 3);
    for (int n = 1; n <= 3; ++n) QCOMPARE(rows[static_cast<std::size_t>(n - 1)].position, n);
    QVERIFY(!fx_->Status().contains(QStringLiteral("рхив")));
  }

  // Each logged reading lands with the computer's time of the reading.
  void logSessionLandsItsReadings() {
    fx_->Start(Options());
    LogReadings(4);
    const std::vector<ArchivedReading> rows = Archived(fx_->ArchivePath());
    QCOMPARE(int(rows.size()), 4);
    for (int i = 0; i < 4; ++i) {
      const ArchivedReading& r = rows[static_cast<std::size_t>(i)];
      QCOMPARE(r.source, ArchiveSource::Log);
      QCOMPARE(r.stamp, (DateTime{2024, 6, 3, 14, 5, i + 1, 0}));
      QVERIFY(r.raw.has_value());
      QCOMPARE(int((*r.raw)[0]), 1230);
      QCOMPARE(r.flowSpeed, 12.3);
      QCOMPARE(r.readAtUtcMs, kUtcNow);
    }
    QCOMPARE(LogText().count("\r\n"), 4);
    QVERIFY(fx_->Status().startsWith(QStringLiteral("Обновлены данные в файле ")));
    QVERIFY(!fx_->Status().contains(QStringLiteral("рхив")));
  }

  // Switched off: an export, a log session and a look at the chart's archive
  // tab leave no archive file behind, and nothing is opened.
  void switchedOffWritesNothing() {
    FillBank(fx_->instrument, 10);
    fx_->Start(Options());
    Switch()->setChecked(false);
    ExportBank3();
    LogReadings(2);
    QCOMPARE(fx_->opened.size(), 1);
    QCOMPARE(LogText().count("\r\n"), 2);
    fx_->Control<QAction>("actChart")->trigger();
    fx_->Face().Chart()->ShowSource(ChartWindow::Source::Archive);
    ZTV_WAIT_ARCHIVE_ANSWERED(*fx_->Face().Chart());
    QCOMPARE(fx_->Face().Chart()->ArchiveNote(), QStringLiteral("В архиве нет показаний"));
    QCOMPARE(opens_, 0);
    QVERIFY(!QFileInfo::exists(fx_->ArchivePath()));
    QVERIFY(!QFileInfo::exists(QFileInfo(fx_->ArchivePath()).path()));
  }

  // An archive that cannot be written (a read-only folder, a file of someone
  // else's, a full disk): the workbook and the log file are whole, no box
  // comes up, and the status line says so once, after the operation's own
  // texts. A file that is not an archive stays as it was.
  void failingArchiveLeavesTheWorkbookAndTheLogWhole_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("records");  // with data, of bank 3
    QTest::addColumn<QString>("said");
    // What the tooltip says after `said`: the rest of the text ztv-cli
    // says too, then the database's own message in brackets.
    QTest::addColumn<QString>("more");
    const QString noData = QStringLiteral("Нет данных по №%1; ").arg(RecordNumber(3, 288));
    QTest::newRow("read-only folder")
        << "read-only" << 20 << noData + "архив недоступен: архив только для чтения"
        << QStringLiteral(": его файл или папка не для записи (");
    QTest::newRow("foreign file")
        << "foreign" << 20 << noData + "архив недоступен: файл — не архив ZTV"
        << QStringLiteral(" (или архив более новой версии); он оставлен как есть (");
    // A whole bank: the export says nothing of its own.
    QTest::newRow("full disk") << "full" << 288 << "Архив недоступен: нет места на диске"
                               << QStringLiteral(" (");
  }
  void failingArchiveLeavesTheWorkbookAndTheLogWhole() {
    QFETCH(QString, fault);
    QFETCH(int, records);
    QFETCH(QString, said);
    QFETCH(QString, more);
    const QString folder = QFileInfo(fx_->ArchivePath()).path();
    QVERIFY(QDir().mkpath(folder));
    const QByteArray foreign = "Not a database, but the user's own notes.\n";
    std::unique_ptr<ReadOnlyGuard> guard;
    if (fault == "foreign") {
      QFile file(fx_->ArchivePath());
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(foreign);
    } else if (fault == "read-only") {
      guard = std::make_unique<ReadOnlyGuard>(folder);
      if (!guard->Active()) QSKIP("the folder cannot be made read-only here");
    }
    FillBank(fx_->instrument, records);
    TFaceOptions options = Options();
    if (fault == "full") {
      // An empty archive on a disk with no room for more pages.
      QVERIFY(OpenArchive(fx_->ArchivePath().toStdString()).status.Ok());
      const std::int64_t size = QFileInfo(fx_->ArchivePath()).size();
      QVERIFY(size > 0);
      options.openArchive = [size](const std::string& path, ArchiveOpenOptions how) {
        how.maxBytes = size;
        return OpenArchive(path, how);
      };
    }
    fx_->Start(std::move(options));
    ModalBoxes boxes;
    ExportBank3();
    QCOMPARE(boxes.Texts(), QStringList{});
    QCOMPARE(fx_->opened.size(), 1);
    QCOMPARE(WorkbookCells(fx_->opened[0]).size(), 6 + records * 5);
    QVERIFY2(fx_->Status().startsWith(said), qPrintable(fx_->Status()));
    QCOMPARE(fx_->Status().count(QStringLiteral("недоступен")), 1);
    // Read whole in the window: the database's own message is in the
    // status line's tooltip, after the same words.
    fx_->Face().show();
    QVERIFY(QTest::qWaitForWindowExposed(&fx_->Face()));
    auto* status = fx_->Control<QLabel>("StatusText");
    QCOMPARE(status->text(), fx_->Status());
    QVERIFY2(
        status->fontMetrics().horizontalAdvance(status->text()) <= status->contentsRect().width(),
        qPrintable(status->text()));
    QVERIFY2(!fx_->Status().contains(QLatin1Char('(')), qPrintable(fx_->Status()));
    if (!status->toolTip().isEmpty()) {
      QVERIFY2(status->toolTip().startsWith(fx_->Status() + more), qPrintable(status->toolTip()));
      QVERIFY2(status->toolTip().endsWith(QLatin1Char(')')), qPrintable(status->toolTip()));
    }

    LogReadings(3);
    QCOMPARE(boxes.Texts(), QStringList{});
    QCOMPARE(LogText().count("\r\n"), 3);
    QVERIFY2(fx_->Status().startsWith(QStringLiteral("Обновлены данные в файле ")),
             qPrintable(fx_->Status()));
    const QString reason = said.mid(said.indexOf(QStringLiteral("рхив недоступен: ")));
    QVERIFY2(fx_->Status().contains(QStringLiteral("; а") + reason), qPrintable(fx_->Status()));
    QCOMPARE(fx_->Status().count(QStringLiteral("недоступен")), 1);

    guard.reset();
    if (fault == "full") return;
    if (fault == "foreign") {
      QFile file(fx_->ArchivePath());
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(file.readAll(), foreign);
    } else {
      QVERIFY(!QFileInfo::exists(fx_->ArchivePath()));
    }
  }

  // A damaged archive: the chart says so and leaves it; the window's first
  // reading moves it aside whole and goes on into a new archive, and the
  // status line says once where the damaged one went.
  void damagedArchiveIsMovedAsideOnceAndTheReadingsGoOn() {
    {
      ArchiveOpenResult opened = OpenArchive(fx_->ArchivePath().toStdString());
      QVERIFY(opened.status.Ok());
      ArchivedReading r;
      r.stamp = DateTime{2024, 6, 2, 10, 0, 0, 0};
      r.bank = 1;
      r.position = 1;
      r.recordIndex = 1;
      r.raw = std::array<std::uint16_t, 3>{100, 290, 0xE464};
      QCOMPARE(opened.archive->Store({r}).added, 1);
    }
    QByteArray damaged;
    {
      // The schema's tree on the first page, overwritten.
      QFile file(fx_->ArchivePath());
      QVERIFY(file.open(QIODevice::ReadWrite));
      QVERIFY(file.seek(100));
      file.write(QByteArray(200, 'Z'));
      QVERIFY(file.seek(0));
      damaged = file.readAll();
    }
    FillBank(fx_->instrument, 20);
    fx_->Start(Options());
    fx_->Control<QAction>("actChart")->trigger();
    ChartWindow& chart = *fx_->Face().Chart();
    chart.ShowSource(ChartWindow::Source::Archive);
    ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    QVERIFY2(chart.ArchiveNote().contains(QStringLiteral("файл архива повреждён")),
             qPrintable(chart.ArchiveNote()));

    ModalBoxes boxes;
    ExportBank3();
    ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    QCOMPARE(boxes.Texts(), QStringList{});
    const QString moved = QStringLiteral("файл архива был повреждён; он перенесён в ") +
                          fx_->ArchivePath() + QStringLiteral(".damaged-");
    QVERIFY2(fx_->Status().contains(moved), qPrintable(fx_->Status()));
    QCOMPARE(fx_->Status().count(QStringLiteral("повреждён")), 1);
    QVERIFY(!fx_->Status().contains(QStringLiteral("недоступен")));
    const QString status = fx_->Status();
    const int at = status.indexOf(moved) + moved.size() - QStringLiteral(".damaged-").size() -
                   fx_->ArchivePath().size();
    const int end = status.indexOf(QStringLiteral(", показания сохраняются в новый архив"), at);
    QVERIFY2(end > at, qPrintable(status));
    const QString movedTo = status.mid(at, end - at);
    QFile aside(movedTo);
    QVERIFY2(aside.open(QIODevice::ReadOnly), qPrintable(movedTo));
    QCOMPARE(aside.readAll(), damaged);
    // The chart reads the new archive, through the recorder's connection.
    chart.SetArchivePeriod(QDate(2024, 6, 3), QDate(2024, 6, 3));
    ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    QCOMPARE(chart.ArchiveNote(), QString());
    QCOMPARE(chart.ArchiveBankReadings().Readings(), std::size_t{20});

    LogReadings(3);
    ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    QVERIFY2(!fx_->Status().contains(QStringLiteral("повреждён")), qPrintable(fx_->Status()));
    QCOMPARE(Archived(fx_->ArchivePath()).size(), std::size_t{23});
  }

  // The archive tab open while the window archives: it shows what an export
  // or a logged reading kept once each ends, and a zoom made stays. With
  // another tab shown the archive is not asked, and is read afresh when its
  // tab is looked at.
  void archiveTabFollowsWhatTheWindowKeeps() {
    FillBank(fx_->instrument, 100);  // 08:01 .. 09:40 of 03.06.2024
    fx_->Start(Options());
    fx_->Control<QAction>("actChart")->trigger();
    ChartWindow& chart = *fx_->Face().Chart();
    chart.ShowSource(ChartWindow::Source::Archive);
    ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    chart.SetArchivePeriod(QDate(2024, 6, 3), QDate(2024, 6, 3));
    ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    QCOMPARE(chart.ArchiveNote(), QStringLiteral("В архиве нет показаний"));

    ExportBank3();
    ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    QCOMPARE(chart.ArchiveNote(), QString());
    QCOMPARE(chart.findChild<QComboBox*>("ArchiveInstrument")->currentText(),
             QStringLiteral("255.255.255"));
    QCOMPARE(chart.ArchiveBankReadings().Readings(), std::size_t{100});
    QCOMPARE(Points(chart.Drawn(0)), 100);
    QVERIFY(!chart.Zoomed());

    // Zoomed into 14:00 .. 14:10: three readings logged at 14:05 show as
    // each is kept.
    const double from = double(QDateTime(QDate(2024, 6, 3), QTime(14, 0)).toMSecsSinceEpoch());
    chart.ZoomTime(from, from + 600000);
    ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    QCOMPARE(Points(chart.DrawnLogged(0)), 0);
    LogReadings(3);
    ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    QVERIFY(chart.Zoomed());
    QCOMPARE(chart.ArchiveLogReadings().Readings(), std::size_t{3});
    QCOMPARE(Points(chart.DrawnLogged(0)), 3);

    chart.ShowSource(ChartWindow::Source::Bank);
    const int queries = chart.ArchiveQueries();
    fx_->Control<QCheckBox>("CB_ReadToFile")->setChecked(false);
    ExportBank3();
    QCOMPARE(chart.ArchiveQueries(), queries);
  }

  // On the archive tab the crosshair gives the reading nearest in time, of
  // either source, and a curve drawn from logged readings alone has its
  // legend entry dashed, as its line is.
  void archiveTabReadingsAtTheCursor() {
    fx_->Start(Options());
    fx_->Control<QAction>("actChart")->trigger();
    ChartWindow& chart = *fx_->Face().Chart();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.ShowSource(ChartWindow::Source::Archive);
    ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    chart.SetArchivePeriod(QDate(2024, 6, 3), QDate(2024, 6, 3));
    ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    LogReadings(3);
    ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    const double from = double(QDateTime(QDate(2024, 6, 3), QTime(14, 4)).toMSecsSinceEpoch());
    chart.ZoomTime(from, from + 120000);
    ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    QCOMPARE(chart.ArchiveLogReadings().Readings(), std::size_t{3});
    const QRectF plot = chart.View()->chart()->plotArea();
    chart.PointAt(chart.View()->mapFromScene(chart.View()->chart()->mapToScene(plot.center())));
    QVERIFY(chart.CrosshairShown());
    const QString text = chart.CrosshairText();
    QVERIFY2(text.startsWith(QStringLiteral("03.06.2024 14:05:0")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("текущие данные")), qPrintable(text));
    // As ZTV.txt writes it.
    QVERIFY2(text.contains(QStringLiteral("Мощность дозы: 0.0123 Зв/ч")), qPrintable(text));
    QVERIFY2(LogText().contains(QStringLiteral("0.0123")), qPrintable(LogText()));
    int entries = 0;
    for (QLegendMarker* marker : chart.View()->chart()->legend()->markers()) {
      if (!marker->isVisible()) continue;
      ++entries;
      QCOMPARE(marker->pen().style(), Qt::DashLine);
    }
    QCOMPARE(entries, kChartCurves);
  }

  // The archive tab: the instruments in the archive, a period of days, bank
  // records and logged readings in lines of their own, a gap where the log
  // stopped, and every reading once the chart is zoomed in far enough.
  void chartShowsAPeriodWithTheSourcesApart() {
    {
      ArchiveOpenResult opened = OpenArchive(fx_->ArchivePath().toStdString());
      QVERIFY(opened.status.Ok());
      std::vector<ArchivedReading> readings;
      // 03.06.2024: bank records every 5 minutes from 00:00 to 23:55.
      for (int i = 0; i < 288; ++i) {
        ArchivedReading r;
        r.source = ArchiveSource::BankExport;
        r.bank = 0;
        r.position = i + 1;
        r.recordIndex = static_cast<std::uint16_t>(i + 1);
        r.stamp = DateTime{2024, 6, 3, i / 12, i % 12 * 5, 0, 0};
        r.raw = std::array<std::uint16_t, 3>{static_cast<std::uint16_t>(100 + i), 290, 0xE464};
        r.flowSpeed = (100 + i) / 100.0;
        r.temperature = 290;
        r.doseRate = 1e-7;
        readings.push_back(r);
      }
      // Logged every second from 10:00 to 12:00, but none from 10:30 to 11:00.
      for (int s = 0; s < 7200; ++s) {
        if (s >= 1800 && s < 3600) continue;
        ArchivedReading r;
        r.source = ArchiveSource::Log;
        r.stamp = DateTime{2024, 6, 3, 10 + s / 3600, s / 60 % 60, s % 60, 0};
        r.raw = std::array<std::uint16_t, 3>{static_cast<std::uint16_t>(s % 500), 293, 0xF87B};
        r.flowSpeed = (s % 500) / 100.0;
        r.temperature = 293;
        r.doseRate = 0.0123;
        readings.push_back(r);
      }
      // Another instrument, the day before.
      ArchivedReading other = readings.front();
      other.address = {1, 2, 3};
      other.stamp.day = 2;
      readings.push_back(other);
      const ArchiveStoreResult stored = opened.archive->Store(readings);
      QVERIFY2(stored.status.Ok(), stored.status.message.c_str());
      QCOMPARE(stored.added, 288 + 5400 + 1);
    }
    fx_->Start(Options());
    fx_->Control<QAction>("actChart")->trigger();
    ChartWindow& chart = *fx_->Face().Chart();
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QCOMPARE(opens_, 0);  // not before the archive tab is looked at
    chart.ShowSource(ChartWindow::Source::Archive);
    ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    QCOMPARE(opens_, 1);
    auto* instruments = chart.findChild<QComboBox*>("ArchiveInstrument");
    QCOMPARE(instruments->count(), 2);
    QCOMPARE(instruments->itemText(0), QStringLiteral("255.255.255"));  // read last
    QCOMPARE(instruments->itemText(1), QStringLiteral("1.2.3"));

    chart.SetArchivePeriod(QDate(2024, 6, 3), QDate(2024, 6, 3));
    ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    QCOMPARE(chart.ArchiveNote(), QString());
    QCOMPARE(chart.View()->chart()->title(),
             QStringLiteral("Архив: 255.255.255 (сплошные линии — банк, штриховые — текущие данные)"));
    QCOMPARE(chart.ArchiveBankReadings().Readings(), std::size_t{288});
    // The whole day: every bank record in a full line (the log, denser,
    // never crowds one out), the log thinned, in two dashed runs around its
    // pause.
    const CurveRuns bank = chart.Drawn(0);
    QCOMPARE(Points(bank), 288);
    const double logFrom = double(QDateTime(QDate(2024, 6, 3), QTime(10, 0)).toMSecsSinceEpoch());
    const double logTo = double(QDateTime(QDate(2024, 6, 3), QTime(12, 0)).toMSecsSinceEpoch());
    QCOMPARE(bank.front().front().x(),
             double(QDateTime(QDate(2024, 6, 3), QTime(0, 0)).toMSecsSinceEpoch()));
    QCOMPARE(bank.front().front().y(), 1.0);
    const CurveRuns logged = chart.DrawnLogged(0);
    QCOMPARE(logged.size(), 2);
    QVERIFY(Points(logged) < 5400);
    const double pause = double(QDateTime(QDate(2024, 6, 3), QTime(10, 30)).toMSecsSinceEpoch());
    const double resume = double(QDateTime(QDate(2024, 6, 3), QTime(11, 0)).toMSecsSinceEpoch());
    for (const QPointF& p : logged[0]) QVERIFY(p.x() >= logFrom && p.x() < pause);
    for (const QPointF& p : logged[1]) QVERIFY(p.x() >= resume && p.x() < logTo);

    // Zoomed into two minutes: asked again, for them and as much either side,
    // and every logged reading there shows.
    const int queries = chart.ArchiveQueries();
    const double from = double(QDateTime(QDate(2024, 6, 3), QTime(11, 10)).toMSecsSinceEpoch());
    chart.ZoomTime(from, from + 120000);
    ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    QCOMPARE(chart.ArchiveQueries(), queries + 1);
    QCOMPARE(chart.ArchiveLogReadings().Readings(), std::size_t{361});  // 11:08:00 .. 11:14:00
    QCOMPARE(Points(chart.DrawnLogged(1)), 121 + 2);
    QCOMPARE(Points(chart.Drawn(1)), 1);  // 11:10
    QCOMPARE(chart.Drawn(1)[0][0], QPointF(from, 290.0));

    // The other instrument, picked, shows its own latest day, the day
    // before, with its one reading; it has nothing on the 3rd.
    chart.ResetZoom();
    ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    QVERIFY(chart.PickArchiveInstrument(QStringLiteral("1.2.3")));
    ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    QCOMPARE(chart.ArchiveFrom(), QDate(2024, 6, 2));
    QCOMPARE(chart.ArchiveTo(), QDate(2024, 6, 2));
    QCOMPARE(Points(chart.Drawn(0)), 1);
    chart.SetArchivePeriod(QDate(2024, 6, 3), QDate(2024, 6, 3));
    ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    QCOMPARE(Points(chart.Drawn(0)), 0);
    QCOMPARE(chart.ArchiveNote(), QStringLiteral("Нет показаний за этот период"));
    chart.SetArchivePeriod(QDate(2024, 6, 2), QDate(2024, 6, 3));
    ZTV_WAIT_ARCHIVE_ANSWERED(chart);
    QCOMPARE(Points(chart.Drawn(0)), 1);

    // The buttons: today, the last 7 and the last 30 days.
    const QDate today = QDate::currentDate();
    for (const auto& [name, days] : {std::pair{"ArchiveDays1", 1}, std::pair{"ArchiveDays7", 7},
                                     std::pair{"ArchiveDays30", 30}}) {
      auto* button = chart.findChild<QPushButton*>(name);
      QVERIFY(button);
      QTest::mouseClick(button, Qt::LeftButton);
      ZTV_WAIT_ARCHIVE_ANSWERED(chart);
      QCOMPARE(chart.ArchiveTo(), today);
      QCOMPARE(chart.ArchiveFrom(), today.addDays(1 - days));
    }
    QCOMPARE(chart.findChild<QPushButton*>("ArchiveDays7")->text(), QStringLiteral("7 дней"));
    QCOMPARE(opens_, 1);  // opened once for reading
  }
};

}  // namespace ztv::test

ZTV_TEST_MAIN(ztv::test::ArchiveWindowTest)
#include "ArchiveWindowTest.moc"
