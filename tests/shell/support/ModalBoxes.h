#pragma once
// Closes every application-modal box that opens while it lives and keeps
// what each one showed, so a test can check the boxes and never hangs on one.

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <functional>

class QTimer;

namespace ztv::test {

struct SeenBox {
  QString objectName;  // "ErrorBox", "AboutBox", ...
  QString title;
  QString text;  // a message box's text; empty for other windows
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool messageBox = false;
};

class ModalBoxes : public QObject {
 public:
  // Polls for a modal box every 5 ms.
  ModalBoxes();
  ~ModalBoxes() override;

  QList<SeenBox> seen;
  // Called with each box just before it is closed (it is still open then).
  std::function<void(QWidget* box)> onBox;

  // The text of each box seen, in order.
  QStringList Texts() const;

 private:
  void Poll();
  QTimer* timer_;
};

}  // namespace ztv::test
