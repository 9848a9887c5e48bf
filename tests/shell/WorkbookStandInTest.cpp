// The bank export's workbook file as the main window reports it. Where Excel
// is the system's spreadsheet (Windows), the file stands in for an Excel that
// cannot be reached: the status line says so after the export's own text,
// opened or not (where the file is, in its tooltip), and no box comes up.
// Elsewhere the file is the workbook: the status line keeps the export's text alone, and a
// box names the file when no program opens it.

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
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
      // Short enough to read whole; where the file is, in the tooltip.
      QCOMPARE(fx_->Status(),
               exported + QStringLiteral("; Excel недоступен: книга сохранена в файл") + said);
      QCOMPARE(
          fx_->Control<QLabel>("StatusText")->toolTip(),
          exported + QStringLiteral("; Excel недоступен: книга сохранена в файл ") + path + said);
      QCOMPARE(boxes.Texts(), QStringList());
    } else {
      QCOMPARE(fx_->Status(), exported);
      QCOMPARE(boxes.Texts(),
               opens ? QStringList() : QStringList{QStringLiteral("Книга сохранена:\n") + path});
    }
  }

  // After an export the workbook link shares the status bar: the line's own
  // text, short or long, is never covered by it nor cut off unseen; what is
  // shortened has the whole text in its tooltip.
  void statusLineStaysReadableBesideTheLink_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("whole");  // short enough to be shown whole beside the link
    QTest::newRow("logging line")
        << QStringLiteral("Текущие данные записаны в файл ZTV.txt в 17.12.2026 20:28:05") << true;
    QTest::newRow("archive without write permission")
        << QStringLiteral(
               "Нет данных по №288; Архив недоступен: нет права записи "
               "(/home/пользователь/.local/share/ZTV/archive.sqlite: attempt to "
               "write a readonly database)")
        << false;
    QTest::newRow("no Excel")
        << QStringLiteral(
               "Нет данных по №288; Excel недоступен: книга сохранена в файл "
               "C:\\users\\пользователь\\Documents\\ZTV банк 0 17.12.2026 20-28.xlsx и открыта")
        << false;
  }
  void statusLineStaysReadableBesideTheLink() {
    QFETCH(QString, text);
    QFETCH(bool, whole);
    for (int n = 1; n <= 288; ++n) {
      if (n <= 10) {
        fx_->instrument.SetRecord(n, {0x00, 0x08, 0x03, 0x06, 0x24}, 150, 290, 0x007B);
      } else {
        fx_->instrument.SetEmpty(n);
      }
    }
    fx_->Start(fx_->Options()).Face.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fx_->Face()));
    fx_->Control<QComboBox>("CB_Bank")->setEditText(QStringLiteral("0: 03.06.2024"));
    ModalBoxes boxes;
    fx_->Face().actReadBlockExecute();
    QCOMPARE(fx_->opened.size(), 1);

    fx_->Face().SetText(text.toStdString());
    QCOMPARE(QString::fromStdString(fx_->Face().Text()), text);
    auto* status = fx_->Control<QLabel>("StatusText");
    auto* link = fx_->Control<QLabel>("WorkbookLabel");
    const QFontMetrics metrics(status->font());
    const QString shown = status->text();
    // What the label shows fits in it.
    QVERIFY2(metrics.horizontalAdvance(shown) <= status->contentsRect().width(),
             qPrintable(QStringLiteral("%1 px of text in %2 px: %3")
                            .arg(metrics.horizontalAdvance(shown))
                            .arg(status->contentsRect().width())
                            .arg(shown)));
    if (shown != text) {
      QVERIFY2(!whole, qPrintable(shown));
      QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
      QVERIFY(text.startsWith(shown.chopped(1)));
      QCOMPARE(status->toolTip(), text);
    }
    if (whole) {
      QCOMPARE(shown, text);
      // The link still has room beside a short line.
      QVERIFY(link->isVisible());
    }
    if (link->isVisible()) {
      // Beside the text, never over it, and still naming the book.
      QVERIFY2(link->geometry().left() > status->geometry().right(),
               qPrintable(QStringLiteral("link at %1, text to %2")
                              .arg(link->geometry().left())
                              .arg(status->geometry().right())));
      QVERIFY(link->geometry().right() <= status->parentWidget()->width());
      QVERIFY(link->text().contains(QStringLiteral("href")));
      QCOMPARE(link->toolTip(), fx_->opened[0]);
    }
    // A short text again: shown whole, the link back.
    fx_->Face().SetText("Готово");
    QCOMPARE(status->text(), QStringLiteral("Готово"));
    QVERIFY(status->toolTip().isEmpty());
    QVERIFY(link->isVisible());
    QVERIFY(link->text().contains(QStringLiteral("ZTV")));
  }

 private:
  std::unique_ptr<FaceFixture> fx_;
};

}  // namespace ztv::test

ZTV_TEST_MAIN(ztv::test::WorkbookStandInTest)
#include "WorkbookStandInTest.moc"
