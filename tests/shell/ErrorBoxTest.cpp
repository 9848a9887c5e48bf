// The application's error box: its text rule, its look, and the guard that
// routes exceptions from event handlers into it.

#include <QMessageBox>
#include <QTest>
#include <stdexcept>

#include "ErrorBox.h"
#include "Errors.h"
#include "ModalBoxes.h"
#include "TestMain.h"

using ztv::test::ModalBoxes;

// Qt test object whose slots run in declaration order; each _data slot fills a table that its
// same-named test reads row by row through QFETCH.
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

// The rows pin the rule by character code against '.': '/' sits just above it and gets a stop
// ("a/" becomes "a/."), while '-' just below, '!', ')', ',' and a blank are left as they are;
// empty text stays empty.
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
  // Only the text rule is checked here, so no box opens for these rows.
  QCOMPARE(ztv::ErrorBoxText(message), shown);
}

void ErrorBoxTest::boxIsModalWithTitleStopIconAndOk() {
  ModalBoxes boxes;
  // The message is passed without its stop, so the shown text proves ShowErrorBox applies the same
  // rule as ErrorBoxText.
  ztv::ShowErrorBox(QStringLiteral("Обмен прерван пользователем"));
  QCOMPARE(boxes.seen.size(), 1);
  const ztv::test::SeenBox& seen = boxes.seen[0];
  QCOMPARE(seen.text, QStringLiteral("Обмен прерван пользователем."));
  QCOMPARE(seen.title, QStringLiteral("ZTV"));
  QCOMPARE(seen.icon, QMessageBox::Critical);
  QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QCOMPARE(seen.buttonCount, 1);
  QVERIFY(seen.applicationModal);
}

// Kind of exception the guarded lambda throws; the data column carries it as an int and the test
// casts it back.
enum class Thrown { ZtvError, StdError, Unknown };

void ErrorBoxTest::guardShowsWhatLeavesAHandler_data() {
  QTest::addColumn<int>("thrown");
  QTest::addColumn<QString>("shown");
  QTest::newRow("general error, UTF-8 text")
      << int(Thrown::ZtvError) << "Обмен прерван пользователем.";
  QTest::newRow("standard library error") << int(Thrown::StdError) << "bad value 7.";
  // A thrown value that is not an exception has no message, so the expected text is
  // UnknownErrorText put through the same full-stop rule.
  QTest::newRow("anything else") << int(Thrown::Unknown)
                                 << ztv::ErrorBoxText(ztv::UnknownErrorText());
}

void ErrorBoxTest::guardShowsWhatLeavesAHandler() {
  QFETCH(int, thrown);
  QFETCH(QString, shown);
  ModalBoxes boxes;
  bool ranToTheThrow = false;
  // The switch covers every Thrown value, so each row leaves the lambda by a throw; ranToTheThrow
  // shows the guard ran it rather than skipping it.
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
  QCOMPARE(boxes.Texts(), QStringList{shown});
  // Indexing seen[0] is valid because the comparison above already required exactly one box.
  QCOMPARE(boxes.seen[0].title, QStringLiteral("ZTV"));
}

void ErrorBoxTest::guardShowsNothingWhenTheHandlerSucceeds() {
  ModalBoxes boxes;
  int runs = 0;
  QVERIFY(ztv::RunGuarded([&runs] { ++runs; }));
  QCOMPARE(runs, 1);
  // Time for a box the handler might have left to open.
  QTest::qWait(200);
  QCOMPARE(boxes.seen.size(), 0);
  // A non-empty fallback keeps the "anything else" row from expecting a blank box.
  QVERIFY(!ztv::UnknownErrorText().isEmpty());
}

ZTV_TEST_MAIN(ErrorBoxTest)
#include "ErrorBoxTest.moc"
