#include "Startup.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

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

QTranslator* InstallQtTranslations(const QLocale& locale) {
  // qtbase_* holds the texts of the widgets and dialogs; the system's Qt
  // keeps them in its translations folder, the Windows build carries its
  // own under :/translations (shell/CMakeLists.txt).
  for (const QString& folder :
       {QLibraryInfo::path(QLibraryInfo::TranslationsPath), QStringLiteral(":/translations")}) {
    auto translator = std::make_unique<QTranslator>(qApp);
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder) &&
        QCoreApplication::installTranslator(translator.get())) {
      return translator.release();
    }
  }
  return nullptr;
}

}  // namespace ztv
