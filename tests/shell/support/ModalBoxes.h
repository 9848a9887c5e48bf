#pragma once
// Closes every application-modal box that opens while it lives and keeps
// what each one showed, so a test can check the boxes and never hangs on one.
// The one way the GUI tests meet modal boxes. While several live, the one
// made last takes the boxes: a test's own watcher inside the fixture's.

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
  QMessageBox::StandardButtons buttons;  // a message box's standard buttons
  int buttonCount = 0;                   // a message box's buttons of any kind
  bool messageBox = false;
  bool applicationModal = false;
};

class ModalBoxes : public QObject {
 public:
  // Polls for a modal box every 5 ms.
  ModalBoxes();
  ~ModalBoxes() override;

  QList<SeenBox> seen;
  // Asked at each poll while a box is open; true leaves it open until the
  // next poll (the box is neither seen nor closed yet).
  std::function<bool(QWidget* box)> keepOpen;
  // Called with each box just before it is closed (it is still open then).
  std::function<void(QWidget* box)> onBox;

  // The text of each box seen, in order.
  QStringList Texts() const;

 private:
  void Poll();
  QTimer* timer_;
};

}  // namespace ztv::test
