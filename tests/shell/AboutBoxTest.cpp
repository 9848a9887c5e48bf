// The About box: contents and layout, the keys and buttons that close it (and
// Esc, which does not), and where it appears.

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "TestMain.h"
#include "UAbout.h"

using ztv::TAboutBox;

class AboutBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void boxLooksAsDesigned();
  void controlsSitWhereDesigned_data();
  void controlsSitWhereDesigned();
  void labelsCarryTheirTexts_data();
  void labelsCarryTheirTexts();
  void logoFillsTheProgramIcon();
  void okButtonIsTheDefault();

  void closesWithOk_data();
  void closesWithOk();
  void escapeLeavesItOpen();
  void closeBoxStillCloses();
  void enterClosesTheModalBox();

  void firstShowIsCentredOnScreenThenWhereLastClosed();
};

void AboutBoxTest::boxLooksAsDesigned() {
  TAboutBox box;
  QCOMPARE(box.objectName(), QStringLiteral("AboutBox"));
  QCOMPARE(box.windowTitle(), QStringLiteral("О программе ZTV"));
  QCOMPARE(box.size(), QSize(298, 213));
  QCOMPARE(box.minimumSize(), QSize(298, 213));
  QCOMPARE(box.maximumSize(), QSize(298, 213));
  QVERIFY(!box.isVisible());
  const Qt::WindowFlags flags = box.windowFlags();
  QCOMPARE(box.windowType(), Qt::Dialog);
  QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
}

void AboutBoxTest::controlsSitWhereDesigned_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("parentName");
  QTest::addColumn<QRect>("geometry");
  QTest::newRow("Panel1") << "Panel1"
                          << "AboutBox" << QRect(8, 8, 281, 161);
  QTest::newRow("ProgramIcon") << "ProgramIcon"
                               << "Panel1" << QRect(8, 8, 145, 65);
  QTest::newRow("Comments") << "Comments"
                            << "Panel1" << QRect(8, 120, 212, 26);
  QTest::newRow("OKButton") << "OKButton"
                            << "AboutBox" << QRect(111, 180, 75, 25);
}

void AboutBoxTest::controlsSitWhereDesigned() {
  QFETCH(QString, name);
  QFETCH(QString, parentName);
  QFETCH(QRect, geometry);
  TAboutBox box;
  auto control = box.findChild<QWidget*>(name);
  QVERIFY(control);
  QCOMPARE(control->parentWidget()->objectName(), parentName);
  QCOMPARE(control->geometry(), geometry);
}

void AboutBoxTest::labelsCarryTheirTexts_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QPoint>("position");
  QTest::addColumn<QString>("text");
  QTest::newRow("ProductName") << "ProductName" << QPoint(168, 16) << "Управление ZTV";
  QTest::newRow("Version") << "Version" << QPoint(184, 48) << "Version 1.1";
  QTest::newRow("Comments")
      << "Comments" << QPoint(8, 120)
      << "программа предназначена для обмена данными с прибором ZTV фирмы \"Звенир\"";
}

void AboutBoxTest::labelsCarryTheirTexts() {
  QFETCH(QString, name);
  QFETCH(QPoint, position);
  QFETCH(QString, text);
  TAboutBox box;
  auto label = box.findChild<QLabel*>(name);
  QVERIFY(label);
  QCOMPARE(label->parentWidget()->objectName(), QStringLiteral("Panel1"));
  QCOMPARE(label->pos(), position);
  QCOMPARE(label->text(), text);
  QVERIFY2(label->geometry().right() < 281, "inside the panel");
  QCOMPARE(label->wordWrap(), name == QStringLiteral("Comments"));
  if (label->wordWrap()) {
    QVERIFY2(label->heightForWidth(label->width()) <= label->height(), "no line cut off");
  } else {
    QVERIFY2(label->width() >= label->sizeHint().width(), "nothing cut off");
  }
}

