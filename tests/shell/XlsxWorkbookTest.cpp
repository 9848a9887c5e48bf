// The .xlsx workbook: new names that never replace a file, real values with
// date formats from the user's patterns, and what Finish leaves behind. (The
// format codes themselves: tests/core/SpreadsheetValuesTest.cpp.)
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "Errors.h"
#include "TestMain.h"
#include "XlsxWorkbook.h"

namespace ztv::test {

class XlsxWorkbookTest : public QObject {
  Q_OBJECT

  static QJsonObject Read(const QString& path) {
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ZTV_XLSX_READER), path});
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0) return {};
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
  }

 private slots:
  void newNamesNeverReplaceAFile() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    {
      QFile existing(dir.filePath("ZTV банк 0.xlsx"));
      QVERIFY(existing.open(QIODevice::WriteOnly));
      existing.write("keep me");
    }
    const std::string second = ReserveNewFile(folder, "ZTV банк 0");
    QCOMPARE(QString::fromStdString(second), dir.filePath("ZTV банк 0 (2).xlsx"));
    const std::string third = ReserveNewFile(folder, "ZTV банк 0");
    QCOMPARE(QString::fromStdString(third), dir.filePath("ZTV банк 0 (3).xlsx"));
    QFile existing(dir.filePath("ZTV банк 0.xlsx"));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("keep me"));
    QVERIFY_THROWS_EXCEPTION(Exception, ReserveNewFile(folder + "/missing/folder", "x"));
  }

  void writesRealValuesAndReportsTheFile() {
    QTemporaryDir dir;
    std::string finishedPath, finishedError;
    int finishes = 0;
    {
      XlsxWorkbook book(dir.path().toStdString(), "book", RegionalFormats::Russian(),
                        [&](const std::string& path, const std::string& error) {
                          ++finishes;
                          finishedPath = path;
                          finishedError = error;
                        });
      QVERIFY_THROWS_EXCEPTION(Exception, book.SetCell(1, 1, CellValue::Text("too early")));
      book.AttachOrCreate();
      book.AddWorkbook();
      book.SetCell(1, 2, CellValue::Text("Отчёт"));
      book.SetFontSize(1, 2, 14);
      book.SetCell(3, 1, CellValue::Time({2004, 5, 20, 10, 30, 0, 100}, "20.05.2004 10:30:00"));
      book.SetCell(4, 1, CellValue::Time({2004, 5, 20, 0, 0, 0, 100}, "20.05.2004"));
      book.SetCell(3, 2, CellValue::Number(12.3, "12.3"));
      book.Finish();
      book.Finish();  // a second call changes nothing
    }
    QCOMPARE(finishes, 1);
    QCOMPARE(QString::fromStdString(finishedError), QString());
    QCOMPARE(QString::fromStdString(finishedPath), dir.filePath("book.xlsx"));
    const QJsonObject cells = Read(dir.filePath("book.xlsx"))["cells"].toObject();
    QCOMPARE(cells["B1"].toObject()["value"].toString(), QStringLiteral("Отчёт"));
    QCOMPARE(cells["B1"].toObject()["size"].toDouble(), 14.0);
    QCOMPARE(cells["A3"].toObject()["value"].toString(), QStringLiteral("2004-05-20T10:30:00"));
    QCOMPARE(cells["A3"].toObject()["format"].toString(), QStringLiteral("dd.mm.yyyy h:mm:ss"));
    QCOMPARE(cells["A4"].toObject()["format"].toString(), QStringLiteral("dd.mm.yyyy"));
    QCOMPARE(cells["B3"].toObject()["type"].toString(), QStringLiteral("float"));
    QCOMPARE(cells["B3"].toObject()["value"].toDouble(), 12.3);
  }

  void destroyingAnUnfinishedWorkbookStillWritesIt() {
    QTemporaryDir dir;
    {
      XlsxWorkbook book(dir.path().toStdString(), "early", RegionalFormats::Russian(), nullptr);
      book.AttachOrCreate();
      book.AddWorkbook();
      book.SetCell(2, 1, CellValue::Text("Дата, время"));
    }
    QCOMPARE(
        Read(dir.filePath("early.xlsx"))["cells"].toObject()["A2"].toObject()["value"].toString(),
        QStringLiteral("Дата, время"));
  }
};

}  // namespace ztv::test

ZTV_TEST_MAIN(ztv::test::XlsxWorkbookTest)
#include "XlsxWorkbookTest.moc"
