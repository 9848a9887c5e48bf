/*
 * Builds the error box's text and shows it, in a modal critical box while a QApplication runs,
 * else as a line on standard error.
 */
#include "ErrorBox.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

namespace ztv {

QString ErrorBoxText(const QString& message) {
  // A last character above '.' gains a period, so "Нет связи" becomes "Нет связи.", while text
  // ending in '.', '!' or ')' stays as it is.
  if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
  return message;
}

QString UnknownErrorText() {
  return QStringLiteral("Неизвестная ошибка");
}

void ShowErrorBox(const QString& message) {
  const QString text = ErrorBoxText(message);
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    // No windows yet (or any more): the console is all there is.
    std::fprintf(stderr, "ZTV: %s\n", text.toLocal8Bit().constData());
    return;
  }
  QWidget* owner = QApplication::activeModalWidget();
  if (!owner) owner = QApplication::activeWindow();
  // A hidden window cannot own the box, which then has no parent.
  if (owner && !owner->isVisible()) owner = nullptr;
  QMessageBox box(QMessageBox::Critical, QStringLiteral("ZTV"), text, QMessageBox::Ok, owner);
  box.setObjectName(QStringLiteral("ErrorBox"));
  box.setWindowModality(Qt::ApplicationModal);
  box.setAttribute(Qt::WA_QuitOnClose, false);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  box.exec();
}

}  // namespace ztv
