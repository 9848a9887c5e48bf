#pragma once
// The console's implementations of what the instrument operations need: the
// status line, the progress display, the bank chooser, the dialogs, a clock,
// a log file that keeps its line and the Escape key. Plain C++ on the core's
// interfaces; output goes to a text stream the caller gives.

#include <functional>
#include <string>
#include <vector>

#include "LinkInterfaces.h"
#include "OperationInterfaces.h"
#include "TextStream.h"

namespace ztv::cli {

// The status line. The console shows what the operations' results say, in
// the same words (ResultTexts.h); the text set here only stands in the line.
class ConsoleStatusLine final : public IStatusLine {
 public:
  void SetText(const std::string& text) override { text_ = text; }
  std::string Text() const override { return text_; }

 private:
  std::string text_;
};

// The progress window on the console: a line on `out` (a terminal) rewritten
// in place, or nothing (`out` null). The cancel request is the user's Ctrl+C:
// `interrupts` counts them. Done is the operation's gauge in steps of
// `gaugeStep` (kBankListGaugeStep for the bank list), or the passes finished
// when that is further (an empty record leaves the gauge where it was).
class ConsoleProgress final : public IProgress {
 public:
  ConsoleProgress(ITextStream* out, std::string label, int total, int gaugeStep,
                  IMonotonicClock& clock, std::function<int()> interrupts);
  void Show() override;
  void SetProgress(int value) override;
  void Close() override;
  void ProcessMessages() override;
  bool CancelRequested() override;

  int Done() const;

 private:
  void Draw();

  ITextStream* out_;
  std::string label_;
  int total_;
  int gaugeStep_;
  IMonotonicClock& clock_;
  std::function<int()> interrupts_;
  int interruptsAtShow_ = 0;
  int gauge_ = 0;
  int passes_ = 0;
  Millis shownAt_{0};
  bool shown_ = false;
};

// The bank chooser as a plain list and text.
class ListBankChooser final : public IBankChooser {
 public:
  void ClearItems() override { items_.clear(); }
  void AddItem(const std::string& text) override { items_.push_back(text); }
  int ItemCount() const override { return static_cast<int>(items_.size()); }
  std::string Item(int index) const override { return items_.at(static_cast<std::size_t>(index)); }
  std::string Text() const override { return text_; }
  void SetText(const std::string& text) override { text_ = text; }
  const std::vector<std::string>& Items() const { return items_; }

 private:
  std::vector<std::string> items_;
  std::string text_;
};

// Message boxes as lines for the caller to print; there is no window to raise.
class ConsoleDialogs final : public IDialogs {
 public:
  explicit ConsoleDialogs(std::function<void(const std::string&)> show) : show_(std::move(show)) {}
  void ShowMessage(const std::string& text) override {
    if (show_) show_(text);
  }
  void BringMainWindowToFront() override {}

 private:
  std::function<void(const std::string&)> show_;
};

// A clock that always gives the same date and time.
class FixedLocalClock final : public ILocalClock {
 public:
  explicit FixedLocalClock(DateTime at) : at_(at) {}
  DateTime Now() override { return at_; }

 private:
  DateTime at_;
};

// A log file that keeps the lines written instead of storing them.
class CapturedLogFile final : public ILogFile {
 public:
  bool OpenForAppend() override { return true; }
  void WriteLine(const std::string& line) override { lines_.push_back(line); }
  void Close() override {}
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// The Escape key of the console: held down once `threshold` interrupts have
// come, so an exchange that waits for its reply ends at its next window.
class InterruptProbe final : public IEscapeProbe {
 public:
  InterruptProbe(std::function<int()> interrupts, int threshold)
      : interrupts_(std::move(interrupts)), threshold_(threshold) {}
  bool EscapeDown() override { return interrupts_ && interrupts_() >= threshold_; }

 private:
  std::function<int()> interrupts_;
  int threshold_;
};

}  // namespace ztv::cli
