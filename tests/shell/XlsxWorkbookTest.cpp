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
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "ChartDescription.h"
#include "Errors.h"
#include "FileSystem.h"
#include "ReadOnlyGuard.h"
#include "Records.h"
#include "SpreadsheetValues.h"
#include "TestMain.h"
#include "Workbook.h"
#include "XlsxWorkbook.h"

namespace ztv::test {

// Every slot works in its own QTemporaryDir, so no test sees another's files, and the slots that
// switch LC_NUMERIC put the earlier value back before their first check.
class XlsxWorkbookTest : public QObject {
  Q_OBJECT

 private slots:
  // ReserveNewFile must leave an existing "name.xlsx" alone and return the next free "name
  // (n).xlsx". A name once returned counts as taken, since the next call moves on from (2) to (3)
  // although nothing was written to (2).
  void newNamesNeverReplaceAFile() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    {
      // The block closes the QFile, so its bytes are on disk before ReserveNewFile looks at the
      // folder.
      QFile existing(dir.filePath("ZTV банк 0.xlsx"));
      QVERIFY(existing.open(QIODevice::WriteOnly));
      existing.write("keep me");
    }
    const std::string second = ReserveNewFile(folder, "ZTV банк 0", ".xlsx");
    QCOMPARE(QString::fromStdString(second), dir.filePath("ZTV банк 0 (2).xlsx"));
    const std::string third = ReserveNewFile(folder, "ZTV банк 0", ".xlsx");
    QCOMPARE(QString::fromStdString(third), dir.filePath("ZTV банк 0 (3).xlsx"));
    // Reading the first file back proves that neither reservation overwrote it.
    QFile existing(dir.filePath("ZTV банк 0.xlsx"));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("keep me"));
    // A folder that does not exist must make ReserveNewFile throw rather than return a name.
    QVERIFY_THROWS_EXCEPTION(Exception, ReserveNewFile(folder + "/missing/folder", "x", ".xlsx"));
  }

  // What failed and where, in the words the status line adds to its text.
  void creationFailuresSayWhatAndWhere() {
    // A plain file named "a-file" stands where a folder is expected, giving ENOTDIR both for the
    // file itself and for a path under it.
    QTemporaryDir dir;
    QVERIFY(QFile(dir.filePath("a-file")).open(QIODevice::WriteOnly));
    QVERIFY(QDir(dir.path()).mkpath("locked"));
    struct Case {
      QString folder;
      QString message;
    };
    // The expected errno follows How(): EACCES when it reports "mode bits", EPERM otherwise.
    ReadOnlyGuard locked(dir.filePath("locked"));
    QList<Case> cases = {
        {"", "не задана папка для книги"},
        {dir.filePath("a-file/documents"), "не удалось создать папку " +
                                               dir.filePath("a-file/documents") + ": " +
                                               std::strerror(ENOTDIR)},
        {dir.filePath("a-file"),
         "нет папки " + dir.filePath("a-file") + ": " + std::strerror(ENOTDIR)},
    };
    // Without a read-only folder the locked case is dropped with a warning instead of failing, so
    // the other three cases still run.
    if (locked.Active()) {
      cases.append({dir.filePath("locked"),
                    "не удалось создать файл " + dir.filePath("locked/book.xlsx") + ": " +
                        std::strerror(locked.How() == "mode bits" ? EACCES : EPERM)});
    } else {
      qWarning("no read-only folder: %s", qPrintable(locked.How()));
    }
    // Each case expects AttachOrCreate to throw an Exception whose Message() matches exactly. A
    // folder under a file reads "не удалось создать папку", while a file given as the folder
    // itself reads "нет папки".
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
    // The locale name is copied into a std::string, because the next setlocale call may overwrite
    // the buffer the returned pointer refers to.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "ru_RU.UTF-8")) QSKIP("no ru_RU.UTF-8 locale here");
    // Printing 1.5 shows whether this locale really writes "1,5". The verdict is checked only
    // after the locale is restored, so a failing check never leaves the process under ru_RU.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const bool comma = QByteArray(probe) == "1,5";
    QTemporaryDir dir;
    {
      XlsxWorkbook book(dir.path().toStdString(), "ru", RegionalFormats::Russian(), nullptr);
      book.AttachOrCreate();
      book.AddWorkbook();
      // Each CellValue carries a real value and a display text, and the checks below expect the
      // file to hold the value: an ISO time and doubles. The two DoseRateValue results are
      // expected to equal 32.4 and 2.5e-5.
      book.SetCell(3, 1, CellValue::Time({2004, 5, 20, 10, 30, 0, 100}, "20.05.2004 10:30:00"));
      book.SetCell(3, 2, CellValue::Number(12.3, "12.3"));
      book.SetCell(3, 3, CellValue::Number(293, "293"));
      book.SetCell(3, 4, CellValue::Number(DoseRateValue(0x0544), "32.4"));
      book.SetCell(4, 4, CellValue::Number(DoseRateValue(0xF019), "2.5E-5"));
      // Finish runs while the comma locale is still set, which is the situation under test.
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

  // The chart as a description gives it: one per measurement beside the
  // table, every range of the rows, the blank rows as gaps, the time axis over
  // the stamps, the dose rate's decades; its numbers exact under a decimal
  // comma locale too.
  void chartOfTheRowsAsDescribed() {
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // Here a missing ru_RU locale only warns at the end, because the chart's structure is still
    // worth checking under C.
    const bool comma = std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") != nullptr;
    QTemporaryDir dir;
    ChartDescription chart;
    chart.title = "Отчёт по ZTV на  20.05.2004";
    chart.firstRow = 3;
    chart.lastRow = 9;
    // Row 6 holds values without a time: the ranges leave it out.
    chart.ranges = {{3, 5}, {7, 9}};
    // Rows 4 and 8 get no cells at all, and row 6 has a text in place of a time, so none of the
    // three belongs to a range.
    chart.gapRows = {4, 6, 8};
    chart.points = 4;
    chart.earliest = {2004, 5, 20, 10, 30, 0, 100};
    chart.latest = {2004, 5, 20, 12, 0, 0, 100};
    // The decades -9 and 3 match the dose axis limits 1e-9 and 1e3 checked below.
    chart.doseDecades = {-9, 3};
    {
      XlsxWorkbook book(dir.path().toStdString(), "chart", RegionalFormats::Russian(), nullptr);
      book.AttachOrCreate();
      book.AddWorkbook();
      for (int row : {3, 5, 7, 9}) {
        // Integer division gives hours 10, 11, 11 and 12 for rows 3, 5, 7 and 9. The dose is 1e-9
        // in row 3 and 1e3 elsewhere, spanning the described decades.
        book.SetCell(row, 1, CellValue::Time({2004, 5, 20, 10 + row / 4, 30, 0, 100}, "t"));
        book.SetCell(row, 4, CellValue::Number(row == 3 ? 1e-9 : 1e3, "d"));
      }
      // Row 6 holds a dose but no valid time, which is why the ranges skip it.
      book.SetCell(6, 1, CellValue::Text("недопустимая дата"));
      book.SetCell(6, 4, CellValue::Number(5, "5"));
      book.AddChart(chart);
      book.Finish();
    }
    std::setlocale(LC_NUMERIC, before.c_str());
    const QJsonObject read = ReadWorkbook(dir.filePath("chart.xlsx"));
    // Row 4 is a gap row with no cells written, and the file must not invent a zero for it.
    QVERIFY(!read["cells"].toObject().contains("D4"));  // a gap stays blank, never 0
    const QJsonArray charts = read["charts"].toArray();
    // Three charts are expected, titled in order for columns B, C and D.
    QCOMPARE(charts.size(), 3);
    const QStringList titles = {"Скорость потока, м/с", "Температура, К", "Мощность дозы, Зв/ч"};
    int previousRow = -1;
    // Column 'B' + i gives B, C and D for i = 0, 1 and 2. Every chart uses both ranges for x in
    // column A and the same rows for y, and all charts are anchored in column 6 with their rows
    // increasing.
    for (int i = 0; i < 3; ++i) {
      const QJsonObject c = charts[i].toObject();
      QCOMPARE(c["title"].toString(), titles[i]);
      // Blank cells are gaps: Excel's default when the file says nothing.
      QVERIFY2(c["blanks"].isNull() || c["blanks"].toString() == "gap",
               qPrintable(c["blanks"].toString()));
      const QJsonObject anchor = c["anchor"].toObject();
      QCOMPARE(anchor["col"].toInt(), 6);
      QVERIFY(anchor["row"].toInt() > previousRow);  // stacked, one under the other
      previousRow = anchor["row"].toInt();
      const QJsonObject series = c["series"].toArray()[0].toObject();
      QCOMPARE(series["x"].toString(), QStringLiteral("(Sheet1!$A$3:$A$5,Sheet1!$A$7:$A$9)"));
      QCOMPARE(series["y"].toString(),
               QStringLiteral("(Sheet1!$%1$3:$%1$5,Sheet1!$%1$7:$%1$9)").arg(QChar('B' + i)));
      const QJsonObject time = c["axes"].toArray()[0].toObject();
      // The time axis limits are the OLE Automation dates of the description's earliest and latest
      // stamps, not the extremes of the data (row 9 is 12:30, the axis ends at 12:00).
      QCOMPARE(time["min"].toDouble(), OleAutomationDate(chart.earliest));
      QCOMPARE(time["max"].toDouble(), OleAutomationDate(chart.latest));
      QCOMPARE(time["format"].toString(), QStringLiteral("dd.mm.yyyy h:mm:ss"));
    }
    // Only the third chart, dose rate, is checked for a logarithmic value axis; its axes[1] is
    // that axis.
    const QJsonObject dose = charts[2].toObject()["axes"].toArray()[1].toObject();
    QCOMPARE(dose["logBase"].toDouble(), 10.0);
    QCOMPARE(dose["min"].toDouble(), 1e-9);
    QCOMPARE(dose["max"].toDouble(), 1e3);
    // The time axis crosses the log axis at its bottom, not at 1 Sv/h.
    QCOMPARE(charts[2].toObject()["axes"].toArray()[0].toObject()["crosses"].toString(),
             QStringLiteral("min"));
    if (!comma) qWarning("no ru_RU.UTF-8 locale: the numbers were written under C");
  }

  // One range gives a bare reference, and several are joined inside parentheses. A sheet name with
  // a space or an apostrophe is quoted, with the apostrophe doubled. Column 28 becomes AB: Z is
  // 26, then A and B.
  void chartRangeFormulas() {
    QCOMPARE(QString::fromStdString(ChartRangeFormula("Sheet1", 4, {{3, 290}})),
             QStringLiteral("=Sheet1!$D$3:$D$290"));
    QCOMPARE(QString::fromStdString(ChartRangeFormula("Лист 1", 1, {{3, 4}, {6, 6}})),
             QStringLiteral("=('Лист 1'!$A$3:$A$4,'Лист 1'!$A$6:$A$6)"));
    QCOMPARE(QString::fromStdString(ChartRangeFormula("O'Brien", 28, {{3, 3}})),
             QStringLiteral("='O''Brien'!$AB$3:$AB$3"));
  }

  // The finish callback is expected exactly once, with an empty error and the final path.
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
      // Before AttachOrCreate and AddWorkbook there is no sheet, so SetCell must throw.
      QVERIFY_THROWS_EXCEPTION(Exception, book.SetCell(1, 1, CellValue::Text("too early")));
      book.AttachOrCreate();
      book.AddWorkbook();
      book.SetCell(1, 2, CellValue::Text("Отчёт"));
      book.SetFontSize(1, 2, 14);
      book.SetCell(3, 1, CellValue::Time({2004, 5, 20, 10, 30, 0, 100}, "20.05.2004 10:30:00"));
      book.SetCell(4, 1, CellValue::Time({2004, 5, 20, 0, 0, 0, 100}, "20.05.2004"));
      book.SetCell(3, 2, CellValue::Number(12.3, "12.3"));
      book.Finish();
      // The repeated Finish must not call back again; finishes still reads 1 below.
      book.Finish();  // a second call changes nothing
    }
    QCOMPARE(finishes, 1);
    QCOMPARE(QString::fromStdString(finishedError), QString());
    QCOMPARE(QString::fromStdString(finishedPath), dir.filePath("book.xlsx"));
    const QJsonObject cells = WorkbookCells(dir.filePath("book.xlsx"));
    QCOMPARE(cells["B1"].toObject()["value"].toString(), QStringLiteral("Отчёт"));
    QCOMPARE(cells["B1"].toObject()["size"].toDouble(), 14.0);
    QCOMPARE(cells["A3"].toObject()["value"].toString(), QStringLiteral("2004-05-20T10:30:00"));
    // A3 and A4 differ in time of day and display text, and are expected to get the time-and-date
    // and date-only formats respectively.
    QCOMPARE(cells["A3"].toObject()["format"].toString(), QStringLiteral("dd.mm.yyyy h:mm:ss"));
    QCOMPARE(cells["A4"].toObject()["format"].toString(), QStringLiteral("dd.mm.yyyy"));
    QCOMPARE(cells["B3"].toObject()["type"].toString(), QStringLiteral("float"));
    QCOMPARE(cells["B3"].toObject()["value"].toDouble(), 12.3);
  }

  // A table longer than a worksheet goes on in further worksheets: each
  // with its own cells under the name given; names Excel refuses, and a cell
  // beyond a worksheet's rows, are errors that say so.
  void furtherSheetsHoldTheirOwnCellsUnderTheirNames() {
    QTemporaryDir dir;
    std::string finishedError = "not finished";
    {
      XlsxWorkbook book(dir.path().toStdString(), "parts", RegionalFormats::Russian(),
                        [&](const std::string&, const std::string& error) { finishedError = error; });
      // Row 1048576 is the last one accepted. One past it throws, with a message naming the row,
      // the column and the sheet's 1048576 by 16384 size.
      QCOMPARE(book.RowsPerSheet(), 1048576);
      book.AttachOrCreate();
      book.AddWorkbook();
      book.SetCell(1, 2, CellValue::Text("first"));
      book.SetCell(1048576, 1, CellValue::Number(1, "1"));
      try {
        book.SetCell(1048577, 1, CellValue::Number(2, "2"));
        QFAIL("a row beyond the sheet was taken");
      } catch (const Exception& e) {
        QCOMPARE(QString::fromStdString(e.what()),
                 QStringLiteral("Ячейка вне листа: строка 1048577, столбец 1 (в листе 1048576 "
                                "строк и 16384 столбцов)"));
      }
      // After AddSheet, SetCell writes into the new sheet: "second" lands in sheet 2, and "first"
      // in Sheet1 stays.
      book.AddSheet("Часть 2 из 3");
      book.SetCell(1, 2, CellValue::Text("second"));
      // Refused names are a duplicate, names with "/" or brackets, an empty name, and one longer
      // than 31 characters.
      for (const char* refused : {"Часть 2 из 3", "a/b", "[x]", "", "это имя длиннее тридцати одного знака"}) {
        QVERIFY_THROWS_EXCEPTION(Exception, book.AddSheet(refused));
      }
      book.AddSheet("Часть 3 из 3");
      book.SetCell(3, 1, CellValue::Number(3, "3"));
      book.Finish();
    }
    QCOMPARE(QString::fromStdString(finishedError), QString());
    // openpyxl, run through python3, reads the file independently of the writer, so this test
    // needs both installed. It prints each sheet's title and its non-empty rows only, which is why
    // row 1048576 appears in Sheet1 right after row 1.
    QProcess reader;
    reader.start("/usr/bin/python3",
                 {"-c",
                  "import json, sys, openpyxl\n"
                  "book = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
                  "print(json.dumps([[s.title, [[c for c in r] for r in s.iter_rows(values_only=True)"
                  " if any(c is not None for c in r)]] for s in book.worksheets], ensure_ascii=False))\n",
                  dir.filePath("parts.xlsx")});
    // Iterating the rows of a full-height sheet can take a while, hence the 60-second wait.
    QVERIFY(reader.waitForFinished(60000));
    QCOMPARE(reader.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(),
             QStringLiteral("[[\"Sheet1\", [[null, \"first\"], [1, null]]], [\"Часть 2 из 3\", [[null, "
                            "\"second\"]]], [\"Часть 3 из 3\", [[3]]]]"));
  }

  // The export has run and the file cannot be written where it was reserved:
  // the folder turned read-only, or the disk is full. The workbook goes into
  // the spare folder whole, and the report says why and where.
  void unsavableWorkbookGoesToTheSpareFolder_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("folder turns read-only") << "read-only";
    QTest::newRow("disk full") << "full";
  }
  // The fifth constructor argument lists spare folders. "spare" is never created here, so Finish
  // is expected to make it.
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
    // AttachOrCreate already created the reserved file before any Finish, and the fault is applied
    // to that file.
    const QString reserved = documents + "/bank.xlsx";
    QVERIFY(QFileInfo::exists(reserved));

    std::unique_ptr<ReadOnlyGuard> folderGuard, fileGuard;
    QString reason;
    if (fault == "full") {
      // Replacing the reserved file with a symlink to /dev/full makes every write to it fail with
      // ENOSPC.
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
    // The guards are reset only after Finish, so the fault holds for the whole save, and the
    // temporary folder can still be removed afterwards.
    book.Finish();
    folderGuard.reset();
    fileGuard.reset();

    // The callback gets the spare path together with the error about the reserved file: a saved
    // file and a reason arrive in the same call.
    QCOMPARE(finishes, 1);
    QCOMPARE(QString::fromStdString(savedPath), spare + "/bank.xlsx");
    QCOMPARE(QString::fromStdString(savedError),
             "не удалось записать файл " + reserved + ": " + reason);
    const QJsonObject cells = WorkbookCells(spare + "/bank.xlsx");
    QCOMPARE(cells["B1"].toObject()["value"].toString(), QStringLiteral("Отчёт"));
    QCOMPARE(cells["B1"].toObject()["size"].toDouble(), 14.0);
    // All 288 values are checked, proving that the spare copy is the whole workbook.
    for (int row = 3; row <= 290; ++row) {
      QCOMPARE(cells["E" + QString::number(row)].toObject()["value"].toDouble(), double(row - 2));
    }
  }

  // When the only spare folder is itself a file, nothing can be saved. The callback gets an empty
  // path and both reasons joined by "; ", the reserved file's first.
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

  // With no Finish and a null callback, the destructor is still expected to write what was set.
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
