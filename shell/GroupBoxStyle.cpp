#include "GroupBoxStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionGroupBox>

namespace ztv {

namespace {
// The caption's distance from the frame's left edge, and its padding.
constexpr int kCaptionLeft = 6;
constexpr int kCaptionPadding = 2;
}  // namespace

GroupBoxStyle::GroupBoxStyle() : QProxyStyle(QApplication::style()->name()) {}

QRect GroupBoxStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                    SubControl sub, const QWidget* widget) const {
  const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
  if (control != CC_GroupBox || !box) {
    return QProxyStyle::subControlRect(control, option, sub, widget);
  }
  const QFontMetrics metrics = box->fontMetrics;
  const int captionHeight = metrics.height();
  const QRect all = box->rect;
  // The frame's top line runs through the middle of the caption.
  const QRect frame = all.adjusted(0, captionHeight / 2, 0, 0);
  switch (sub) {
    case SC_GroupBoxFrame:
      return frame;
    case SC_GroupBoxLabel: {
      const int width = metrics.horizontalAdvance(box->text) + 2 * kCaptionPadding;
      return {all.left() + kCaptionLeft, all.top(), width, captionHeight};
    }
    case SC_GroupBoxContents:
      return frame.adjusted(1, captionHeight - captionHeight / 2, -1, -1);
    default:
      return QProxyStyle::subControlRect(control, option, sub, widget);
  }
}

void GroupBoxStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                       QPainter* painter, const QWidget* widget) const {
  const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
  if (control != CC_GroupBox || !box) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  const QRect label = subControlRect(control, option, SC_GroupBoxLabel, widget);
  painter->save();
  // The frame, with a gap where the caption sits on it.
  QRegion around(box->rect);
  if (!box->text.isEmpty()) around -= label;
  painter->setClipRegion(around);
  // A plain line: the styles' own group box frames place themselves below
  // their caption.
  const QRect frame = subControlRect(control, option, SC_GroupBoxFrame, widget);
  painter->setPen(box->palette.color(QPalette::Mid));
  painter->setBrush(Qt::NoBrush);
  painter->drawRoundedRect(frame.adjusted(0, 0, -1, -1), 2, 2);
  painter->restore();
  if (!box->text.isEmpty()) {
    proxy()->drawItemText(painter, label.adjusted(kCaptionPadding, 0, -kCaptionPadding, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, box->palette,
                          box->state & State_Enabled, box->text, QPalette::WindowText);
  }
}

}  // namespace ztv
