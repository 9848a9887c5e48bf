// The progress window and its gauge: percentage text, painting, the Esc
// cancel request, the close box, key pass-through and placement.

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "Gauge.h"
#include "TestMain.h"
#include "UProgressBar.h"

using ztv::TFProgressBar;
using ztv::TGauge;

namespace {

// A pixel counts as dark when its grey value, from 0 to 255, is below the midpoint 128, so the
// gauge's black fill or text reads dark and its white ground reads light.
bool IsDark(const QImage& image, int x, int y) {
  return qGray(image.pixel(x, y)) < 128;
}

// True when some pixel of `area` is dark (or light, with dark = false).
bool AnyPixel(const QImage& image, const QRect& area, bool dark) {
  // The bounds are inclusive, because QRect's right() and bottom() are the last column and row
  // inside, so QRect(5, 5, 150, 42) covers columns 5 to 154 and rows 5 to 46. The scan returns at
  // the first matching pixel, and an empty area gives false.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (IsDark(image, x, y) == dark) return true;
    }
  }
  return false;
}

// grab() paints the widget into a pixmap at its current size without showing it. The size check in
// gaugeFillsFromTheLeftInProportion expects one image pixel per widget pixel.
QImage Rendered(TGauge& gauge) {
  return gauge.grab().toImage();
}

// The ways reappearsWhereItWasLastHidden hides the window: the operation's Close, the Esc key, or
// the window's own close box.
enum class HideBy { Close, Escape, CloseBox };

}  // namespace

// The enum needs this registration at global scope so that QTest::addColumn<HideBy> and QFETCH can
// keep it in the data table.
Q_DECLARE_METATYPE(HideBy)

class ProgressWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest calls init before each test function and each data row, so every case gets a fresh,
  // hidden owner at 100,100 sized 479 x 242. Tests that need another placement set it themselves.
  void init() {
    owner_ = std::make_unique<QWidget>();
    owner_->setObjectName(QStringLiteral("Owner"));
    owner_->setGeometry(100, 100, 479, 242);
  }
  void cleanup() { owner_.reset(); }

  void gaugeClampsAndShowsFloorPercentage_data();
  void gaugeClampsAndShowsFloorPercentage();
  void gaugeFillsFromTheLeftInProportion_data();
  void gaugeFillsFromTheLeftInProportion();
  void gaugeTextIsInvertedOverTheFilledPart();

  void windowLooksAsDesigned();
  void setProgressMovesTheGauge();

  void escapeHidesAndCancelsOnlyARunningOperation_data();
  void escapeHidesAndCancelsOnlyARunningOperation();
  void nextShowClearsAnEarlierCancel();
  void closeBoxHidesWithoutCancelling();
  void otherKeysChangeNothingAndPassOn_data();
  void otherKeysChangeNothingAndPassOn();
  void mainWindowShortcutsActFromHere_data();
  void mainWindowShortcutsActFromHere();
  void processMessagesHandlesPendingEvents();

  void firstShowIsCentredOverTheOwner_data();
  void firstShowIsCentredOverTheOwner();
  void reappearsWhereItWasLastHidden_data();
  void reappearsWhereItWasLastHidden();

 private:
  std::unique_ptr<QWidget> owner_;
};

// The text is the percentage rounded down, after clamping to 0..288: 3 records give 300/288 =
// 1.04, so 1%; 280 gives 97.2, so 97%; 287 gives 99.65, which stays 99% and never rounds up to
// 100%.
void ProgressWindowTest::gaugeClampsAndShowsFloorPercentage_data() {
  QTest::addColumn<int>("value");
  QTest::addColumn<int>("progress");
  QTest::addColumn<QString>("text");
  QTest::newRow("start") << 0 << 0 << "0%";
  QTest::newRow("one record is still 0%") << 1 << 1 << "0%";
  QTest::newRow("three records pass 1%") << 3 << 3 << "1%";
  QTest::newRow("half") << 144 << 144 << "50%";
  QTest::newRow("bank list leaves 280") << 280 << 280 << "97%";
  QTest::newRow("one short of full rounds down") << 287 << 287 << "99%";
  QTest::newRow("full bank") << 288 << 288 << "100%";
  QTest::newRow("below range clamps") << -5 << 0 << "0%";
  QTest::newRow("above range clamps") << 300 << 288 << "100%";
}

