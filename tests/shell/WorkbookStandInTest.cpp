// The bank export's workbook file as the main window reports it. Where Excel
// is the system's spreadsheet (Windows), the file stands in for an Excel that
// cannot be reached: the status line says so and where the file is, after
// the export's own text, opened or not, and no box comes up. Elsewhere the
// file is the workbook: the status line keeps the export's text alone, and a
// box names the file when no program opens it.

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <memory>

#include "FaceFixture.h"
#include "ModalBoxes.h"
#include "Spreadsheet.h"
#include "TestMain.h"

namespace ztv::test {

class WorkbookStandInTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { fx_ = std::make_unique<FaceFixture>(QStringLiteral("WorkbookStandInTest")); }
  void cleanup() { fx_.reset(); }

  void statusLineSaysWhereTheFileIs_data() {
    QTest::addColumn<bool>("opens");
    QTest::newRow("a program opens it") << true;
    QTest::newRow("no program for it") << false;
  }
  void statusLineSaysWhereTheFileIs() {
    QFETCH(bool, opens);
    for (int n = 1; n <= 288; ++n) {
      if (n <= 10) {
        fx_->instrument.SetRecord(n, {0x00, 0x08, 0x03, 0x06, 0x24}, 150, 290, 0x007B);
      } else {
        fx_->instrument.SetEmpty(n);
      }
    }
    TFaceOptions options = fx_->Options();
    options.openWorkbook = [this, opens](const QString& path) {
      fx_->opened << path;
      return opens;
    };
    fx_->Start(options);
    fx_->Control<QComboBox>("CB_Bank")->setEditText(QStringLiteral("0: 03.06.2024"));
    ModalBoxes boxes;
    fx_->Face().actReadBlockExecute();

    QCOMPARE(fx_->opened.size(), 1);
    const QString path = fx_->opened[0];
    QVERIFY2(QFileInfo(path).size() > 0, qPrintable(path));
    const QString documents = QDir::toNativeSeparators(fx_->dir.path() + "/documents/");
    QVERIFY2(path.startsWith(documents + QStringLiteral("ZTV банк 0 ")) && path.endsWith(".xlsx"),
             qPrintable(path));
    const QString exported = QStringLiteral("Нет данных по №288");
    if (SystemSpreadsheetBackend() == SpreadsheetBackend::ExcelAutomation) {
      const QString said = opens ? QStringLiteral(" и открыта")
                                 : QStringLiteral(
                                       "; открыть её не удалось: нет программы, "
                                       "которая открывает этот файл");
      QCOMPARE(
          fx_->Status(),
          exported + QStringLiteral("; Excel недоступен: книга сохранена в файл ") + path + said);
      QCOMPARE(boxes.Texts(), QStringList());
    } else {
      QCOMPARE(fx_->Status(), exported);
      QCOMPARE(boxes.Texts(),
               opens ? QStringList() : QStringList{QStringLiteral("Книга сохранена:\n") + path});
    }
  }

 private:
  std::unique_ptr<FaceFixture> fx_;
};

}  // namespace ztv::test

ZTV_TEST_MAIN(ztv::test::WorkbookStandInTest)
#include "WorkbookStandInTest.moc"
