#pragma once
// The About box: program name, version and a line about what the program is
// for. Shown modally by the main window's About action.

#include <QDialog>
#include <QPoint>

class QKeyEvent;
class QHideEvent;

namespace ztv {

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  void setVisible(bool visible) override;

 protected:
  // Esc does nothing: the box has no cancel button. Enter presses OK.
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QPoint ScreenCentrePosition();

  bool placed_ = false;
  QPoint lastPosition_;
};

}  // namespace ztv
