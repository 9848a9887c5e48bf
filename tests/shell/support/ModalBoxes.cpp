/*
 * Keeps the watchers alive in one shared list, oldest first: each watcher joins it when made and
 * leaves it when destroyed. A 5 ms timer calls Poll, which records what the active modal widget
 * shows, hands the widget to onBox and then accepts it if it is a dialog or closes it otherwise.
 */
#include "ModalBoxes.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

namespace ztv::test {

namespace {
// The watchers alive, oldest first.
QList<ModalBoxes*>& Alive() {
  static QList<ModalBoxes*> alive;
  return alive;
}
}  // namespace

ModalBoxes::ModalBoxes() : timer_(new QTimer(this)) {
  Alive().append(this);
  timer_->setInterval(5);
  connect(timer_, &QTimer::timeout, this, &ModalBoxes::Poll);
  timer_->start();
}

ModalBoxes::~ModalBoxes() {
  Alive().removeOne(this);
}

QStringList ModalBoxes::Texts() const {
  QStringList texts;
  for (const SeenBox& box : seen) texts << box.text;
  return texts;
}

void ModalBoxes::Poll() {
  // Only the newest watcher alive acts, so a test's watcher made after the fixture's takes the
  // boxes while the fixture's waits.
  if (Alive().isEmpty() || Alive().last() != this) return;
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !modal->isVisible()) return;
  if (keepOpen && keepOpen(modal)) return;
  SeenBox box;
  box.objectName = modal->objectName();
  box.title = modal->windowTitle();
  box.applicationModal = modal->windowModality() == Qt::ApplicationModal;
  if (auto* message = qobject_cast<QMessageBox*>(modal)) {
    box.messageBox = true;
    box.text = message->text();
    box.icon = message->icon();
    box.buttons = message->standardButtons();
    box.buttonCount = static_cast<int>(message->buttons().size());
  }
  seen << box;
  if (onBox) onBox(modal);
  // A dialog is ended with Accepted so that its exec() returns; any other modal widget is simply
  // closed.
  if (auto* dialog = qobject_cast<QDialog*>(modal)) {
    dialog->done(QDialog::Accepted);
  } else {
    modal->close();
  }
}

}  // namespace ztv::test
