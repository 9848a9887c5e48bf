// The .xlsx workbook: new names that never replace a file, date formats taken
// from the user's patterns, real values whatever the numeric locale, what
// Finish leaves behind, the reasons a workbook cannot be made, and the spare
// folder that takes a workbook its own folder no longer takes. (The format
// codes themselves: tests/core/SpreadsheetValuesTest.cpp.)
#include <clocale>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "Errors.h"
#include "FileSystem.h"
#include "ReadOnlyGuard.h"
#include "Records.h"
#include "TestMain.h"
#include "Workbook.h"
#include "XlsxWorkbook.h"

namespace ztv::test {

class XlsxWorkbookTest : public QObject {
  Q_OBJECT

 private slots:
  void newNamesNeverReplaceAFile() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    {
      QFile existing(dir.filePath("ZTV банк 0.xlsx"));
      QVERIFY(existing.open(QIODevice::WriteOnly));
      existing.write("keep me");
    }
    const std::string second = ReserveNewFile(folder, "ZTV банк 0", ".xlsx");
    QCOMPARE(QString::fromStdString(second), dir.filePath("ZTV банк 0 (2).xlsx"));
    const std::string third = ReserveNewFile(folder, "ZTV банк 0", ".xlsx");
    QCOMPARE(QString::fromStdString(third), dir.filePath("ZTV банк 0 (3).xlsx"));
    QFile existing(dir.filePath("ZTV банк 0.xlsx"));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("keep me"));
    QVERIFY_THROWS_EXCEPTION(Exception, ReserveNewFile(folder + "/missing/folder", "x", ".xlsx"));
  }

  // What failed and where, in the words the status line adds to its text.
  void creationFailuresSayWhatAndWhere() {
    QTemporaryDir dir;
    QVERIFY(QFile(dir.filePath("a-file")).open(QIODevice::WriteOnly));
    QVERIFY(QDir(dir.path()).mkpath("locked"));
    struct Case {
      QString folder;
      QString message;
    };
    ReadOnlyGuard locked(dir.filePath("locked"));
    QList<Case> cases = {
        {"", "не задана папка для книги"},
        {dir.filePath("a-file/documents"), "не удалось создать папку " +
                                               dir.filePath("a-file/documents") + ": " +
                                               std::strerror(ENOTDIR)},
        {dir.filePath("a-file"),
         "нет папки " + dir.filePath("a-file") + ": " + std::strerror(ENOTDIR)},
    };
    if (locked.Active()) {
      cases.append({dir.filePath("locked"),
                    "не удалось создать файл " + dir.filePath("locked/book.xlsx") + ": " +
                        std::strerror(locked.How() == "mode bits" ? EACCES : EPERM)});
    } else {
      qWarning("no read-only folder: %s", qPrintable(locked.How()));
    }
    for (const Case& c : cases) {
      XlsxWorkbook book(c.folder.toStdString(), "book", RegionalFormats::Russian(), nullptr);
      try {
        book.AttachOrCreate();
        QFAIL(qPrintable("made a workbook in " + c.folder));
      } catch (const Exception& e) {
        QCOMPARE(QString::fromStdString(e.Message()), c.message);
      }
    }
  }

  // The process's numeric locale has a decimal comma: the file still holds
  // real numbers with their exact values.
  void numbersUnderADecimalCommaLocale() {
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "ru_RU.UTF-8")) QSKIP("no ru_RU.UTF-8 locale here");
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const bool comma = QByteArray(probe) == "1,5";
    QTemporaryDir dir;
    {
      XlsxWorkbook book(dir.path().toStdString(), "ru", RegionalFormats::Russian(), nullptr);
      book.AttachOrCreate();
      book.AddWorkbook();
      book.SetCell(3, 1, CellValue::Time({2004, 5, 20, 10, 30, 0, 100}, "20.05.2004 10:30:00"));
      book.SetCell(3, 2, CellValue::Number(12.3, "12.3"));
      book.SetCell(3, 3, CellValue::Number(293, "293"));
      book.SetCell(3, 4, CellValue::Number(DoseRateValue(0x0544), "32.4"));
      book.SetCell(4, 4, CellValue::Number(DoseRateValue(0xF019), "2.5E-5"));
      book.Finish();
    }
    std::setlocale(LC_NUMERIC, before.c_str());
    QVERIFY2(comma, "the locale has no decimal comma: the case proves nothing");
    const QJsonObject cells = WorkbookCells(dir.filePath("ru.xlsx"));
    QCOMPARE(cells["A3"].toObject()["value"].toString(), QStringLiteral("2004-05-20T10:30:00"));
    QCOMPARE(cells["B3"].toObject()["value"].toDouble(), 12.3);
    QCOMPARE(cells["C3"].toObject()["value"].toDouble(), 293.0);
    QCOMPARE(cells["D3"].toObject()["value"].toDouble(), 32.4);
    QCOMPARE(cells["D4"].toObject()["value"].toDouble(), 2.5e-5);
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
    const QJsonObject cells = WorkbookCells(dir.filePath("book.xlsx"));
    QCOMPARE(cells["B1"].toObject()["value"].toString(), QStringLiteral("Отчёт"));
    QCOMPARE(cells["B1"].toObject()["size"].toDouble(), 14.0);
    QCOMPARE(cells["A3"].toObject()["value"].toString(), QStringLiteral("2004-05-20T10:30:00"));
    QCOMPARE(cells["A3"].toObject()["format"].toString(), QStringLiteral("dd.mm.yyyy h:mm:ss"));
    QCOMPARE(cells["A4"].toObject()["format"].toString(), QStringLiteral("dd.mm.yyyy"));
    QCOMPARE(cells["B3"].toObject()["type"].toString(), QStringLiteral("float"));
    QCOMPARE(cells["B3"].toObject()["value"].toDouble(), 12.3);
  }

  // The export has run and the file cannot be written where it was reserved:
  // the folder turned read-only, or the disk is full. The workbook goes into
  // the spare folder whole, and the report says why and where.
  void unsavableWorkbookGoesToTheSpareFolder_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("folder turns read-only") << "read-only";
    QTest::newRow("disk full") << "full";
  }
  void unsavableWorkbookGoesToTheSpareFolder() {
    QFETCH(QString, fault);
    QTemporaryDir dir;
    const QString documents = dir.filePath("documents");
    const QString spare = dir.filePath("spare");
    QVERIFY(QDir().mkpath(documents));
    std::string savedPath, savedError;
    int finishes = 0;
    XlsxWorkbook book(documents.toStdString(), "bank", RegionalFormats::Russian(),
                      [&](const std::string& path, const std::string& error) {
                        ++finishes;
                        savedPath = path;
                        savedError = error;
                      },
                      {spare.toStdString()});
    book.AttachOrCreate();
    book.AddWorkbook();
    book.SetCell(1, 2, CellValue::Text("Отчёт"));
    book.SetFontSize(1, 2, 14);
    for (int row = 3; row <= 290; ++row) {
      book.SetCell(row, 5, CellValue::Number(row - 2, std::to_string(row - 2)));
    }
    const QString reserved = documents + "/bank.xlsx";
    QVERIFY(QFileInfo::exists(reserved));

    std::unique_ptr<ReadOnlyGuard> folderGuard, fileGuard;
    QString reason;
    if (fault == "full") {
      if (!QFileInfo::exists("/dev/full")) QSKIP("no /dev/full here");
      QVERIFY(QFile::remove(reserved));
      QVERIFY(QFile::link("/dev/full", reserved));
      reason = QString::fromUtf8(std::strerror(ENOSPC));
    } else {
      // As a read-only remount: the folder and the file in it.
      fileGuard = std::make_unique<ReadOnlyGuard>(reserved);
      folderGuard = std::make_unique<ReadOnlyGuard>(documents);
      if (!fileGuard->Active() || !folderGuard->Active())
        QSKIP(qPrintable("no read-only folder: " + folderGuard->How()));
      reason = QString::fromUtf8(std::strerror(fileGuard->How() == "mode bits" ? EACCES : EPERM));
    }
    book.Finish();
    folderGuard.reset();
    fileGuard.reset();

    QCOMPARE(finishes, 1);
    QCOMPARE(QString::fromStdString(savedPath), spare + "/bank.xlsx");
    QCOMPARE(QString::fromStdString(savedError),
             "не удалось записать файл " + reserved + ": " + reason);
    const QJsonObject cells = WorkbookCells(spare + "/bank.xlsx");
    QCOMPARE(cells["B1"].toObject()["value"].toString(), QStringLiteral("Отчёт"));
    QCOMPARE(cells["B1"].toObject()["size"].toDouble(), 14.0);
    for (int row = 3; row <= 290; ++row) {
      QCOMPARE(cells["E" + QString::number(row)].toObject()["value"].toDouble(), double(row - 2));
    }
  }

  void noFolderTakesTheWorkbookTellsEveryReason() {
    if (!QFileInfo::exists("/dev/full")) QSKIP("no /dev/full here");
    QTemporaryDir dir;
    QVERIFY(QFile(dir.filePath("a-file")).open(QIODevice::WriteOnly));
    std::string savedPath = "not called", savedError;
    XlsxWorkbook book(dir.path().toStdString(), "bank", RegionalFormats::Russian(),
                      [&](const std::string& path, const std::string& error) {
                        savedPath = path;
                        savedError = error;
                      },
                      {dir.filePath("a-file").toStdString()});
    book.AttachOrCreate();
    book.AddWorkbook();
    book.SetCell(3, 5, CellValue::Number(1, "1"));
    QVERIFY(QFile::remove(dir.filePath("bank.xlsx")));
    QVERIFY(QFile::link("/dev/full", dir.filePath("bank.xlsx")));
    book.Finish();
    QCOMPARE(QString::fromStdString(savedPath), QString());
    QCOMPARE(QString::fromStdString(savedError),
             "не удалось записать файл " + dir.filePath("bank.xlsx") + ": " +
                 std::strerror(ENOSPC) + "; нет папки " + dir.filePath("a-file") + ": " +
                 std::strerror(ENOTDIR));
  }

  void destroyingAnUnfinishedWorkbookStillWritesIt() {
    QTemporaryDir dir;
    {
      XlsxWorkbook book(dir.path().toStdString(), "early", RegionalFormats::Russian(), nullptr);
      book.AttachOrCreate();
      book.AddWorkbook();
      book.SetCell(2, 1, CellValue::Text("Дата, время"));
    }
    QCOMPARE(WorkbookCells(dir.filePath("early.xlsx"))["A2"].toObject()["value"].toString(),
             QStringLiteral("Дата, время"));
  }
};

}  // namespace ztv::test

ZTV_TEST_MAIN(ztv::test::XlsxWorkbookTest)
#include "XlsxWorkbookTest.moc"
