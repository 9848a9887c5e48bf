#include "ModalBoxes.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

namespace ztv::test {

ModalBoxes::ModalBoxes() : timer_(new QTimer(this)) {
  timer_->setInterval(5);
  connect(timer_, &QTimer::timeout, this, &ModalBoxes::Poll);
  timer_->start();
}

ModalBoxes::~ModalBoxes() = default;

QStringList ModalBoxes::Texts() const {
  QStringList texts;
  for (const SeenBox& box : seen) texts << box.text;
  return texts;
}

void ModalBoxes::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !modal->isVisible()) return;
  SeenBox box;
  box.objectName = modal->objectName();
  box.title = modal->windowTitle();
  if (auto* message = qobject_cast<QMessageBox*>(modal)) {
    box.messageBox = true;
    box.text = message->text();
    box.icon = message->icon();
  }
  seen << box;
  if (onBox) onBox(modal);
  if (auto* dialog = qobject_cast<QDialog*>(modal)) {
    dialog->done(QDialog::Accepted);
  } else {
    modal->close();
  }
}

}  // namespace ztv::test