void ProgressWindowTest::gaugeClampsAndShowsFloorPercentage() {
  QFETCH(int, value);
  QFETCH(int, progress);
  QFETCH(QString, text);
  TGauge gauge;
  // Starting from 150 means a clamp to 0, or a call that changes nothing, cannot pass just because
  // a new gauge already shows 0.
  gauge.SetProgress(150);  // start away from every expected value
  gauge.SetProgress(value);
  QCOMPARE(gauge.Progress(), progress);
  QCOMPARE(gauge.PercentText(), text);
}

// Filled columns are value * 559 / 288 rounded down: 72 gives 139.75, so 139; 144 gives 279.5, so
// 279. Filling starts at x = 1, so the last filled column is x = filledColumns.
void ProgressWindowTest::gaugeFillsFromTheLeftInProportion_data() {
  // The bar inside its one-pixel border is 559 pixels wide.
  QTest::addColumn<int>("value");
  QTest::addColumn<int>("filledColumns");
  QTest::newRow("empty") << 0 << 0;
  QTest::newRow("quarter") << 72 << 139;
  QTest::newRow("half") << 144 << 279;
  QTest::newRow("full") << 288 << 559;
  QTest::newRow("below range") << -5 << 0;
  QTest::newRow("above range") << 300 << 559;
}

void ProgressWindowTest::gaugeFillsFromTheLeftInProportion() {
  QFETCH(int, value);
  QFETCH(int, filledColumns);
  TGauge gauge;
  // 561 x 52 is the gauge's size in the progress window, leaving columns 1 to 559 inside the
  // border columns 0 and 560.
  gauge.resize(561, 52);
  gauge.SetProgress(value);
  const QImage image = Rendered(gauge);
  QCOMPARE(image.size(), QSize(561, 52));

  // Border.
  QVERIFY(IsDark(image, 0, 0));
  // The opposite corner and the middles of the top and left edges, checked together with the
  // corner above, show a border on every side.
  QVERIFY(IsDark(image, 560, 51));
  QVERIFY(IsDark(image, 280, 0));
  QVERIFY(IsDark(image, 0, 25));

  // Rows 2 and 49 are clear of the centred text.
  for (int y : {2, 49}) {
    // An empty bar has no filled column to check and a full one has no empty column, so each pair
    // of checks runs only where such a column exists.
    if (filledColumns > 0) {
      QVERIFY2(IsDark(image, 1, y), "the fill starts at the left");
      QVERIFY2(IsDark(image, filledColumns, y), "last filled column");
    }
    if (filledColumns < 559) {
      QVERIFY2(!IsDark(image, filledColumns + 1, y), "first empty column");
      QVERIFY2(!IsDark(image, 559, y), "the right end is white");
    }
  }
}

void ProgressWindowTest::gaugeTextIsInvertedOverTheFilledPart() {
  // At 50% the fill ends at column 279, right through the centred "50%".
  TGauge gauge;
  gauge.resize(561, 52);
  gauge.SetProgress(144);
  const QImage half = Rendered(gauge);
  // The band spans x 200 to 359 and y 5 to 46 around the centred text. It is split at the fill's
  // end: the filled part is x 200 to 279, and the empty part is x 281 to 359. Column 280, the
  // first empty one, is left out of both.
  const QRect textBand(200, 5, 160, 42);
  const QRect filledPartOfBand(textBand.left(), textBand.top(), 280 - textBand.left(),
                               textBand.height());
  const QRect emptyPartOfBand(281, textBand.top(), textBand.right() - 280, textBand.height());
  QVERIFY2(AnyPixel(half, filledPartOfBand, false), "white text over black");
  QVERIFY2(AnyPixel(half, emptyPartOfBand, true), "black text over white");
  // Far from the text the two parts are plain.
  QVERIFY(!AnyPixel(half, QRect(5, 5, 150, 42), false));
  QVERIFY(!AnyPixel(half, QRect(400, 5, 150, 42), true));

  // Empty and full bars: the text shows in the opposite colour to the bar.
  gauge.SetProgress(0);
  // At 0 the band must hold dark text on white, and at 288 light text on black.
  QVERIFY(AnyPixel(Rendered(gauge), textBand, true));
  gauge.SetProgress(288);
  QVERIFY(AnyPixel(Rendered(gauge), textBand, false));
}

