// The bank list, the bank export and the current-data log through the main
// window: against the simulator on a real pseudo-terminal where the time
// allows it, and against a fake instrument on a virtual clock elsewhere.
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "FakeInstrument.h"
#include "ModalBoxes.h"
#include "ReadOnlyGuard.h"
#include "SimProcess.h"
#include "TestMain.h"
#include "Window.h"

namespace ztv::test {
namespace {

const FixedRegionalSettings kRussian{RegionalFormats::Russian()};

QJsonObject ReadWorkbook(const QString& path) {
  QProcess reader;
  reader.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ZTV_XLSX_READER), path});
  if (!reader.waitForFinished(60000) || reader.exitCode() != 0) {
    qWarning() << reader.readAllStandardError();
    return {};
  }
  return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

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
  QTemporaryDir folder_;
  FakeLocalClock clock_;
  QStringList opened_;

  TFaceOptions Options(const char* settingsName) {
    TFaceOptions o;
    o.settingsName = QStringLiteral("ZTV-test-") + settingsName;
    o.appDir = folder_.path() + "/";
    o.documentsDir = folder_.filePath("documents");
    o.openWorkbook = [this](const QString& path) {
      opened_ << path;
      return true;
    };
    o.localClock = &clock_;
    o.regional = const_cast<FixedRegionalSettings*>(&kRussian);
    o.startTimer = false;
    return o;
  }
  QString LogText() {
    QFile f(folder_.filePath("ZTV.txt"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

 private slots:
  void init() {
    opened_.clear();
    QFile::remove(folder_.filePath("ZTV.txt"));
  }

  void bankListAgainstTheSimulator() {
    SimProcess sim;
    QVERIFY(sim.Start());
    Windows w(Options("banks"));
    w.SetPort(QString::fromStdString(sim.LinkPath()));
    w.face.CB_BankDblClick();
    auto* bank = w.Find<QComboBox>("CB_Bank");
    QCOMPARE(bank->count(), 2);
    QCOMPARE(bank->itemText(0), QStringLiteral("0: 20.05.2024"));
    QCOMPARE(bank->itemText(1), QStringLiteral("3: 03.06.2024"));
    QCOMPARE(bank->currentText(), QStringLiteral("0: 20.05.2024"));
    QCOMPARE(QString::fromStdString(w.face.Text()), QStringLiteral("Список банков обновлён"));
    QVERIFY(!w.progress.isVisible());
    QCOMPARE(w.progress.Gauge()->Progress(), 280);
    QStringList firsts;
    for (const SimRequest& r : sim.Requests())
      firsts << QString::fromStdString(r.rx.substr(14 * 3, 5));
    QCOMPARE(firsts, QStringList({"01 00", "21 01", "41 02", "61 03", "81 04", "A1 05", "C1 06",
                                  "E1 07", "01 09", "21 0A"}));
    QVERIFY(!w.face.OperationRunning());
  }

  void noInstrumentOnTheVirtualClock() {
    VirtualClock clock;
    ScriptedPort port(clock);
    TFaceOptions o = Options("none");
    o.port = &port;
    o.monotonicClock = &clock;
    Windows w(o);
    w.face.CB_BankDblClick();
    QCOMPARE(w.Find<QComboBox>("CB_Bank")->currentText(), QStringLiteral("Нет активных банков"));
    QCOMPARE(QString::fromStdString(w.face.Text()), QStringLiteral("Нет активных банков"));
    QCOMPARE(port.sends.size(), std::size_t{60});
  }

  // A bank of 100 records and 188 empty ones, written into a real workbook.
  void firstHundredRecordsIntoAWorkbook() {
    VirtualClock clock;
    ScriptedPort port(clock);
    FakeInstrument instrument(port);
    for (int n = 1; n <= 288; ++n) {
      const int number = RecordNumber(3, n);
      if (n <= 100) {
        instrument.SetRecord(number,
                             {ToBcd(static_cast<std::uint16_t>(n % 60)), 0x08, 0x03, 0x06, 0x24},
                             static_cast<std::uint16_t>(100 + n), 290, 0xE464);
      } else {
        instrument.SetEmpty(number);
      }
    }
    TFaceOptions o = Options("hundred");
    o.port = &port;
    o.monotonicClock = &clock;
    Windows w(o);
    w.Find<QComboBox>("CB_Bank")->setEditText(QStringLiteral("3: 03.06.2024"));
    w.face.actReadBlockExecute();

    QCOMPARE(opened_.size(), 1);
    QCOMPARE(QString::fromStdString(w.face.Text()),
             QStringLiteral("Нет данных по №%1").arg(RecordNumber(3, 288)));
    QCOMPARE(w.progress.Gauge()->Progress(), 100);
    const QJsonObject book = ReadWorkbook(opened_[0]);
    const QJsonObject cells = book["cells"].toObject();
    QCOMPARE(cells["B1"].toObject()["value"].toString(),
             QStringLiteral("Отчёт по ZTV на  03.06.2024"));
    QCOMPARE(cells["A102"].toObject()["value"].toString(), QStringLiteral("2024-06-03T08:40:00"));
    QCOMPARE(cells["E102"].toObject()["value"].toDouble(), double(RecordNumber(3, 100)));
    QCOMPARE(cells["D102"].toObject()["value"].toDouble(), 1e-7);
    QVERIFY(!cells.contains("A103"));
    QVERIFY(!cells.contains("E290"));
    QCOMPARE(cells.size(), 6 + 100 * 5);
  }

  void escapeInTheProgressWindowKeepsTheRowsWritten() {
    VirtualClock clock;
    ScriptedPort port(clock);
    FakeInstrument instrument(port);
    for (int n = 1; n <= 288; ++n) {
      instrument.SetRecord(n, {0x10, 0x08, 0x03, 0x06, 0x24}, 150, 290, 0x007B);
    }
    TFaceOptions o = Options("escape");
    o.port = &port;
    o.monotonicClock = &clock;
    Windows w(o);
    // Esc reaches the progress window while record 20 is being read; the
    // export notices it before asking for record 21.
    auto answer = port.onSend;
    port.onSend = [&](const Bytes& frame) {
      answer(frame);
      if (instrument.requests.size() == 20) {
        QCoreApplication::postEvent(
            &w.progress, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b"));
      }
    };
    ModalBoxes boxes;
    w.Find<QComboBox>("CB_Bank")->setEditText(QStringLiteral("0: 03.06.2024"));
    w.Find<QAction>("actReadBlock")->trigger();  // guarded, as from the menu

    QCOMPARE(boxes.Texts(), QStringList{"Обмен прерван пользователем."});
    QCOMPARE(instrument.RequestedRecords().size(), std::size_t{20});
    QVERIFY(!w.progress.isVisible());
    QCOMPARE(opened_.size(), 1);
    const QJsonObject cells = ReadWorkbook(opened_[0])["cells"].toObject();
    QVERIFY(cells.contains("E22"));
    QVERIFY(!cells.contains("A23"));
    QVERIFY(!w.face.OperationRunning());

    // The cancel belonged to that export only: the next one runs through.
    port.onSend = answer;
    w.face.actReadBlockExecute();
    QCOMPARE(opened_.size(), 2);
    QCOMPARE(ReadWorkbook(opened_[1])["cells"].toObject().size(), 6 + 288 * 5);
  }

  // While a bank operation runs, the device actions and the chooser start
  // nothing new, but a logging tick still runs its exchange in a gap.
  void oneBankOperationAtATimeWithLoggingInTheGaps() {
    VirtualClock clock;
    ScriptedPort port(clock);
    FakeInstrument instrument(port);
    instrument.SetRecord(0, {0x05, 0x14, 0x20, 0x05, 0x24}, 1230, 293, 0xF87B);
    instrument.SetRecord(1, {0x00, 0x00, 0x20, 0x05, 0x24}, 1, 2, 3);
    for (int b = 1; b < 10; ++b) instrument.SetEmpty(RecordNumber(b, 1));
    TFaceOptions o = Options("exclusive");
    o.port = &port;
    o.monotonicClock = &clock;
    Windows w(o);
    w.Find<QCheckBox>("CB_ReadToFile")->setChecked(true);
    auto answer = port.onSend;
    bool tried = false;
    port.onSend = [&](const Bytes& frame) {
      answer(frame);
      if (tried) return;
      tried = true;
      // Handled at the start of the next pass, while the refresh runs.
      QMetaObject::invokeMethod(
          &w.face,
          [&] {
            QVERIFY(!w.Find<QAction>("actSetTime")->isEnabled());
            QVERIFY(!w.Find<QAction>("actReadBlock")->isEnabled());
            w.Find<QAction>("actSetTime")->trigger();
            w.Find<QAction>("actReadBlock")->trigger();
            w.face.CB_BankDblClick();
            w.face.TimerTimer();
          },
          Qt::QueuedConnection);
    };
    w.face.CB_BankDblClick();

    std::vector<int> asked = instrument.RequestedRecords();
    // Bank 0, then the logging reading between passes, then banks 1..9 once each.
    QCOMPARE(asked.size(), std::size_t{11});
    QCOMPARE(asked[0], 1);
    QCOMPARE(asked[1], 0);
    for (int b = 1; b < 10; ++b)
      QCOMPARE(asked[static_cast<std::size_t>(b + 1)], RecordNumber(b, 1));
    for (const Bytes& r : instrument.requests) QCOMPARE(int(r[6]), 6);  // no clock request
    QVERIFY(LogText().startsWith("20.05.2004 14:05:09 12.3 20 0.0123"));
    QVERIFY(w.Find<QAction>("actSetTime")->isEnabled());
    QVERIFY(w.Find<QAction>("actReadBlock")->isEnabled());
    QCOMPARE(QString::fromStdString(w.face.Text()), QStringLiteral("Список банков обновлён"));
  }

  void loggingAgainstTheSimulator() {
    SimProcess sim;
    QVERIFY(sim.Start());
    {
      QFile earlier(folder_.filePath("ZTV.txt"));
      QVERIFY(earlier.open(QIODevice::WriteOnly));
      earlier.write("19.05.2024 10:00:00 1.5 15 1.2E-7\r\n");
    }
    Windows w(Options("log"));
    w.SetPort(QString::fromStdString(sim.LinkPath()));
    w.Find<QCheckBox>("CB_ReadToFile")->setChecked(true);
    w.Find<QSpinBox>("RxSpE_AutoTime")->setValue(5);
    clock_.now = {2024, 5, 20, 14, 5, 9, 0};
    for (int tick = 1; tick <= 10; ++tick) w.face.TimerTimer();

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
        QString::fromStdString(LogLine(clock_.now, record, RegionalFormats::Russian()));
    const QStringList lines = LogText().split("\r\n");
    QCOMPARE(lines.size(), 4);  // earlier line, two readings, and the empty rest
    QCOMPARE(lines[0], QStringLiteral("19.05.2024 10:00:00 1.5 15 1.2E-7"));
    QVERIFY(lines[1].startsWith("20.05.2024 14:05:09 "));
    QCOMPARE(lines[2], line);
    QCOMPARE(QString::fromStdString(w.face.Text()),
             QStringLiteral("Обновлены данные в файле ") + line);
    QCOMPARE(w.Find<QLabel>("Edit_Time")->text(), QStringLiteral("20.05.2024 14:05:09"));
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
    VirtualClock clock;
    ScriptedPort port(clock);
    FakeInstrument instrument(port);
    instrument.SetRecord(0, {0x05, 0x14, 0x20, 0x05, 0x24}, 1230, 293, 0xF87B);
    const QString program = folder_.filePath(programFolderWritable ? "program" : "installed");
    const QString documents = folder_.filePath("documents-for-the-log");
    QVERIFY(QDir().mkpath(program));
    std::unique_ptr<ReadOnlyGuard> readOnly;
    if (!programFolderWritable) {
      readOnly = std::make_unique<ReadOnlyGuard>(program);
      if (!readOnly->Active()) QSKIP(qPrintable("no read-only folder: " + readOnly->How()));
    }
    TFaceOptions o = Options("logfolder");
    o.appDir = program + "/";
    o.documentsDir = documents;
    o.port = &port;
    o.monotonicClock = &clock;
    Windows w(o);
    const QString expected = (programFolderWritable ? program : documents) + "/ZTV.txt";
    QCOMPARE(w.face.LogPath(), expected);
    w.Find<QCheckBox>("CB_ReadToFile")->setChecked(true);
    clock_.now = {2004, 5, 20, 14, 5, 9, 0};
    w.face.TimerTimer();
    QCOMPARE(QString::fromStdString(w.face.Text()),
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
    TFaceOptions o = Options("realfolder");
    o.appDir.clear();
    Windows w(o);
    QCOMPARE(w.face.AppDir(), QCoreApplication::applicationDirPath() + "/");
    QCOMPARE(w.face.LogPath(), QCoreApplication::applicationDirPath() + "/ZTV.txt");
  }

  void logThatCannotBeOpenedIsReported() {
    VirtualClock clock;
    ScriptedPort port(clock);
    FakeInstrument instrument(port);
    instrument.SetRecord(0, {0x05, 0x14, 0x20, 0x05, 0x24}, 1230, 293, 0xF87B);
    QVERIFY(QDir(folder_.path()).mkpath("ZTV.txt"));  // a folder where the log should be
    TFaceOptions o = Options("blocked");
    o.port = &port;
    o.monotonicClock = &clock;
    Windows w(o);
    w.Find<QCheckBox>("CB_ReadToFile")->setChecked(true);
    w.face.TimerTimer();
    QCOMPARE(QString::fromStdString(w.face.Text()),
             QStringLiteral("Не удалось записать данные обновления в файле"));
    QVERIFY(QFileInfo(folder_.filePath("ZTV.txt")).isDir());
    QVERIFY(QDir(folder_.path()).rmdir("ZTV.txt"));
  }

  // The documents folder turns read-only (with the file reserved in it) while
  // the export runs: the finished workbook goes into the spare folder whole,
  // a box says why and where, and that file is the one opened.
  void workbookFolderTurningReadOnlyKeepsTheRows() {
    VirtualClock clock;
    ScriptedPort port(clock);
    FakeInstrument instrument(port);
    for (int n = 1; n <= 288; ++n) {
      instrument.SetRecord(n, {0x10, 0x08, 0x03, 0x06, 0x24}, 150, 290, 0x0544);
    }
    TFaceOptions o = Options("readonly");
    o.port = &port;
    o.monotonicClock = &clock;
    const QString documents = folder_.filePath("documents-turning-read-only");
    o.documentsDir = documents;
    o.spareDir = folder_.filePath("spare");
    Windows w(o);
    std::unique_ptr<ReadOnlyGuard> folderGuard, fileGuard;
    auto answer = port.onSend;
    port.onSend = [&](const Bytes& frame) {
      answer(frame);
      if (instrument.requests.size() != 100) return;
      const QStringList reserved = QDir(documents).entryList({"*.xlsx"}, QDir::Files);
      QCOMPARE(reserved.size(), 1);
      fileGuard = std::make_unique<ReadOnlyGuard>(documents + "/" + reserved[0]);
      folderGuard = std::make_unique<ReadOnlyGuard>(documents);
    };
    ModalBoxes boxes;
    w.Find<QComboBox>("CB_Bank")->setEditText(QStringLiteral("0: 03.06.2024"));
    w.Find<QAction>("actReadBlock")->trigger();
    const bool held = fileGuard && fileGuard->Active() && folderGuard->Active();
    const QString how = folderGuard ? folderGuard->How() : QString("not reached");
    folderGuard.reset();
    fileGuard.reset();
    if (!held) QSKIP(qPrintable("no read-only folder: " + how));

    QCOMPARE(opened_.size(), 1);
    QVERIFY2(opened_[0].startsWith(folder_.filePath("spare") + "/ZTV банк 0 "),
             qPrintable(opened_[0]));
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
    QVERIFY2(boxes.seen[0].text.startsWith("Не удалось сохранить книгу: не удалось записать файл " +
                                           documents + "/ZTV банк 0 "),
             qPrintable(boxes.seen[0].text));
    QVERIFY2(boxes.seen[0].text.endsWith("Книга сохранена в другом месте:\n" + opened_[0]),
             qPrintable(boxes.seen[0].text));
    QCOMPARE(w.face.LastWorkbook(), opened_[0]);
    const QJsonObject cells = ReadWorkbook(opened_[0])["cells"].toObject();
    QCOMPARE(cells.size(), 6 + 288 * 5);
    QCOMPARE(cells["D290"].toObject()["value"].toDouble(), 32.4);
  }

  void fullDiskReachesTheErrorBox() {
    if (!QFileInfo::exists("/dev/full")) QSKIP("no /dev/full here");
    VirtualClock clock;
    ScriptedPort port(clock);
    FakeInstrument instrument(port);
    instrument.SetRecord(0, {0x05, 0x14, 0x20, 0x05, 0x24}, 1230, 293, 0xF87B);
    QVERIFY(QFile::link("/dev/full", folder_.filePath("ZTV.txt")));
    TFaceOptions o = Options("full");
    o.port = &port;
    o.monotonicClock = &clock;
    Windows w(o);
    w.face.SetText(std::string("earlier"));
    w.Find<QCheckBox>("CB_ReadToFile")->setChecked(true);
    ModalBoxes boxes;
    w.face.TimerTimer();
    QCOMPARE(boxes.seen.size(), 1);
    QVERIFY2(boxes.seen[0].text.contains("No space left on device"),
             qPrintable(boxes.seen[0].text));
    QCOMPARE(QString::fromStdString(w.face.Text()), QStringLiteral("earlier"));
    QVERIFY(!port.IsOpen());
    QFile::remove(folder_.filePath("ZTV.txt"));
  }
};

}  // namespace ztv::test

ZTV_TEST_MAIN(ztv::test::DataOperationsTest)
#include "DataOperationsTest.moc"
