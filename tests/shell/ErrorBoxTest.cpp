// The application's error box: its text rule, its look, and the guard that
// routes exceptions from event handlers into it.

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <stdexcept>

#include "ErrorBox.h"
#include "Errors.h"
#include "TestMain.h"
#include "TestSupport.h"

namespace {

// What the error box looked like while it was open.
struct SeenBox {
  int count = 0;
  QString text;
  QString title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  int buttonCount = 0;
  bool modal = false;
};

// Arms the shared watcher; while it closes the box, the box still exists
// (its exec() has not returned), so its look can be read.
std::shared_ptr<SeenBox> WatchNextBox(int timeoutMs = 10000) {
  auto seen = std::make_shared<SeenBox>();
  ztv::test::CloseNextModalBox(
      [seen](const QString& text) {
        ++seen->count;
        seen->text = text;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          auto box = qobject_cast<QMessageBox*>(widget);
          if (!box || box->text() != text) continue;
          seen->title = box->windowTitle();
          seen->icon = box->icon();
          seen->buttons = box->standardButtons();
          seen->buttonCount = box->buttons().size();
          seen->modal = box->windowModality() == Qt::ApplicationModal;
        }
      },
      timeoutMs);
  return seen;
}

}  // namespace

class ErrorBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void textGetsAFullStopAfterCharactersAboveIt_data();
  void textGetsAFullStopAfterCharactersAboveIt();
  void boxIsModalWithTitleStopIconAndOk();
  void guardShowsWhatLeavesAHandler_data();
  void guardShowsWhatLeavesAHandler();
  void guardShowsNothingWhenTheHandlerSucceeds();
};

void ErrorBoxTest::textGetsAFullStopAfterCharactersAboveIt_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");
  QTest::newRow("Cyrillic letter") << "Обмен прерван пользователем"
                                   << "Обмен прерван пользователем.";
  QTest::newRow("Latin letter") << "Port busy"
                                << "Port busy.";
  QTest::newRow("digit") << "Ошибка 5"
                         << "Ошибка 5.";
  QTest::newRow("slash, just above '.'") << "a/"
                                         << "a/.";
  QTest::newRow("full stop") << "Готово."
                             << "Готово.";
  QTest::newRow("exclamation mark") << "Внимание!"
                                    << "Внимание!";
  QTest::newRow("closing parenthesis") << "Ошибка (COM1)"
                                       << "Ошибка (COM1)";
  QTest::newRow("hyphen, just below '.'") << "a-"
                                          << "a-";
  QTest::newRow("comma") << "a,"
                         << "a,";
  QTest::newRow("trailing blank") << "a "
                                  << "a ";
  QTest::newRow("empty") << ""
                         << "";
  QTest::newRow("only a letter") << "x"
                                 << "x.";
}

void ErrorBoxTest::textGetsAFullStopAfterCharactersAboveIt() {
  QFETCH(QString, message);
  QFETCH(QString, shown);
  QCOMPARE(ztv::ErrorBoxText(message), shown);
}

void ErrorBoxTest::boxIsModalWithTitleStopIconAndOk() {
  auto seen = WatchNextBox();
  ztv::ShowErrorBox(QStringLiteral("Обмен прерван пользователем"));
  QCOMPARE(seen->count, 1);
  QCOMPARE(seen->text, QStringLiteral("Обмен прерван пользователем."));
  QCOMPARE(seen->title, QStringLiteral("ZTV"));
  QCOMPARE(seen->icon, QMessageBox::Critical);
  QCOMPARE(seen->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QCOMPARE(seen->buttonCount, 1);
  QVERIFY(seen->modal);
}

enum class Thrown { ZtvError, StdError, Unknown };

void ErrorBoxTest::guardShowsWhatLeavesAHandler_data() {
  QTest::addColumn<int>("thrown");
  QTest::addColumn<QString>("shown");
  QTest::newRow("general error, UTF-8 text")
      << int(Thrown::ZtvError) << "Обмен прерван пользователем.";
  QTest::newRow("standard library error") << int(Thrown::StdError) << "bad value 7.";
  QTest::newRow("anything else") << int(Thrown::Unknown)
                                 << ztv::ErrorBoxText(ztv::UnknownErrorText());
}

void ErrorBoxTest::guardShowsWhatLeavesAHandler() {
  QFETCH(int, thrown);
  QFETCH(QString, shown);
  auto seen = WatchNextBox();
  bool ranToTheThrow = false;
  const bool ok = ztv::RunGuarded([&] {
    ranToTheThrow = true;
    switch (Thrown(thrown)) {
      case Thrown::ZtvError:
        throw ztv::Exception("Обмен прерван пользователем");
      case Thrown::StdError:
        throw std::runtime_error("bad value 7");
      case Thrown::Unknown:
        throw 42;
    }
  });
  QVERIFY(ranToTheThrow);
  QVERIFY(!ok);
  QCOMPARE(seen->count, 1);
  QCOMPARE(seen->text, shown);
  QCOMPARE(seen->title, QStringLiteral("ZTV"));
}

void ErrorBoxTest::guardShowsNothingWhenTheHandlerSucceeds() {
  constexpr int kWatchMs = 200;
  auto seen = WatchNextBox(kWatchMs);
  int runs = 0;
  QVERIFY(ztv::RunGuarded([&runs] { ++runs; }));
  QCOMPARE(runs, 1);
  // Let the watcher run out, so it cannot close another test's box.
  QTest::qWait(kWatchMs + 100);
  QCOMPARE(seen->count, 0);
  QVERIFY(!ztv::UnknownErrorText().isEmpty());
}

ZTV_TEST_MAIN(ErrorBoxTest)
#include "ErrorBoxTest.moc"
