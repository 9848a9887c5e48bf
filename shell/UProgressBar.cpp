#include "UProgressBar.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>
#include <algorithm>

namespace ztv {

namespace {

constexpr int kClientWidth = 578;
constexpr int kClientHeight = 68;
// Passes of the event loop for one ProcessMessages(): enough for input read
// in one pass to be handed on in the next, with room to spare.
constexpr int kMaxMessagePasses = 8;

// Dialog border: caption and close box only, fixed size, above all windows.
constexpr Qt::WindowFlags kWindowFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint;

}  // namespace

TFProgressBar::TFProgressBar(QWidget* owner)
    : QWidget(owner, kWindowFlags), owner_(owner), gauge_(new TGauge(this)) {
  setObjectName(QStringLiteral("FProgressBar"));
  setWindowTitle(QStringLiteral("Считывание информации"));
  setWindowModality(Qt::NonModal);
  setAttribute(Qt::WA_QuitOnClose, false);
  QFont windowFont = font();
  windowFont.setPointSize(8);
  setFont(windowFont);
  setFixedSize(kClientWidth, kClientHeight);
  // No focusable control: the keys go to the window itself.
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::WaitCursor);

  gauge_->setObjectName(QStringLiteral("Gauge"));
  gauge_->setGeometry(8, 8, 561, 52);
  gauge_->setCursor(Qt::WaitCursor);
  gauge_->SetProgress(0);
}

void TFProgressBar::Show() {
  operationRunning_ = true;
  cancelRequested_ = false;
  show();
  activateWindow();
}

void TFProgressBar::SetProgress(int value) {
  gauge_->SetProgress(value);
}

void TFProgressBar::Close() {
  operationRunning_ = false;
  hide();
}

void TFProgressBar::ProcessMessages() {
  // What one pass of the event loop reads from the system's queue may reach
  // the widgets only in the pass after it: Qt on Windows turns the key
  // messages a pass reads into events of its own and hands those on at the
  // start of the next pass. With a single pass an Esc pressed during an
  // exchange would reach this window only after the next exchange. So passes
  // follow one another while the last one still found messages; a few at
  // most, which costs milliseconds, and the repaints and timer ticks that
  // keep coming cannot hold the operation here.
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (!dispatcher) return;
  for (int pass = 0; pass < kMaxMessagePasses; ++pass) {
    if (!dispatcher->processEvents(QEventLoop::AllEvents)) break;
  }
}

void TFProgressBar::setVisible(bool visible) {
  if (visible && !isVisible()) {
    move(placed_ ? lastPosition_ : FirstPosition());
    placed_ = true;
  }
  QWidget::setVisible(visible);
}

QPoint TFProgressBar::FirstPosition() {
  // Centred over the main window; a left or top edge that would leave the
  // work area of the main window's screen is put on its edge. (On a desktop
  // with a monitor left of or above the primary one, coordinates below 0 are
  // on that monitor: clamping them to 0 would send the window to another.)
  QRect area;
  const QScreen* screen = nullptr;
  if (owner_) {
    area = owner_->frameGeometry();
    screen = QGuiApplication::screenAt(area.center());
    if (!screen) screen = owner_->screen();
  }
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!owner_ && screen) area = screen->geometry();
  const QSize own = OuterSize();
  int x = area.x() + (area.width() - own.width()) / 2;
  int y = area.y() + (area.height() - own.height()) / 2;
  if (screen) {
    const QRect work = screen->availableGeometry();
    x = std::max(x, work.left());
    y = std::max(y, work.top());
  }
  return QPoint(x, y);
}

QSize TFProgressBar::OuterSize() {
  // The frame is known once the window exists on the window system (where the
  // window system tells it before mapping the window).
  if (!testAttribute(Qt::WA_WState_Created)) create();
  QSize outer = size();
  if (const QWindow* handle = windowHandle()) {
    const QMargins frame = handle->frameMargins();
    outer += QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
  }
  return outer;
}

void TFProgressBar::keyPressEvent(QKeyEvent* event) {
  FormKeyPress(event);
}

void TFProgressBar::FormKeyPress(QKeyEvent* event) {
  const bool escape =
      event->key() == Qt::Key_Escape || event->text() == QString(QChar(char16_t{27}));
  if (!escape) {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
  hide();
  if (operationRunning_) cancelRequested_ = true;
}

void TFProgressBar::hideEvent(QHideEvent* event) {
  lastPosition_ = pos();
  QWidget::hideEvent(event);
}

}  // namespace ztv
