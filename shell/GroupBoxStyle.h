#pragma once
// Group boxes drawn as the window's layout expects them: the caption on the
// frame's top line, the contents right below it, as Windows draws them.
// Other styles (Fusion) draw the caption above the frame, and at the fixed
// places of the main window's controls the frame would run through their
// first row. Set on each group box alone (a widget's style does not pass to
// its children); everything else is the application's style.

#include <QProxyStyle>

namespace ztv {

class GroupBoxStyle final : public QProxyStyle {
 public:
  GroupBoxStyle();
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                       SubControl sub, const QWidget* widget) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override;
};

}  // namespace ztv
