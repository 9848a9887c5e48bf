#include "ConsoleAdapters.h"

#include <algorithm>

#include "TextOutput.h"

namespace ztv::cli {

ConsoleProgress::ConsoleProgress(ITextStream* out, std::string label, int total, int gaugeStep,
                                 IMonotonicClock& clock, std::function<int()> interrupts,
                                 std::function<int()> columns)
    : out_(out),
      label_(std::move(label)),
      total_(total),
      gaugeStep_(gaugeStep > 0 ? gaugeStep : 1),
      clock_(clock),
      interrupts_(std::move(interrupts)),
      columns_(std::move(columns)) {}

void ConsoleProgress::Show() {
  // A new operation: an interrupt that came before it is no cancel of it.
  interruptsAtShow_ = interrupts_ ? interrupts_() : 0;
  gauge_ = 0;
  passes_ = 0;
  shownAt_ = clock_.Now();
  shown_ = true;
  Draw();
}

void ConsoleProgress::SetProgress(int value) {
  gauge_ = value;
  if (shown_) Draw();
}

void ConsoleProgress::Close() {
  if (!shown_) return;
  shown_ = false;
  // Clear the line for what follows.
  if (out_) out_->Write("\r\033[K");
}

void ConsoleProgress::ProcessMessages() {
  // Called at the start of each pass: the passes before it are done.
  ++passes_;
  if (shown_) Draw();
}

bool ConsoleProgress::CancelRequested() {
  return interrupts_ && interrupts_() > interruptsAtShow_;
}

int ConsoleProgress::Done() const {
  return std::min(total_, std::max(gauge_ / gaugeStep_, passes_ - 1));
}

void ConsoleProgress::Draw() {
  if (!out_) return;
  const double elapsed = static_cast<double>((clock_.Now() - shownAt_).count()) / 1000.0;
  out_->Write("\r\033[K" +
              FittedProgressLine(label_, Done(), total_, elapsed, columns_ ? columns_() : 0));
}

}  // namespace ztv::cli
