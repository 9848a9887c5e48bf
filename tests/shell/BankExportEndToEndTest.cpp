// A whole bank from the simulator into a workbook, through the main window, a
// real pseudo-terminal and the real serial port, in real time (about 2.5 min:
// each record costs at least the 500 ms of silence that ends a read).
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "FakeInstrument.h"
#include "SimProcess.h"
#include "TestMain.h"
#include "Window.h"

namespace ztv::test {

class BankExportEndToEndTest : public QObject {
  Q_OBJECT

 private slots:
  void bankZeroIntoAWorkbook() {
    SimProcess sim;
    QVERIFY(sim.Start({"--baud", "0"}));
    QTemporaryDir folder;
    QStringList opened;
    FakeLocalClock clock;
    const FixedRegionalSettings russian{RegionalFormats::Russian()};
    TFaceOptions o;
    o.settingsName = QStringLiteral("ZTV-test-export");
    o.appDir = folder.path() + "/";
    o.documentsDir = folder.filePath("documents");
    o.openWorkbook = [&](const QString& path) {
      opened << path;
      return true;
    };
    o.localClock = &clock;
    o.regional = const_cast<FixedRegionalSettings*>(&russian);
    o.startTimer = false;
    Windows w(o);
    w.SetPort(QString::fromStdString(sim.LinkPath()));
    w.face.CB_BankDblClick();
    QCOMPARE(w.Find<QComboBox>("CB_Bank")->currentText(), QStringLiteral("0: 20.05.2024"));
    w.face.actReadBlockExecute();

    QCOMPARE(QString::fromStdString(w.face.Text()), QString());  // every record written
    QCOMPARE(w.progress.Gauge()->Progress(), 288);
    QVERIFY(!w.progress.isVisible());
    QCOMPARE(opened.size(), 1);
    QVERIFY(opened[0].startsWith(folder.filePath("documents")));

    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ZTV_XLSX_READER), opened[0]});
    QVERIFY(reader.waitForFinished(60000));
    QCOMPARE(reader.exitCode(), 0);
    const QJsonObject book = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    const QJsonObject cells = book["cells"].toObject();
    auto cell = [&](const QString& name) { return cells[name].toObject(); };

    QCOMPARE(cell("B1")["value"].toString(), QStringLiteral("Отчёт по ZTV на  20.05.2024"));
    QCOMPARE(cell("B1")["size"].toDouble(), 14.0);
    const QStringList headers{"Дата, время", "Скорость потока, м/с", "Температура, К",
                              "Мощность дозы, Зв/ч", "Индекс записи"};
    for (int c = 0; c < 5; ++c)
      QCOMPARE(cell(QString(QChar('A' + c)) + "2")["value"].toString(), headers[c]);

    // Each row holds what the simulator sent for its record, as real values.
    QMap<int, Bytes> sent;
    for (const SimRequest& r : sim.Requests()) {
      if (r.record >= 0 && r.tx.rfind("01", 0) == 0) sent[r.record] = BytesFromHex(r.tx);
    }
    const QDateTime first(QDate(2024, 5, 20), QTime(0, 0));
    for (int n = 1; n <= 288; ++n) {
      const QString row = QString::number(n + 2);
      QVERIFY2(sent.contains(n), qPrintable(row));
      const auto r = std::get<DeviceRecord>(DecodeRecord(sent[n]));
      QCOMPARE(cell("A" + row)["type"].toString(), QStringLiteral("datetime"));
      QCOMPARE(cell("A" + row)["value"].toString(),
               first.addSecs(300 * (n - 1)).toString(Qt::ISODate));
      QCOMPARE(cell("B" + row)["value"].toDouble(), r.flowSpeed / 100.0);
      QCOMPARE(cell("C" + row)["value"].toDouble(), double(r.temperature));
      QCOMPARE(cell("D" + row)["value"].toDouble(), DoseRateValue(r.doseRate));
      QCOMPARE(cell("E" + row)["value"].toDouble(), double(n));
    }
    QCOMPARE(cells.size(), 6 + 288 * 5);
  }
};

}  // namespace ztv::test

ZTV_TEST_MAIN(ztv::test::BankExportEndToEndTest)
#include "BankExportEndToEndTest.moc"