// Equal minimum and maximum sizes fix the window at 578 x 68. The gauge at 8,8 with 561 x 52
// leaves 8 pixels at the left, top and bottom and 9 at the right.
void ProgressWindowTest::windowLooksAsDesigned() {
  TFProgressBar window(owner_.get());
  QCOMPARE(window.objectName(), QStringLiteral("FProgressBar"));
  QCOMPARE(window.windowTitle(), QStringLiteral("Считывание информации"));
  QVERIFY(!window.isVisible());
  QCOMPARE(window.size(), QSize(578, 68));
  QCOMPARE(window.minimumSize(), QSize(578, 68));
  QCOMPARE(window.maximumSize(), QSize(578, 68));
  QVERIFY(window.isWindow());
  QVERIFY(!window.isModal());

  const Qt::WindowFlags flags = window.windowFlags();
  QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
  QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
  QVERIFY(flags.testFlag(Qt::WindowTitleHint));
  QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
  QCOMPARE(window.windowType(), Qt::Dialog);
  QCOMPARE(window.cursor().shape(), Qt::WaitCursor);

  // The gauge is found by object name and must be the very pointer the Gauge() accessor returns.
  auto gauge = window.findChild<TGauge*>(QStringLiteral("Gauge"));
  QVERIFY(gauge);
  QCOMPARE(gauge, window.Gauge());
  QCOMPARE(gauge->parentWidget(), &window);
  QCOMPARE(gauge->geometry(), QRect(8, 8, 561, 52));
  QCOMPARE(gauge->MinValue(), 0);
  QCOMPARE(gauge->MaxValue(), 288);
  QCOMPARE(gauge->Progress(), 0);
  QCOMPARE(gauge->cursor().shape(), Qt::WaitCursor);

  // Before any IProgress::Show there is no operation, so there can be no cancel.
  QVERIFY(!window.OperationRunning());
  QVERIFY(!window.CancelRequested());
}

// Progress set through the IProgress interface reaches the window's gauge, with the same clamping:
// 400 becomes 288.
void ProgressWindowTest::setProgressMovesTheGauge() {
  TFProgressBar window(owner_.get());
  ztv::IProgress& progress = window;
  progress.SetProgress(280);
  QCOMPARE(window.Gauge()->Progress(), 280);
  QCOMPARE(window.Gauge()->PercentText(), QStringLiteral("97%"));
  progress.SetProgress(400);
  QCOMPARE(window.Gauge()->Progress(), 288);
}

// Only an Esc between IProgress Show and Close counts as a cancel. A window made visible with
// plain show() has no operation running.
void ProgressWindowTest::escapeHidesAndCancelsOnlyARunningOperation_data() {
  QTest::addColumn<bool>("startOperation");
  QTest::addColumn<bool>("endOperation");
  QTest::addColumn<bool>("cancelled");
  QTest::newRow("operation running") << true << false << true;
  QTest::newRow("operation ended, window shown again") << true << true << false;
  QTest::newRow("shown without an operation") << false << false << false;
}

void ProgressWindowTest::escapeHidesAndCancelsOnlyARunningOperation() {
  QFETCH(bool, startOperation);
  QFETCH(bool, endOperation);
  QFETCH(bool, cancelled);
  owner_->show();
  TFProgressBar window(owner_.get());
  ztv::IProgress& progress = window;
  // IProgress Show starts an operation and Close ends it. The plain show() that follows makes the
  // window visible in every row so the Esc has somewhere to go.
  if (startOperation) progress.Show();
  if (endOperation) progress.Close();
  window.show();
  // The key click is sent only once the window is mapped.
  QVERIFY(QTest::qWaitForWindowExposed(&window));

  QTest::keyClick(&window, Qt::Key_Escape);
  QVERIFY(!window.isVisible());
  QCOMPARE(progress.CancelRequested(), cancelled);
  // Esc hides the window but leaves OperationRunning as it was; only Close ends an operation.
  QCOMPARE(window.OperationRunning(), startOperation && !endOperation);
}

void ProgressWindowTest::nextShowClearsAnEarlierCancel() {
  owner_->show();
  TFProgressBar window(owner_.get());
  ztv::IProgress& progress = window;
  progress.Show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QTest::keyClick(&window, Qt::Key_Escape);
  QVERIFY(progress.CancelRequested());
  progress.Close();

  // A second operation begins as the caller would start one, and its Show must drop the cancel
  // that the earlier Esc set.
  progress.SetProgress(0);
  progress.Show();
  QVERIFY(window.isVisible());
  QVERIFY(!progress.CancelRequested());
  QVERIFY(window.OperationRunning());
  progress.Close();
  QVERIFY(!window.isVisible());
  QVERIFY(!progress.CancelRequested());
}

