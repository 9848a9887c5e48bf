#pragma once
// A horizontal bar gauge: fills from the left in black on white in
// proportion to its progress and shows the percentage done in the middle,
// inverted where the text overlaps the filled part.

#include <QString>
#include <QWidget>

namespace ztv {

class TGauge : public QWidget {
  Q_OBJECT

 public:
  // One bank holds 288 records; the long operations count them.
  static constexpr int kMinValue = 0;
  static constexpr int kMaxValue = 288;

  explicit TGauge(QWidget* parent = nullptr);

  int MinValue() const { return kMinValue; }
  int MaxValue() const { return kMaxValue; }
  int Progress() const { return progress_; }
  // A value outside MinValue() .. MaxValue() sets the nearest bound.
  void SetProgress(int value);

  // 100 * progress / range, rounded down.
  int PercentDone() const;
  // PercentDone() as "%d%%", the text the bar shows.
  QString PercentText() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int progress_ = kMinValue;
};

}  // namespace ztv
