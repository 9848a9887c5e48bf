#include "UProgressBar.h"

#include <QCoreApplication>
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
  QCoreApplication::processEvents();
}

void TFProgressBar::setVisible(bool visible) {
  if (visible && !isVisible()) {
    move(placed_ ? lastPosition_ : FirstPosition());
    placed_ = true;
  }
  QWidget::setVisible(visible);
}

QPoint TFProgressBar::FirstPosition() {
  QRect area;
  if (owner_) {
    area = owner_->frameGeometry();
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->geometry();
  }
  const QSize own = OuterSize();
  const int x = area.x() + (area.width() - own.width()) / 2;
  const int y = area.y() + (area.height() - own.height()) / 2;
  return QPoint(std::max(x, 0), std::max(y, 0));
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
