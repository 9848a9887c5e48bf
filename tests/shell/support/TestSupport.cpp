/*
 * CloseNextModalBox arms a 5 ms timer whose parent is the application, so the timer outlives the
 * caller. The first modal widget it finds is accepted or closed. That widget's message-box text,
 * or empty text for any other widget, then goes to seen.
 */
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <memory>

namespace ztv::test {

void CloseNextModalBox(std::function<void(const QString& text)> seen, int timeoutMs) {
  auto timer = new QTimer(qApp);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, seen, timeoutMs] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal) {
      QString text;
      if (auto box = qobject_cast<QMessageBox*>(modal)) text = box->text();
      timer->stop();
      timer->deleteLater();
      if (auto dialog = qobject_cast<QDialog*>(modal)) {
        dialog->done(QDialog::Accepted);
      } else {
        modal->close();
      }
      if (seen) seen(text);
      return;
    }
    // With no box by timeoutMs the timer deletes itself, and seen is never called.
    if (clock->elapsed() > timeoutMs) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
}

}  // namespace ztv::test
