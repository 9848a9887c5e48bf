#include "Pictures.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QScreen>
#include <QtMath>
#include <algorithm>

namespace ztv {

namespace {

// A transparent picture of `width` x `height` logical pixels, drawn at the
// device pixel ratio: a painter on it works in logical pixels.
QPixmap TransparentPixmap(int width, int height, qreal devicePixelRatio) {
  QPixmap pixmap(qCeil(width * devicePixelRatio), qCeil(height * devicePixelRatio));
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// A point on a circle; angles in degrees, counter-clockwise from 3 o'clock.
QPointF OnCircle(const QPointF& centre, qreal radius, qreal degrees) {
  const qreal a = qDegreesToRadians(degrees);
  return centre + QPointF(radius * qCos(a), -radius * qSin(a));
}

// The dark blue plate with a light edge that the logo and the icon sit on.
void DrawPlate(QPainter& painter, const QSizeF& size, qreal cornerRadius) {
  QLinearGradient plate(0, 0, 0, size.height());
  plate.setColorAt(0.0, QColor(0x2B, 0x52, 0x80));
  plate.setColorAt(1.0, QColor(0x12, 0x27, 0x46));
  painter.setPen(QPen(QColor(0x9C, 0xB8, 0xD8), 1.5));
  painter.setBrush(plate);
  painter.drawRoundedRect(QRectF(0.75, 0.75, size.width() - 1.5, size.height() - 1.5), cornerRadius,
                          cornerRadius);
}

void DrawDial(QPainter& painter, const QPointF& centre, qreal radius) {
  // Rim and face.
  QRadialGradient face(centre, radius);
  face.setColorAt(0.0, QColor(0xFF, 0xFE, 0xF8));
  face.setColorAt(1.0, QColor(0xE4, 0xE0, 0xD0));
  painter.setPen(QPen(QColor(0x0B, 0x18, 0x2C), 3));
  painter.setBrush(face);
  painter.drawEllipse(centre, radius, radius);

  // Scale: 270 degrees from lower left to lower right, the last part in red.
  constexpr qreal kStart = 225.0;
  constexpr qreal kSweep = -270.0;
  const qreal scale = radius - 6;
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(0xC6, 0x28, 0x28), 3, Qt::SolidLine, Qt::FlatCap));
  const QRectF arcBox(centre.x() - scale + 2, centre.y() - scale + 2, 2 * (scale - 2),
                      2 * (scale - 2));
  painter.drawArc(arcBox, qRound((kStart + kSweep * 0.8) * 16), qRound(kSweep * 0.2 * 16));
  for (int i = 0; i <= 20; ++i) {
    const bool major = i % 5 == 0;
    const qreal angle = kStart + kSweep * i / 20.0;
    painter.setPen(QPen(QColor(0x1A, 0x1A, 0x1A), major ? 2.0 : 1.0));
    painter.drawLine(OnCircle(centre, scale, angle),
                     OnCircle(centre, scale - (major ? 7 : 4), angle));
  }

  // Needle at about two thirds of the scale, and its hub.
  const qreal needleAngle = kStart + kSweep * 0.66;
  painter.setPen(QPen(QColor(0xB0, 0x10, 0x10), 2.5, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(OnCircle(centre, 6, needleAngle + 180),
                   OnCircle(centre, scale - 4, needleAngle));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x1A, 0x1A, 0x1A));
  painter.drawEllipse(centre, 3.5, 3.5);
}

}  // namespace

QPixmap ZtvLogo(qreal devicePixelRatio) {
  QPixmap logo = TransparentPixmap(216, 95, devicePixelRatio);
  QPainter painter(&logo);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);

  DrawPlate(painter, QSizeF(216, 95), 9);
  DrawDial(painter, QPointF(48, 47.5), 38);

  // The name.
  QFont name(QStringLiteral("DejaVu Sans"));
  name.setStyleHint(QFont::SansSerif);
  name.setPixelSize(44);
  name.setBold(true);
  painter.setFont(name);
  painter.setPen(QColor(0xF4, 0xF7, 0xFB));
  painter.drawText(QRectF(94, 6, 116, 58), Qt::AlignCenter, QStringLiteral("ZTV"));

  // A measured trace under it.
  QPainterPath trace;
  trace.moveTo(100, 76);
  for (int x = 100; x <= 204; ++x) {
    const qreal t = (x - 100) / 104.0;
    trace.lineTo(x, 76 - 9 * qSin(t * 3 * 2 * M_PI) * (0.35 + 0.65 * t));
  }
  painter.setPen(QPen(QColor(0x7F, 0xE0, 0xF0), 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(trace);
  return logo;
}

QImage ZtvIconImage(int size) {
  QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
  icon.fill(Qt::transparent);
  QPainter painter(&icon);
  painter.setRenderHint(QPainter::Antialiasing);
  // Drawn on a 96-unit square, as the logo's dial is drawn.
  painter.scale(size / 96.0, size / 96.0);
  DrawPlate(painter, QSizeF(96, 96), 14);
  DrawDial(painter, QPointF(48, 48), 40);
  painter.end();
  return icon;
}

QIcon ZtvIcon() {
  QIcon icon;
  for (int size : kIconSizes) icon.addPixmap(QPixmap::fromImage(ZtvIconImage(size)));
  return icon;
}

QPixmap StopwatchPicture(qreal devicePixelRatio) {
  QPixmap picture = TransparentPixmap(16, 16, devicePixelRatio);
  QPainter painter(&picture);
  const QColor outline(0x10, 0x10, 0x10);

  // Crown and the button at its side.
  painter.fillRect(QRect(6, 0, 4, 1), outline);
  painter.fillRect(QRect(7, 1, 2, 2), outline);
  painter.fillRect(QRect(12, 3, 2, 2), outline);

  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(outline, 1.2));
  painter.setBrush(Qt::white);
  painter.drawEllipse(QPointF(8, 9.5), 6, 6);
  painter.setRenderHint(QPainter::Antialiasing, false);

  // Quarter marks, hand and hub.
  painter.setPen(outline);
  painter.drawPoint(8, 5);
  painter.drawPoint(12, 9);
  painter.drawPoint(8, 14);
  painter.drawPoint(4, 9);
  painter.setPen(QColor(0xC0, 0x10, 0x10));
  painter.drawLine(8, 9, 8, 6);
  painter.drawLine(8, 9, 10, 11);
  painter.setPen(outline);
  painter.drawPoint(8, 9);
  return picture;
}

