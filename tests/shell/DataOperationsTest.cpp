// The bank list, the bank export and the current-data log through the main
// window: against the simulator on a real pseudo-terminal where the time
// allows it, and against a fake instrument on a virtual clock elsewhere.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QSpinBox>
#include <QTest>
#include <memory>

#include "FaceFixture.h"
#include "ModalBoxes.h"
#include "ReadOnlyGuard.h"
#include "SimProcess.h"
#include "TestMain.h"
#include "Workbook.h"

namespace ztv::test {
namespace {

// The record bytes that the simulator sent for each read, by record number.
QMap<int, Bytes> SentRecords(const SimProcess& sim) {
  QMap<int, Bytes> sent;
  for (const SimRequest& r : sim.Requests()) {
    if (r.record >= 0 && !r.tx.empty()) sent[r.record] = BytesFromHex(r.tx);
  }
  return sent;
}

}  // namespace

class DataOperationsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<FaceFixture> fx_;

  QString LogText() {
    QFile f(fx_->dir.filePath("ZTV.txt"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

 private slots:
  void init() {
    fx_ = std::make_unique<FaceFixture>(QStringLiteral("DataOperationsTest-") +
                                        QTest::currentTestFunction());
  }
  void cleanup() { fx_.reset(); }

  void bankListAgainstTheSimulator() {
    SimProcess sim;
    QVERIFY(sim.Start());
    fx_->Start(fx_->RealPortOptions());
    fx_->SetPort(QString::fromStdString(sim.LinkPath()));
    fx_->Face().CB_BankDblClick();
    auto* bank = fx_->Control<QComboBox>("CB_Bank");
    QCOMPARE(bank->count(), 2);
    QCOMPARE(bank->itemText(0), QStringLiteral("0: 20.05.2024"));
    QCOMPARE(bank->itemText(1), QStringLiteral("3: 03.06.2024"));
    QCOMPARE(bank->currentText(), QStringLiteral("0: 20.05.2024"));
    QCOMPARE(fx_->Status(), QStringLiteral("Список банков обновлён"));
    QVERIFY(!fx_->Progress().isVisible());
    QCOMPARE(fx_->Progress().Gauge()->Progress(), 280);
    QStringList firsts;
    for (const SimRequest& r : sim.Requests())
      firsts << QString::fromStdString(r.rx.substr(14 * 3, 5));
    QCOMPARE(firsts, QStringList({"01 00", "21 01", "41 02", "61 03", "81 04", "A1 05", "C1 06",
                                  "E1 07", "01 09", "21 0A"}));
    QVERIFY(!fx_->Face().OperationRunning());
  }

  void noInstrumentOnTheVirtualClock() {
    fx_->instrument.silent = true;
    fx_->Start();
    fx_->Face().CB_BankDblClick();
    QCOMPARE(fx_->Control<QComboBox>("CB_Bank")->currentText(),
             QStringLiteral("Нет активных банков"));
    QCOMPARE(fx_->Status(), QStringLiteral("Нет активных банков"));
    QCOMPARE(fx_->port.sends.size(), std::size_t{60});
  }

  // A bank of 100 records and 188 empty ones, written into a real workbook.
  void firstHundredRecordsIntoAWorkbook() {
    for (int n = 1; n <= 288; ++n) {
      const int number = RecordNumber(3, n);
      if (n <= 100) {
        fx_->instrument.SetRecord(
            number, {ToBcd(static_cast<std::uint16_t>(n % 60)), 0x08, 0x03, 0x06, 0x24},
            static_cast<std::uint16_t>(100 + n), 290, 0xE464);
      } else {
        fx_->instrument.SetEmpty(number);
      }
    }
    fx_->Start();
    fx_->Control<QComboBox>("CB_Bank")->setEditText(QStringLiteral("3: 03.06.2024"));
    fx_->Face().actReadBlockExecute();

    QCOMPARE(fx_->opened.size(), 1);
    QCOMPARE(fx_->Status(), QStringLiteral("Нет данных по №%1").arg(RecordNumber(3, 288)));
    QCOMPARE(fx_->Progress().Gauge()->Progress(), 100);
    const QJsonObject cells = WorkbookCells(fx_->opened[0]);
    QCOMPARE(cells["B1"].toObject()["value"].toString(),
             QStringLiteral("Отчёт по ZTV на  03.06.2024"));
    QCOMPARE(cells["A102"].toObject()["value"].toString(), QStringLiteral("2024-06-03T08:40:00"));
    QCOMPARE(cells["E102"].toObject()["value"].toDouble(), double(RecordNumber(3, 100)));
    QCOMPARE(cells["D102"].toObject()["value"].toDouble(), 1e-7);
    QVERIFY(!cells.contains("A103"));
    QVERIFY(!cells.contains("E290"));
    QCOMPARE(cells.size(), 6 + 100 * 5);

    // The chart of the 100 rows beside the table: one per measurement, the
    // time stamps on the horizontal axis, the dose rate on a log axis.
    const QJsonArray charts = WorkbookCharts(fx_->opened[0]);
    QCOMPARE(charts.size(), 3);
    const char* columns = "BCD";
    for (int i = 0; i < 3; ++i) {
      const QJsonObject chart = charts[i].toObject();
      QCOMPARE(chart["type"].toString(), QStringLiteral("scatterChart"));
      QCOMPARE(chart["anchor"].toObject()["col"].toInt(), 6);
      const QJsonObject series = chart["series"].toArray()[0].toObject();
      QCOMPARE(series["x"].toString(), QStringLiteral("Sheet1!$A$3:$A$102"));
      QCOMPARE(series["y"].toString(), QStringLiteral("Sheet1!$%1$3:$%1$102").arg(columns[i]));
      QCOMPARE(series["name"].toString(), QStringLiteral("Sheet1!$%1$2").arg(columns[i]));
      const QJsonObject time = chart["axes"].toArray()[0].toObject();
      QCOMPARE(time["position"].toString(), QStringLiteral("b"));
      // 03.06.2024 08:00 .. 08:40 (minutes 1..59, 0, 1..40 of hour 8), as OLE dates.
      QCOMPARE(time["min"].toDouble(), 45446 + 8 / 24.0 + 0.1 / 86400);
    }
    const QJsonObject dose = charts[2].toObject()["axes"].toArray()[1].toObject();
    QCOMPARE(dose["logBase"].toDouble(), 10.0);
    QCOMPARE(dose["min"].toDouble(), 1e-7);  // 0xE464: 1e-7 exactly, the decade above it
    QCOMPARE(dose["max"].toDouble(), 1e-6);
    QVERIFY(charts[0].toObject()["axes"].toArray()[1].toObject()["logBase"].isNull());
  }

  // A record whose time fields form no date, in the middle of the bank: the
  // export goes on to the end, the record's row holds its values with the
  // date-conversion error's message as text in place of the date, no box
  // comes up and the status line counts it. The bank list lists a bank whose
  // first record is such a one with the message, and the banks after it.
  void impossibleDateInTheMiddleKeepsEveryRow() {
    const QString error = "''2024.13.3 8:20:0.100'' is not a valid date and time";
    for (int n = 1; n <= 288; ++n) {
      const std::uint8_t month = n == 20 || n == 1 ? 0x13 : 0x06;
      fx_->instrument.SetRecord(
          RecordNumber(3, n), {ToBcd(static_cast<std::uint16_t>(n % 60)), 0x08, 0x03, month, 0x24},
          static_cast<std::uint16_t>(100 + n), 290, 0xE464);
    }
    fx_->instrument.SetRecord(RecordNumber(5, 1), {0x00, 0x08, 0x03, 0x06, 0x24}, 1, 2, 3);
    fx_->Start();
    ModalBoxes boxes;
    fx_->Face().CB_BankDblClick();
    auto* bank = fx_->Control<QComboBox>("CB_Bank");
    QCOMPARE(bank->count(), 2);
    QCOMPARE(bank->itemText(0),
             QStringLiteral("3: ''2024.13.3 8:1:0.100'' is not a valid date and time"));
    QCOMPARE(bank->itemText(1), QStringLiteral("5: 03.06.2024"));
    QCOMPARE(fx_->Status(),
             QStringLiteral("Список банков обновлён; недопустимая дата в записях: 1"));

    const std::size_t listed = fx_->instrument.RequestedRecords().size();
    bank->setEditText(QStringLiteral("3: 03.06.2024"));
    fx_->Control<QAction>("actReadBlock")->trigger();  // guarded, as from the menu
    QCOMPARE(boxes.Texts(), QStringList{});
    QCOMPARE(fx_->Status(), QStringLiteral("Недопустимая дата в записях: 2"));
    QCOMPARE(fx_->instrument.RequestedRecords().size(), listed + 288);
    QCOMPARE(fx_->Progress().Gauge()->Progress(), 288);
    QCOMPARE(fx_->opened.size(), 1);
    const QJsonObject cells = WorkbookCells(fx_->opened[0]);
    QCOMPARE(cells.size(), 6 + 288 * 5);
    QCOMPARE(cells["A22"].toObject()["value"].toString(), error);
    QCOMPARE(cells["B22"].toObject()["value"].toDouble(), 1.2);
    QCOMPARE(cells["C22"].toObject()["value"].toDouble(), 290.0);
    QCOMPARE(cells["D22"].toObject()["value"].toDouble(), 1e-7);
    QCOMPARE(cells["E22"].toObject()["value"].toDouble(), double(RecordNumber(3, 20)));
    QCOMPARE(cells["A21"].toObject()["value"].toString(), QStringLiteral("2024-06-03T08:19:00"));
    QCOMPARE(cells["A23"].toObject()["value"].toString(), QStringLiteral("2024-06-03T08:21:00"));
    QCOMPARE(cells["E290"].toObject()["value"].toDouble(), double(RecordNumber(3, 288)));
    QVERIFY(!fx_->Face().OperationRunning());
  }

  void escapeInTheProgressWindowKeepsTheRowsWritten() {
    for (int n = 1; n <= 288; ++n) {
      fx_->instrument.SetRecord(n, {0x10, 0x08, 0x03, 0x06, 0x24}, 150, 290, 0x007B);
    }
    fx_->Start();
    // Esc reaches the progress window while record 20 is being read; the
    // export notices it before asking for record 21.
    auto answer = fx_->port.onSend;
    fx_->port.onSend = [&](const Bytes& frame) {
      answer(frame);
      if (fx_->instrument.requests.size() == 20) {
        QCoreApplication::postEvent(
            &fx_->Progress(),
            new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b"));
      }
    };
    ModalBoxes boxes;
    fx_->Control<QComboBox>("CB_Bank")->setEditText(QStringLiteral("0: 03.06.2024"));
    fx_->Control<QAction>("actReadBlock")->trigger();  // guarded, as from the menu

    QCOMPARE(boxes.Texts(), QStringList{"Обмен прерван пользователем."});
    QCOMPARE(fx_->instrument.RequestedRecords().size(), std::size_t{20});
    QVERIFY(!fx_->Progress().isVisible());
    QCOMPARE(fx_->opened.size(), 1);
    const QJsonObject cells = WorkbookCells(fx_->opened[0]);
    QVERIFY(cells.contains("E22"));
    QVERIFY(!cells.contains("A23"));
    QVERIFY(!fx_->Face().OperationRunning());
    // The chart of the rows written before Esc.
    const QJsonArray charts = WorkbookCharts(fx_->opened[0]);
    QCOMPARE(charts.size(), 3);
    QCOMPARE(charts[2].toObject()["series"].toArray()[0].toObject()["y"].toString(),
             QStringLiteral("Sheet1!$D$3:$D$22"));

    // The cancel belonged to that export only: the next one runs through.
    fx_->port.onSend = answer;
    fx_->Face().actReadBlockExecute();
    QCOMPARE(fx_->opened.size(), 2);
    QCOMPARE(WorkbookCells(fx_->opened[1]).size(), 6 + 288 * 5);
  }

  // While a bank operation runs, the device actions and the chooser start
  // nothing new, but a logging tick still runs its exchange in a gap.
  void oneBankOperationAtATimeWithLoggingInTheGaps() {
    fx_->instrument.SetRecord(0, {0x05, 0x14, 0x20, 0x05, 0x24}, 1230, 293, 0xF87B);
    fx_->instrument.SetRecord(1, {0x00, 0x00, 0x20, 0x05, 0x24}, 1, 2, 3);
    for (int b = 1; b < 10; ++b) fx_->instrument.SetEmpty(RecordNumber(b, 1));
    fx_->Start();
    fx_->Control<QCheckBox>("CB_ReadToFile")->setChecked(true);
    auto answer = fx_->port.onSend;
    bool tried = false;
    fx_->port.onSend = [&](const Bytes& frame) {
      answer(frame);
      if (tried) return;
      tried = true;
      // Handled at the start of the next pass, while the refresh runs.
      QMetaObject::invokeMethod(
          &fx_->Face(),
          [&] {
            QVERIFY(!fx_->Control<QAction>("actSetTime")->isEnabled());
            QVERIFY(!fx_->Control<QAction>("actReadBlock")->isEnabled());
            fx_->Control<QAction>("actSetTime")->trigger();
            fx_->Control<QAction>("actReadBlock")->trigger();
            fx_->Face().CB_BankDblClick();
            fx_->Face().TimerTimer();
          },
          Qt::QueuedConnection);
    };
    fx_->Face().CB_BankDblClick();

    std::vector<int> asked = fx_->instrument.RequestedRecords();
    // Bank 0, then the logging reading between passes, then banks 1..9 once each.
    QCOMPARE(asked.size(), std::size_t{11});
    QCOMPARE(asked[0], 1);
    QCOMPARE(asked[1], 0);
    for (int b = 1; b < 10; ++b)
      QCOMPARE(asked[static_cast<std::size_t>(b + 1)], RecordNumber(b, 1));
    for (const Bytes& r : fx_->instrument.requests) QCOMPARE(int(r[6]), 6);  // no clock request
    QVERIFY(LogText().startsWith("20.05.2004 14:05:09 12.3 20 0.0123"));
    QVERIFY(fx_->Control<QAction>("actSetTime")->isEnabled());
    QVERIFY(fx_->Control<QAction>("actReadBlock")->isEnabled());
    QCOMPARE(fx_->Status(), QStringLiteral("Список банков обновлён"));
  }

  void loggingAgainstTheSimulator() {
    SimProcess sim;
    QVERIFY(sim.Start());
    {
      QFile earlier(fx_->dir.filePath("ZTV.txt"));
      QVERIFY(earlier.open(QIODevice::WriteOnly));
      earlier.write("19.05.2024 10:00:00 1.5 15 1.2E-7\r\n");
    }
    fx_->Start(fx_->RealPortOptions());
    fx_->SetPort(QString::fromStdString(sim.LinkPath()));
    fx_->Control<QCheckBox>("CB_ReadToFile")->setChecked(true);
    fx_->Control<QSpinBox>("RxSpE_AutoTime")->setValue(5);
    fx_->localClock.now = {2024, 5, 20, 14, 5, 9, 0};
    for (int tick = 1; tick <= 10; ++tick) fx_->Face().TimerTimer();

    // Ticks 4 and 9 (counter 5 and 10) read the current data.
    const std::vector<SimRequest> requests = sim.Requests();
    QCOMPARE(int(requests.size()), 2);
    for (const SimRequest& r : requests) {
      QCOMPARE(QString::fromStdString(r.rx),
               QStringLiteral("FF FF FF 01 01 01 06 01 02 00 2F 46 74 80 00 00 00 00 00 00"));
    }
    const QMap<int, Bytes> sent = SentRecords(sim);
    QVERIFY(sent.contains(0));
    const auto record = std::get<DeviceRecord>(DecodeRecord(sent[0]));
    const QString line =
        QString::fromStdString(LogLine(fx_->localClock.now, record, RegionalFormats::Russian()));
    const QStringList lines = LogText().split("\r\n");
    QCOMPARE(lines.size(), 4);  // earlier line, two readings, and the empty rest
    QCOMPARE(lines[0], QStringLiteral("19.05.2024 10:00:00 1.5 15 1.2E-7"));
    QVERIFY(lines[1].startsWith("20.05.2024 14:05:09 "));
    QCOMPARE(lines[2], line);
    QCOMPARE(fx_->Status(), QStringLiteral("Обновлены данные в файле ") + line);
    QCOMPARE(fx_->Control<QLabel>("Edit_Time")->text(), QStringLiteral("20.05.2024 14:05:09"));
  }

  // The log is "ZTV.txt" in the program's folder while that can be written,
  // else in the documents folder; the reading lands in the file named.
  void logGoesWhereTheProgramsFolderAllows_data() {
    QTest::addColumn<bool>("programFolderWritable");
    QTest::newRow("writable program folder") << true;
    QTest::newRow("read-only program folder") << false;
  }
  void logGoesWhereTheProgramsFolderAllows() {
    QFETCH(bool, programFolderWritable);
    fx_->instrument.SetRecord(0, {0x05, 0x14, 0x20, 0x05, 0x24}, 1230, 293, 0xF87B);
    const QString program = fx_->dir.filePath(programFolderWritable ? "program" : "installed");
    const QString documents = fx_->dir.filePath("documents-for-the-log");
    QVERIFY(QDir().mkpath(program));
    std::unique_ptr<ReadOnlyGuard> readOnly;
    if (!programFolderWritable) {
      readOnly = std::make_unique<ReadOnlyGuard>(program);
      if (!readOnly->Active()) QSKIP(qPrintable("no read-only folder: " + readOnly->How()));
    }
    TFaceOptions options = fx_->Options();
    options.appDir = program + "/";
    options.documentsDir = documents;
    fx_->Start(options);
    const QString expected = (programFolderWritable ? program : documents) + "/ZTV.txt";
    QCOMPARE(fx_->Face().LogPath(), expected);
    fx_->Control<QCheckBox>("CB_ReadToFile")->setChecked(true);
    fx_->localClock.now = {2004, 5, 20, 14, 5, 9, 0};
    fx_->Face().TimerTimer();
    QCOMPARE(fx_->Status(),
             QStringLiteral("Обновлены данные в файле 20.05.2004 14:05:09 12.3 20 0.0123"));
    QFile log(expected);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), QByteArray("20.05.2004 14:05:09 12.3 20 0.0123\r\n"));
    // Nothing was left behind in a folder that was only asked.
    QCOMPARE(QDir(program).entryList(QDir::Files | QDir::Hidden),
             programFolderWritable ? QStringList{"ZTV.txt"} : QStringList{});
    readOnly.reset();
    QFile::remove(expected);
  }

  // Without a folder given, the log is the one beside the executable (this
  // test's own folder, which can be written).
  void logOfTheRealProgramFolder() {
    TFaceOptions options = fx_->Options();
    options.appDir.clear();
    fx_->Start(options);
    QCOMPARE(fx_->Face().AppDir(), QCoreApplication::applicationDirPath() + "/");
    QCOMPARE(fx_->Face().LogPath(), QCoreApplication::applicationDirPath() + "/ZTV.txt");
  }

  void logThatCannotBeOpenedIsReported() {
    fx_->instrument.SetRecord(0, {0x05, 0x14, 0x20, 0x05, 0x24}, 1230, 293, 0xF87B);
    QVERIFY(QDir(fx_->dir.path()).mkpath("ZTV.txt"));  // a folder where the log should be
    fx_->Start();
    fx_->Control<QCheckBox>("CB_ReadToFile")->setChecked(true);
    fx_->Face().TimerTimer();
    QCOMPARE(fx_->Status(), QStringLiteral("Не удалось записать данные обновления в файле"));
    QVERIFY(QFileInfo(fx_->dir.filePath("ZTV.txt")).isDir());
    QVERIFY(QDir(fx_->dir.path()).rmdir("ZTV.txt"));
  }

  // The documents folder turns read-only (with the file reserved in it) while
  // the export runs: the finished workbook goes into the spare folder whole,
  // a box says why and where, and that file is the one opened.
  void workbookFolderTurningReadOnlyKeepsTheRows() {
    for (int n = 1; n <= 288; ++n) {
      fx_->instrument.SetRecord(n, {0x10, 0x08, 0x03, 0x06, 0x24}, 150, 290, 0x0544);
    }
    TFaceOptions options = fx_->Options();
    const QString documents = fx_->dir.filePath("documents-turning-read-only");
    options.documentsDir = documents;
    options.spareDir = fx_->dir.filePath("spare");
    fx_->Start(options);
    std::unique_ptr<ReadOnlyGuard> folderGuard, fileGuard;
    auto answer = fx_->port.onSend;
    fx_->port.onSend = [&](const Bytes& frame) {
      answer(frame);
      if (fx_->instrument.requests.size() != 100) return;
      const QStringList reserved = QDir(documents).entryList({"*.xlsx"}, QDir::Files);
      QCOMPARE(reserved.size(), 1);
      fileGuard = std::make_unique<ReadOnlyGuard>(documents + "/" + reserved[0]);
      folderGuard = std::make_unique<ReadOnlyGuard>(documents);
    };
    ModalBoxes boxes;
    fx_->Control<QComboBox>("CB_Bank")->setEditText(QStringLiteral("0: 03.06.2024"));
    fx_->Control<QAction>("actReadBlock")->trigger();
    const bool held = fileGuard && fileGuard->Active() && folderGuard->Active();
    const QString how = folderGuard ? folderGuard->How() : QString("not reached");
    folderGuard.reset();
    fileGuard.reset();
    if (!held) QSKIP(qPrintable("no read-only folder: " + how));

    QCOMPARE(fx_->opened.size(), 1);
    QVERIFY2(fx_->opened[0].startsWith(fx_->dir.filePath("spare") + "/ZTV банк 0 "),
             qPrintable(fx_->opened[0]));
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
    QVERIFY2(boxes.seen[0].text.startsWith("Не удалось сохранить книгу: не удалось записать файл " +
                                           documents + "/ZTV банк 0 "),
             qPrintable(boxes.seen[0].text));
    QVERIFY2(boxes.seen[0].text.endsWith("Книга сохранена в другом месте:\n" + fx_->opened[0]),
             qPrintable(boxes.seen[0].text));
    QCOMPARE(fx_->Face().LastWorkbook(), fx_->opened[0]);
    const QJsonObject cells = WorkbookCells(fx_->opened[0]);
    QCOMPARE(cells.size(), 6 + 288 * 5);
    QCOMPARE(cells["D290"].toObject()["value"].toDouble(), 32.4);
  }

  void fullDiskReachesTheErrorBox() {
    if (!QFileInfo::exists("/dev/full")) QSKIP("no /dev/full here");
    fx_->instrument.SetRecord(0, {0x05, 0x14, 0x20, 0x05, 0x24}, 1230, 293, 0xF87B);
    QVERIFY(QFile::link("/dev/full", fx_->dir.filePath("ZTV.txt")));
    fx_->Start();
    fx_->Face().SetText(std::string("earlier"));
    fx_->Control<QCheckBox>("CB_ReadToFile")->setChecked(true);
    ModalBoxes boxes;
    fx_->Face().TimerTimer();
    QCOMPARE(boxes.seen.size(), 1);
    QVERIFY2(boxes.seen[0].text.contains("No space left on device"),
             qPrintable(boxes.seen[0].text));
    QCOMPARE(fx_->Status(), QStringLiteral("earlier"));
    QVERIFY(!fx_->port.IsOpen());
    QFile::remove(fx_->dir.filePath("ZTV.txt"));
  }
};

}  // namespace ztv::test

ZTV_TEST_MAIN(ztv::test::DataOperationsTest)
#include "DataOperationsTest.moc"
