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
#include "SerialExchange.h"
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
// in place, or nothing (`out` null); the line fits the terminal's `columns`
// as they are at each drawing (FittedProgressLine), so it never wraps. The
// cancel request is the user's Ctrl+C: `interrupts` counts them. Done is the
// operation's gauge in steps of `gaugeStep` (kBankListGaugeStep for the bank
// list), or the passes finished when that is further (an empty record leaves
// the gauge where it was).
class ConsoleProgress final : public IProgress {
 public:
  ConsoleProgress(ITextStream* out, std::string label, int total, int gaugeStep,
                  IMonotonicClock& clock, std::function<int()> interrupts,
                  std::function<int()> columns = {});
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
  std::function<int()> columns_;
  int interruptsAtShow_ = 0;
  int gauge_ = 0;
  int passes_ = 0;
  Millis shownAt_{0};
  bool shown_ = false;
};

// A progress display whose cancel check also stops the operation once
// `giveUp` says so (an instrument that stopped answering): the operation ends
// at its next pass as on a cancel, and GaveUp() tells the two apart.
class GiveUpProgress final : public IProgress {
 public:
  GiveUpProgress(IProgress& progress, std::function<bool()> giveUp)
      : progress_(progress), giveUp_(std::move(giveUp)) {}
  void Show() override {
    gaveUp_ = false;
    progress_.Show();
  }
  void SetProgress(int value) override { progress_.SetProgress(value); }
  void Close() override { progress_.Close(); }
  void ProcessMessages() override { progress_.ProcessMessages(); }
  bool CancelRequested() override {
    if (progress_.CancelRequested()) return true;  // the user's cancel comes first
    if (giveUp_ && giveUp_()) gaveUp_ = true;
    return gaveUp_;
  }
  bool GaveUp() const { return gaveUp_; }

 private:
  IProgress& progress_;
  std::function<bool()> giveUp_;
  bool gaveUp_ = false;
};

// The exchange as the operations use it, counting the requests that got no
// reply accepted: in a row (a reply starts the count again) and in all. A
// request that a busy port kept from being sent is no silence of the
// instrument: it is counted apart and leaves the count in a row as it was.
class WatchedExchange final : public IDeviceExchange {
 public:
  explicit WatchedExchange(IDeviceExchange& exchange) : exchange_(exchange) {}
  void OpenComPort() override { exchange_.OpenComPort(); }
  using IDeviceExchange::SendCommand;
  Bytes SendCommand(const Bytes& frame, const ReplyCheck& isAnswer) override {
    Bytes reply = exchange_.SendCommand(frame, isAnswer);
    const auto failure = exchange_.PortFailure();
    if (reply.empty() && failure && failure->Busy()) {
      ++portBusy_;
    } else if (reply.empty()) {
      ++unansweredInARow_;
      ++unanswered_;
    } else {
      unansweredInARow_ = 0;
    }
    return reply;
  }
  void CloseComPort() override { exchange_.CloseComPort(); }
  std::optional<PortOpenFailure> PortFailure() const override { return exchange_.PortFailure(); }
  bool BeginPortSession() override { return exchange_.BeginPortSession(); }
  void EndPortSession() override { exchange_.EndPortSession(); }
  void SetPortWait(PortWait wait) override { exchange_.SetPortWait(std::move(wait)); }

  int UnansweredInARow() const { return unansweredInARow_; }
  int Unanswered() const { return unanswered_; }
  // The requests not sent because another program held the port.
  int PortBusy() const { return portBusy_; }
  // Starts the count in a row anew, for a new operation.
  void RestartRun() { unansweredInARow_ = 0; }

 private:
  IDeviceExchange& exchange_;
  int unansweredInARow_ = 0;
  int unanswered_ = 0;
  int portBusy_ = 0;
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