QPixmap ArrowIntoSheetPicture(qreal devicePixelRatio) {
  QPixmap picture = TransparentPixmap(16, 16, devicePixelRatio);
  QPainter painter(&picture);
  const QColor outline(0x10, 0x10, 0x10);

  // The sheet with a folded corner and a few lines of text.
  const QPolygon sheet({QPoint(6, 1), QPoint(11, 1), QPoint(14, 4), QPoint(14, 14), QPoint(6, 14)});
  painter.setPen(outline);
  painter.setBrush(Qt::white);
  painter.drawPolygon(sheet);
  painter.drawLine(11, 1, 11, 4);
  painter.drawLine(11, 4, 14, 4);
  painter.setPen(QColor(0x80, 0x80, 0x80));
  for (int y = 6; y <= 12; y += 2) painter.drawLine(10, y, 12, y);

  // The arrow entering it from the left.
  const QColor arrow(0x10, 0x60, 0x20);
  painter.fillRect(QRect(1, 7, 6, 3), arrow);
  painter.setPen(arrow);
  painter.setBrush(arrow);
  painter.drawPolygon(QPolygon({QPoint(7, 4), QPoint(10, 8), QPoint(7, 12)}));
  return picture;
}

QPixmap GreyedPicture(const QPixmap& picture) {
  const QImage source = picture.toImage().convertToFormat(QImage::Format_ARGB32);
  QImage greyed(source.size(), QImage::Format_ARGB32);
  greyed.fill(Qt::transparent);
  const QRgb shadow = qRgb(0xFF, 0xFF, 0xFF);
  const QRgb grey = qRgb(0x80, 0x80, 0x80);
  // One logical pixel down and to the right.
  const int step = std::max(1, qRound(picture.devicePixelRatio()));
  auto dark = [&source](int x, int y) {
    const QRgb pixel = source.pixel(x, y);
    return qAlpha(pixel) >= 128 && qGray(pixel) < 192;
  };
  for (int y = 0; y < source.height(); ++y) {
    for (int x = 0; x < source.width(); ++x) {
      if (dark(x, y) && x + step < source.width() && y + step < source.height()) {
        greyed.setPixel(x + step, y + step, shadow);
      }
    }
  }
  for (int y = 0; y < source.height(); ++y) {
    for (int x = 0; x < source.width(); ++x) {
      if (dark(x, y)) greyed.setPixel(x, y, grey);
    }
  }
  QPixmap result = QPixmap::fromImage(greyed);
  result.setDevicePixelRatio(picture.devicePixelRatio());
  return result;
}

namespace {

// The picture drawn at 1x and 2x and at each screen's own ratio, so a button
// on any screen gets one drawn for it rather than a blurred enlargement.
QIcon IconWithGreyedForm(QPixmap (*draw)(qreal)) {
  QList<qreal> ratios{1, 2};
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (!ratios.contains(screen->devicePixelRatio())) ratios << screen->devicePixelRatio();
  }
  QIcon icon;
  for (qreal ratio : ratios) {
    const QPixmap picture = draw(ratio);
    icon.addPixmap(picture, QIcon::Normal);
    icon.addPixmap(GreyedPicture(picture), QIcon::Disabled);
  }
  return icon;
}

}  // namespace

QIcon StopwatchIcon() {
  return IconWithGreyedForm(StopwatchPicture);
}

QIcon ArrowIntoSheetIcon() {
  return IconWithGreyedForm(ArrowIntoSheetPicture);
}

}  // namespace ztv
