// The windows on a desktop of three monitors: the primary one at 0,0, one
// left of it and one above it (negative coordinates), made by the offscreen
// platform from a screen layout of this test's own. The progress window stays
// on the main window's screen; a restored main window stays where it was on
// a monitor at negative coordinates, and comes back onto a screen from a
// monitor that is gone.

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "FaceFixture.h"
#include "ModalBoxes.h"
#include "QtSettingsKey.h"
#include "UProgressBar.h"

using ztv::TFProgressBar;
using ztv::test::FaceFixture;

namespace {

const QRect kPrimary(0, 0, 1280, 1024);
const QRect kLeft(-1024, 0, 1024, 768);
const QRect kAbove(0, -768, 1024, 768);

QByteArray ScreenLayout() {
  QByteArray screens;
  // The platform makes the screen whose name sorts first the primary one.
  const std::pair<const char*, QRect> layout[] = {
      {"1-primary", kPrimary}, {"2-left", kLeft}, {"3-above", kAbove}};
  for (const auto& [name, r] : layout) {
    if (!screens.isEmpty()) screens += ",";
    screens += QStringLiteral(
                   "{\"name\":\"%1\",\"x\":%2,\"y\":%3,\"width\":%4,\"height\":%5,"
                   "\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}")
                   .arg(QLatin1String(name))
                   .arg(r.x())
                   .arg(r.y())
                   .arg(r.width())
                   .arg(r.height())
                   .toUtf8();
  }
  return "{\"screens\":[" + screens + "]}";
}

}  // namespace

class MultiScreenTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (QGuiApplication::screens().size() != 3) QSKIP("the offscreen platform took no layout");
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), kPrimary);
  }

  // An edge that centring would put off the main window's screen sits on that
  // screen's edge; the other axis stays centred.
  void progressWindowStaysOnTheMainWindowsScreen_data() {
    QTest::addColumn<QRect>("owner");
    QTest::addColumn<bool>("leftOnEdge");
    QTest::addColumn<bool>("topOnEdge");
    QTest::newRow("left monitor, near its left edge")
        << QRect(-1020, 300, 300, 200) << true << false;
    QTest::newRow("monitor above, near its top edge") << QRect(400, -765, 700, 40) << false << true;
    QTest::newRow("primary, near its top left corner") << QRect(2, 3, 200, 30) << true << true;
  }
  void progressWindowStaysOnTheMainWindowsScreen() {
    QFETCH(QRect, owner);
    QFETCH(bool, leftOnEdge);
    QFETCH(bool, topOnEdge);
    QWidget main;
    main.setGeometry(owner);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    const QRect ownerFrame = main.frameGeometry();
    const QScreen* screen = QGuiApplication::screenAt(ownerFrame.center());
    QVERIFY(screen);
    TFProgressBar window(&main);
    ztv::IProgress& progress = window;
    progress.Show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect placed = window.frameGeometry();
    // The offscreen platform shifts a window shown on a screen other than the
    // primary by its frame's border (2 px): allow for that, no more.
    const int border = (placed.width() - window.width()) / 2;
    const QRect work = screen->availableGeometry();
    if (leftOnEdge) {
      QVERIFY2(placed.left() >= work.left() && placed.left() <= work.left() + border,
               qPrintable(QString::number(placed.left())));
    } else {
      QVERIFY(qAbs((2 * placed.left() + placed.width()) -
                   (2 * ownerFrame.left() + ownerFrame.width())) <= 1);
    }
    if (topOnEdge) {
      QVERIFY2(placed.top() >= work.top() && placed.top() <= work.top() + border,
               qPrintable(QString::number(placed.top())));
    } else {
      QVERIFY(qAbs((2 * placed.top() + placed.height()) -
                   (2 * ownerFrame.top() + ownerFrame.height())) <= 1);
    }
    QCOMPARE(QGuiApplication::screenAt(placed.topLeft()), screen);
    progress.Close();
  }

  void restoredMainWindowStaysOnItsMonitorOrComesBack_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QPoint>("placed");
    QTest::newRow("on the left monitor") << "-900,200,-421,481" << QPoint(-900, 200);
    QTest::newRow("on the monitor above") << "100,-600,581,-319" << QPoint(100, -600);
    QTest::newRow("on a monitor that is gone, far left")
        << "-3000,200,-2519,481" << QPoint(kLeft.left(), 200);
  }
  void restoredMainWindowStaysOnItsMonitorOrComesBack() {
    QFETCH(QString, stored);
    QFETCH(QPoint, placed);
    FaceFixture fx(QStringLiteral("MultiScreenTest-") + QTest::currentDataTag());
    {
      ztv::QtSettingsKey key(fx.SettingsName());
      key.Write("NormPos", stored.toStdString());
      key.Write("NormPos(1280x1024)", stored.toStdString());
    }
    ztv::test::ModalBoxes boxes;
    QVERIFY(fx.StartAndShow());
    QCOMPARE(fx.Face().frameGeometry().topLeft(), placed);
    QCOMPARE(boxes.Texts(), QStringList{});
  }
};

int main(int argc, char* argv[]) {
  QTemporaryDir dir;
  const QString layout = dir.filePath("screens.json");
  QFile file(layout);
  if (!file.open(QIODevice::WriteOnly) || file.write(ScreenLayout()) < 0) return 2;
  file.close();
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + layout.toLocal8Bit());
  QApplication app(argc, argv);
  MultiScreenTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "MultiScreenTest.moc"
