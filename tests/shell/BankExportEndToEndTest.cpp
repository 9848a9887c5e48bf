// A whole bank from the simulator into a workbook and the archive of
// readings, through the main window, a real pseudo-terminal and the real
// serial port, in real time (about 2.5 min: each record costs at least the
// 500 ms of silence that ends a read).
#include <QDateTime>
#include <QJsonObject>
#include <QTest>

#include "Archive.h"
#include "FaceFixture.h"
#include "SimProcess.h"
#include "TestMain.h"
#include "Workbook.h"

namespace ztv::test {

class BankExportEndToEndTest : public QObject {
  Q_OBJECT

 private slots:
  void bankZeroIntoAWorkbook() {
    SimProcess sim;
    QVERIFY(sim.Start({"--baud", "0"}));
    FaceFixture fx(QStringLiteral("BankExportEndToEndTest"));
    fx.Start(fx.RealPortOptions());
    fx.SetPort(QString::fromStdString(sim.LinkPath()));
    fx.Face().CB_BankDblClick();
    QCOMPARE(fx.Control<QComboBox>("CB_Bank")->currentText(), QStringLiteral("0: 20.05.2024"));
    fx.Face().actReadBlockExecute();

    QCOMPARE(fx.Status(), QString());  // every record written
    QCOMPARE(fx.Progress().Gauge()->Progress(), 288);
    QVERIFY(!fx.Progress().isVisible());
    QCOMPARE(fx.opened.size(), 1);
    QVERIFY(fx.opened[0].startsWith(fx.dir.filePath("documents")));

    const QJsonObject cells = WorkbookCells(fx.opened[0]);
    QVERIFY(!cells.isEmpty());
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

    // The archive holds each record once, its raw words as the simulator
    // sent them, under the address field's text.
    ArchiveOpenResult archive = OpenArchive(fx.ArchivePath().toStdString());
    QVERIFY2(archive.status.Ok(), archive.status.message.c_str());
    ArchiveQuery query;
    query.from = DateTime{2024, 5, 20, 0, 0, 0, 0};
    query.to = DateTime{2024, 5, 20, 23, 59, 59, 999};
    std::vector<ArchivedReading> archived;
    QVERIFY(archive.archive->Readings(query, archived).Ok());
    QCOMPARE(int(archived.size()), 288);
    for (int n = 1; n <= 288; ++n) {
      const ArchivedReading& a = archived[static_cast<std::size_t>(n - 1)];
      const auto r = std::get<DeviceRecord>(DecodeRecord(sent[n]));
      QCOMPARE(a.source, ArchiveSource::BankExport);
      QCOMPARE(a.bank, 0);
      QCOMPARE(a.position, n);
      QCOMPARE(a.recordIndex, std::optional<std::uint16_t>(r.index));
      QCOMPARE(a.raw, (std::optional<std::array<std::uint16_t, 3>>(
                          std::array<std::uint16_t, 3>{r.flowSpeed, r.temperature, r.doseRate})));
      QCOMPARE(a.stamp, (DateTime{2024, 5, 20, (n - 1) / 12, (n - 1) % 12 * 5, 0, 100}));
    }
  }
};

}  // namespace ztv::test

ZTV_TEST_MAIN(ztv::test::BankExportEndToEndTest)
#include "BankExportEndToEndTest.moc"
