/*
 * Keeps a progress count clamped to 0..288, derives the whole percent from it, and paints a
 * black-on-white bar with that percent centred, inverted over the filled part. SetProgress
 * repaints only when the clamped value changes.
 */
#include "Gauge.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace ztv {

TGauge::TGauge(QWidget* parent) : QWidget(parent) {}

void TGauge::SetProgress(int value) {
  const int clamped = std::clamp(value, kMinValue, kMaxValue);
  if (clamped == progress_) return;
  progress_ = clamped;
  update();
}

int TGauge::PercentDone() const {
  // Integer division rounds down: 144 of 288 gives 50, and 287 gives 99 (28700 / 288 = 99.65).
  return 100 * (progress_ - kMinValue) / (kMaxValue - kMinValue);
}

QString TGauge::PercentText() const {
  return QString::asprintf("%d%%", PercentDone());
}

QSize TGauge::sizeHint() const {
  return QSize(561, 52);
}

void TGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);

  // Single black border, then the bar inside it.
  painter.setPen(Qt::black);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  const QRect inner = rect().adjusted(1, 1, -1, -1);
  if (inner.isEmpty()) return;

  // The product is taken in 64 bits before the division; at the hinted size the inner width is
  // 559, and progress 144 fills 559 * 144 / 288 = 279 pixels.
  const int filledWidth = static_cast<int>(static_cast<qint64>(inner.width()) *
                                           (progress_ - kMinValue) / (kMaxValue - kMinValue));
  const QRect filled(inner.left(), inner.top(), filledWidth, inner.height());
  const QRect empty(inner.left() + filledWidth, inner.top(), inner.width() - filledWidth,
                    inner.height());
  painter.fillRect(filled, Qt::black);
  painter.fillRect(empty, Qt::white);

  // The same text twice, each time clipped to one part and in that part's
  // opposite colour, so it reads inverted over the filled part.
  const QString text = PercentText();
  painter.setFont(font());
  // At 0% the filled part is empty and at 100% the empty part is, and that part's pass is then
  // skipped.
  if (!empty.isEmpty()) {
    painter.save();
    painter.setClipRect(empty);
    painter.setPen(Qt::black);
    painter.drawText(inner, Qt::AlignCenter, text);
    painter.restore();
  }
  if (!filled.isEmpty()) {
    painter.save();
    painter.setClipRect(filled);
    painter.setPen(Qt::white);
    painter.drawText(inner, Qt::AlignCenter, text);
    painter.restore();
  }
}

}  // namespace ztv
