#include "Startup.h"

#include <QApplication>
#include <QFont>

#include "platform/DialogFont.h"

namespace ztv {

ApplicationWindows::ApplicationWindows(TFaceOptions options)
    : Face(std::move(options)), AboutBox(&Face), FProgressBar(&Face) {
  Face.SetWindows(&AboutBox, &FProgressBar);
}

void UseSystemDialogFont() {
  const std::string family = SystemDialogFontFamily();
  if (family.empty()) return;
  QFont font(QString::fromStdString(family));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  // Without a class name this also replaces the fonts Qt takes from the
  // system for menus and message boxes, which keep Qt's own sizes otherwise.
  QApplication::setFont(font);
}

}  // namespace ztv
