#pragma once
// The progress window of the long instrument operations (bank list refresh,
// bank export): a gauge 0..288 and the Esc key that cancels the running
// operation. Not modal; hidden between operations.

#include <QPoint>
#include <QWidget>

#include "Gauge.h"
#include "OperationInterfaces.h"

class QCloseEvent;
class QHideEvent;
class QKeyEvent;

namespace ztv {

class TFProgressBar : public QWidget, public IProgress {
  Q_OBJECT

 public:
  // `owner` is the main window: the first showing is centred over it, its
  // left and top edges kept within the work area of the main window's screen,
  // and the window belongs to it. Without an owner the first showing is
  // centred on the screen.
  explicit TFProgressBar(QWidget* owner = nullptr);

  TGauge* Gauge() const { return gauge_; }
  // True between Show() and Close().
  bool OperationRunning() const { return operationRunning_; }

  // IProgress.
  void Show() override;
  void SetProgress(int value) override;
  void Close() override;
  void ProcessMessages() override;
  bool CancelRequested() override { return cancelRequested_; }

  void setVisible(bool visible) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // The key handler: Esc hides the window and, during an operation, asks it
  // to stop; every other key is left alone (it may be a shortcut of the main
  // window).
  void FormKeyPress(QKeyEvent* event);
  QPoint FirstPosition();
  QSize OuterSize();

  QWidget* owner_;
  TGauge* gauge_;
  bool operationRunning_ = false;
  bool cancelRequested_ = false;
  bool placed_ = false;
  QPoint lastPosition_;
};

}  // namespace ztv
