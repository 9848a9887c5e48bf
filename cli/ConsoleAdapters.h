#pragma once
// The console's implementations of what the instrument operations need: the
// status line, the progress display, the bank chooser, the dialogs, clocks, a
// log file that keeps its line, and two counters that watch the exchange and
// the workbook. Plain C++ on the core's interfaces; output goes to a stdio
// stream the caller gives.

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "LinkInterfaces.h"
#include "OperationInterfaces.h"
#include "PortChoice.h"

namespace ztv::cli {

// The status line: the latest text, and every text the operation set.
class RecordingStatusLine final : public IStatusLine {
 public:
  void SetText(const std::string& text) override {
    text_ = text;
    history_.push_back(text);
  }
  std::string Text() const override { return text_; }
  const std::vector<std::string>& History() const { return history_; }
  // How many of the texts set start with `prefix`, and the latest of them.
  int CountStartingWith(const std::string& prefix) const;
  std::string LatestStartingWith(const std::string& prefix) const;
  // Forgets the texts set so far (the latest text stays).
  void ClearHistory() { history_.clear(); }

 private:
  std::string text_;
  std::vector<std::string> history_;
};

// The progress window on the console: a line on `out` (a terminal) rewritten
// in place, or nothing (`out` null). The cancel request is the user's Ctrl+C:
// `interrupts` counts them. Done is the operation's gauge in steps of
// `gaugeStep` (28 per bank for the bank list), or the passes finished when
// that is further (an empty record leaves the gauge where it was).
class ConsoleProgress final : public IProgress {
 public:
  ConsoleProgress(std::FILE* out, std::string label, int total, int gaugeStep,
                  IMonotonicClock& clock, std::function<int()> interrupts);
  void Show() override;
  void SetProgress(int value) override;
  void Close() override;
  void ProcessMessages() override;
  bool CancelRequested() override;

  int Done() const;

 private:
  void Draw();

  std::FILE* out_;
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

// A serial port the system reports: its name ("ttyUSB0", "COM5") and its
// device ("/dev/ttyUSB0", "\\.\COM5").
struct SystemPort {
  std::string name;
  std::string device;
};

// The device that a port text opens, by the port box's rules (a device path,
// or COMn), or the device of a port the system reports under that name (any
// letter case). Nothing when the text names no port.
std::optional<std::string> PortDevice(const std::string& text,
                                      const std::vector<SystemPort>& systemPorts,
                                      PortNaming naming = kHostPortNaming);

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

// The exchange as it is, with its requests and the unanswered ones counted.
class CountingLink final : public IDeviceExchange {
 public:
  explicit CountingLink(IDeviceExchange& inner) : inner_(inner) {}
  void OpenComPort() override { inner_.OpenComPort(); }
  Bytes SendCommand(const Bytes& frame) override;
  void CloseComPort() override { inner_.CloseComPort(); }
  std::optional<PortOpenFailure> PortFailure() const override { return inner_.PortFailure(); }
  bool BeginPortSession() override { return inner_.BeginPortSession(); }
  void EndPortSession() override { inner_.EndPortSession(); }

  int Exchanges() const { return exchanges_; }
  int Unanswered() const { return unanswered_; }

 private:
  IDeviceExchange& inner_;
  int exchanges_ = 0;
  int unanswered_ = 0;
};

// The workbook as it is, with the record rows written counted (rows 3 on).
class CountingSheet final : public ISpreadsheet {
 public:
  explicit CountingSheet(ISpreadsheet& inner) : inner_(inner) {}
  void AttachOrCreate() override { inner_.AttachOrCreate(); }
  void AddWorkbook() override { inner_.AddWorkbook(); }
  void SetCell(int row, int column, const CellValue& value) override;
  void SetFontSize(int row, int column, int size) override {
    inner_.SetFontSize(row, column, size);
  }
  void Finish() noexcept override { inner_.Finish(); }

  int RecordRows() const { return static_cast<int>(rows_.size()); }

 private:
  ISpreadsheet& inner_;
  std::vector<int> rows_;
};

}  // namespace ztv::cli