void ProgressWindowTest::closeBoxHidesWithoutCancelling() {
  owner_->show();
  TFProgressBar window(owner_.get());
  ztv::IProgress& progress = window;
  progress.Show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  // close() acts like the close box. Its true result means the close was accepted and the window
  // hidden, not refused.
  QVERIFY(window.close());
  QVERIFY(!window.isVisible());
  QVERIFY(!progress.CancelRequested());
  // The operation goes on with the hidden gauge.
  QVERIFY(window.OperationRunning());
  progress.SetProgress(200);
  QCOMPARE(window.Gauge()->Progress(), 200);
  // The window still exists for the next operation.
  progress.Close();
  progress.Show();
  QVERIFY(window.isVisible());
}

// The text is the character the key would type. Ctrl+T gives the control code 0x14, since T is the
// 20th letter, and F4 types nothing.
void ProgressWindowTest::otherKeysChangeNothingAndPassOn_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<QString>("text");
  QTest::newRow("letter") << int(Qt::Key_Q) << int(Qt::NoModifier) << "q";
  QTest::newRow("space") << int(Qt::Key_Space) << int(Qt::NoModifier) << " ";
  QTest::newRow("enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << "\r";
  QTest::newRow("F4") << int(Qt::Key_F4) << int(Qt::NoModifier) << "";
  QTest::newRow("Ctrl+T") << int(Qt::Key_T) << int(Qt::ControlModifier) << "\x14";
}

void ProgressWindowTest::otherKeysChangeNothingAndPassOn() {
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(QString, text);
  owner_->show();
  TFProgressBar window(owner_.get());
  ztv::IProgress& progress = window;
  progress.Show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));

  // sendEvent bypasses shortcut matching and delivers straight to the window. An event still
  // unaccepted afterwards shows that the window left the key to its parents.
  QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
  QApplication::sendEvent(&window, &press);
  QVERIFY2(!press.isAccepted(), "the key is left for others to handle");
  QVERIFY(window.isVisible());
  QVERIFY(!progress.CancelRequested());
  QVERIFY(window.OperationRunning());
}

void ProgressWindowTest::mainWindowShortcutsActFromHere_data() {
  QTest::addColumn<int>("key");
  QTest::newRow("Ctrl+T") << int(Qt::Key_T);
  QTest::newRow("Ctrl+A") << int(Qt::Key_A);
  QTest::newRow("Ctrl+R") << int(Qt::Key_R);
  QTest::newRow("Ctrl+X") << int(Qt::Key_X);
}

// An application-wide shortcut on the owner fires from any active window of the program.
// qWaitForWindowActive matters because shortcuts are matched for the active window.
void ProgressWindowTest::mainWindowShortcutsActFromHere() {
  QFETCH(int, key);
  auto action = new QAction(owner_.get());
  action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(key)));
  action->setShortcutContext(Qt::ApplicationShortcut);
  owner_->addAction(action);
  QSignalSpy triggered(action, &QAction::triggered);
  owner_->show();
  QVERIFY(QTest::qWaitForWindowExposed(owner_.get()));

  TFProgressBar window(owner_.get());
  ztv::IProgress& progress = window;
  progress.Show();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(&window, Qt::Key(key), Qt::ControlModifier);
  QCOMPARE(triggered.count(), 1);
  QVERIFY(window.isVisible());
  QVERIFY(!progress.CancelRequested());
}

void ProgressWindowTest::processMessagesHandlesPendingEvents() {
  // An Esc that arrived during an exchange waits in the queue until the
  // operation lets messages be handled.
  owner_->show();
  TFProgressBar window(owner_.get());
  ztv::IProgress& progress = window;
  progress.Show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  bool ticked = false;
  // A zero-delay timer and a posted key both wait in the event queue. After ProcessMessages,
  // ticked shows the timer ran and CancelRequested shows the posted Esc was handled.
  QTimer::singleShot(0, &window, [&ticked] { ticked = true; });
  QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape,
                                                     Qt::NoModifier, QString(QChar(char16_t{27}))));
  // postEvent only queues, so nothing has reached the window yet.
  QVERIFY(!progress.CancelRequested());
  progress.ProcessMessages();
  QVERIFY(ticked);
  QVERIFY(progress.CancelRequested());
  QVERIFY(!window.isVisible());
}

