#include "ConsoleAdapters.h"

#include <algorithm>
#include <cctype>

#include "TextOutput.h"

namespace ztv::cli {

int RecordingStatusLine::CountStartingWith(const std::string& prefix) const {
  return static_cast<int>(std::count_if(
      history_.begin(), history_.end(),
      [&](const std::string& t) { return t.compare(0, prefix.size(), prefix) == 0; }));
}

std::string RecordingStatusLine::LatestStartingWith(const std::string& prefix) const {
  for (auto it = history_.rbegin(); it != history_.rend(); ++it) {
    if (it->compare(0, prefix.size(), prefix) == 0) return *it;
  }
  return {};
}

std::optional<std::string> PortDevice(const std::string& text,
                                      const std::vector<SystemPort>& systemPorts,
                                      PortNaming naming) {
  std::string chosen = text;
  for (const SystemPort& port : systemPorts) {
    const bool same = port.name.size() == text.size() &&
                      std::equal(port.name.begin(), port.name.end(), text.begin(),
                                 [](unsigned char a, unsigned char b) {
                                   return std::tolower(a) == std::tolower(b);
                                 });
    if (same && !port.device.empty()) chosen = port.device;
  }
  return ChosenPortName(-1, chosen, naming);
}

ConsoleProgress::ConsoleProgress(std::FILE* out, std::string label, int total, int gaugeStep,
                                 IMonotonicClock& clock, std::function<int()> interrupts)
    : out_(out),
      label_(std::move(label)),
      total_(total),
      gaugeStep_(gaugeStep > 0 ? gaugeStep : 1),
      clock_(clock),
      interrupts_(std::move(interrupts)) {}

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
  if (out_) {
    // Clear the line for what follows.
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
  }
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
  std::fprintf(out_, "\r\033[K%s", ProgressLine(label_, Done(), total_, elapsed).c_str());
  std::fflush(out_);
}

Bytes CountingLink::SendCommand(const Bytes& frame) {
  ++exchanges_;
  Bytes reply = inner_.SendCommand(frame);
  if (reply.empty()) ++unanswered_;
  return reply;
}

void CountingSheet::SetCell(int row, int column, const CellValue& value) {
  inner_.SetCell(row, column, value);
  if (row >= 3 && std::find(rows_.begin(), rows_.end(), row) == rows_.end()) rows_.push_back(row);
}

}  // namespace ztv::cli