void AboutBoxTest::logoFillsTheProgramIcon() {
  TAboutBox box;
  auto icon = box.findChild<QLabel*>(QStringLiteral("ProgramIcon"));
  QVERIFY(icon);
  const QPixmap logo = icon->pixmap();
  QCOMPARE(logo.size(), QSize(216, 95));
  QVERIFY(icon->hasScaledContents());
}

void AboutBoxTest::okButtonIsTheDefault() {
  TAboutBox box;
  auto ok = box.findChild<QPushButton*>(QStringLiteral("OKButton"));
  QVERIFY(ok);
  QCOMPARE(ok->text(), QStringLiteral("OK"));
  QVERIFY(ok->isDefault());
  // The only button: there is no cancel button for Esc to press.
  QCOMPARE(box.findChildren<QPushButton*>().size(), 1);
}

void AboutBoxTest::closesWithOk_data() {
  QTest::addColumn<int>("key");
  QTest::newRow("Enter") << int(Qt::Key_Return);
  QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
  QTest::newRow("click") << 0;
}

void AboutBoxTest::closesWithOk() {
  QFETCH(int, key);
  TAboutBox box;
  box.show();
  QVERIFY(QTest::qWaitForWindowActive(&box));
  box.setResult(-1);
  if (key) {
    QTest::keyClick(&box, Qt::Key(key));
  } else {
    QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("OKButton")), Qt::LeftButton);
  }
  QVERIFY(!box.isVisible());
  QCOMPARE(box.result(), int(QDialog::Accepted));
}

void AboutBoxTest::escapeLeavesItOpen() {
  TAboutBox box;
  QSignalSpy rejected(&box, &QDialog::rejected);
  QSignalSpy finished(&box, &QDialog::finished);
  box.show();
  QVERIFY(QTest::qWaitForWindowActive(&box));
  QTest::keyClick(&box, Qt::Key_Escape);
  // Also when the key goes to the focused button first.
  QTest::keyClick(box.findChild<QPushButton*>(QStringLiteral("OKButton")), Qt::Key_Escape);
  QTest::qWait(20);
  QVERIFY(box.isVisible());
  QCOMPARE(rejected.count(), 0);
  QCOMPARE(finished.count(), 0);
}

void AboutBoxTest::closeBoxStillCloses() {
  TAboutBox box;
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  QVERIFY(box.close());
  QVERIFY(!box.isVisible());
}

void AboutBoxTest::enterClosesTheModalBox() {
  // As the About action shows it: modally, returning when it closes.
  TAboutBox box;
  QPointer<TAboutBox> guard(&box);
  // Press Enter once the box runs; give up (with a result no button gives)
  // rather than hang if Enter did not close it.
  QTimer::singleShot(50, &box, [guard] {
    if (QTest::qWaitForWindowActive(guard.data())) QTest::keyClick(guard.data(), Qt::Key_Return);
  });
  QTimer::singleShot(5000, &box, [guard] {
    if (guard && guard->isVisible()) guard->done(42);
  });
  QCOMPARE(box.exec(), int(QDialog::Accepted));
}

void AboutBoxTest::firstShowIsCentredOnScreenThenWhereLastClosed() {
  QWidget mainWindow;
  mainWindow.setGeometry(10, 20, 300, 200);
  TAboutBox box(&mainWindow);
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  // The whole window, frame included, sits in the middle of the screen, not
  // over the main window.
  const QRect screen = box.screen()->geometry();
  const QRect placed = box.frameGeometry();
  QVERIFY(qAbs((2 * placed.left() + placed.width()) - (2 * screen.left() + screen.width())) <= 1);
  QVERIFY(qAbs((2 * placed.top() + placed.height()) - (2 * screen.top() + screen.height())) <= 1);

  box.move(23, 47);
  box.accept();
  QVERIFY(!box.isVisible());
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  QCOMPARE(box.pos(), QPoint(23, 47));

  box.move(101, 5);
  box.close();
  QVERIFY(!box.isVisible());
  box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&box));
  QCOMPARE(box.pos(), QPoint(101, 5));
}

ZTV_TEST_MAIN(AboutBoxTest)
#include "AboutBoxTest.moc"