// Centring uses frame rectangles, and negative results clamp to 0. For example, an owner at x 10
// that is 300 wide has its centre near 160; half of about 582 is 291, which would put the left
// edge near -131, so it becomes 0.
void ProgressWindowTest::firstShowIsCentredOverTheOwner_data() {
  // The window with its frame is about 582 x 72 here.
  QTest::addColumn<QRect>("ownerGeometry");
  QTest::addColumn<bool>("leftClamped");
  QTest::addColumn<bool>("topClamped");
  QTest::newRow("room on every side") << QRect(300, 200, 800, 600) << false << false;
  QTest::newRow("left would be negative") << QRect(10, 300, 300, 200) << true << false;
  QTest::newRow("top would be negative") << QRect(400, 5, 700, 40) << false << true;
  QTest::newRow("both would be negative") << QRect(0, 0, 200, 30) << true << true;
}

void ProgressWindowTest::firstShowIsCentredOverTheOwner() {
  QFETCH(QRect, ownerGeometry);
  QFETCH(bool, leftClamped);
  QFETCH(bool, topClamped);
  owner_->setGeometry(ownerGeometry);
  owner_->show();
  QVERIFY(QTest::qWaitForWindowExposed(owner_.get()));
  const QRect owner = owner_->frameGeometry();

  TFProgressBar window(owner_.get());
  ztv::IProgress& progress = window;
  progress.Show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const QRect placed = window.frameGeometry();
  // For a top-level window, pos() is the frame's top-left corner, so the frame rectangle is the
  // one to compare with the owner.
  QCOMPARE(placed.topLeft(), window.pos());

  // Centred: the doubled centres differ by at most the rounding of one halving.
  if (leftClamped) {
    QCOMPARE(placed.left(), 0);
  } else {
    QVERIFY(placed.left() > 0);
    // Doubling avoids halving: an owner frame at 300 that is 800 wide gives 1400, and a 582-wide
    // window at 409 gives 818 + 582 = 1400. An odd difference in widths leaves 1 either way.
    QVERIFY(qAbs((2 * placed.left() + placed.width()) - (2 * owner.left() + owner.width())) <= 1);
  }
  if (topClamped) {
    QCOMPARE(placed.top(), 0);
  } else {
    QVERIFY(placed.top() > 0);
    QVERIFY(qAbs((2 * placed.top() + placed.height()) - (2 * owner.top() + owner.height())) <= 1);
  }
}

// Each way of hiding must keep the position the window had when hidden, whether it was dragged or
// left where centring put it.
void ProgressWindowTest::reappearsWhereItWasLastHidden_data() {
  QTest::addColumn<bool>("dragged");
  QTest::addColumn<HideBy>("hideBy");
  QTest::newRow("dragged, operation ends") << true << HideBy::Close;
  QTest::newRow("dragged, Esc") << true << HideBy::Escape;
  QTest::newRow("dragged, close box") << true << HideBy::CloseBox;
  QTest::newRow("left in place") << false << HideBy::Close;
}

void ProgressWindowTest::reappearsWhereItWasLastHidden() {
  QFETCH(bool, dragged);
  QFETCH(HideBy, hideBy);
  owner_->setGeometry(300, 200, 800, 600);
  owner_->show();
  QVERIFY(QTest::qWaitForWindowExposed(owner_.get()));
  TFProgressBar window(owner_.get());
  ztv::IProgress& progress = window;
  progress.Show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  // The owner is 800 x 600 and the window narrower, so a centred window starts inside the owner,
  // right of and below its corner.
  const QPoint centred = window.pos();
  QVERIFY(centred.x() > 300 && centred.y() > 200);

  // 37,512 is an arbitrary point away from the centred position.
  const QPoint where = dragged ? QPoint(37, 512) : centred;
  if (dragged) window.move(where);
  switch (hideBy) {
    case HideBy::Close:
      progress.Close();
      break;
    case HideBy::Escape:
      QTest::keyClick(&window, Qt::Key_Escape);
      // Esc and the close box only hide the window; Close then ends the operation. The position
      // kept is the one it had when it was hidden.
      progress.Close();
      break;
    case HideBy::CloseBox:
      window.close();
      progress.Close();
      break;
  }
  QVERIFY(!window.isVisible());

  // The main window moving meanwhile does not bring the centring back.
  owner_->move(20, 30);
  progress.Show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QCOMPARE(window.pos(), where);
}

ZTV_TEST_MAIN(ProgressWindowTest)
#include "ProgressWindowTest.moc"
