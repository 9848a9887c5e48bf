#pragma once
// A fake instrument behind the scripted port, and fakes of the main window's
// parts, for running the operations on the virtual clock.

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChartDescription.h"
#include "Errors.h"
#include "Fakes.h"
#include "FastRead.h"
#include "FrameTransport.h"
#include "OperationInterfaces.h"
#include "Records.h"

namespace ztv::test {

// The 13 record bytes: index, minute..year (BCD bytes), flow, temperature, dose.
inline Bytes RecordPayload(std::uint16_t index, std::array<std::uint8_t, 5> time,
                           std::uint16_t flow, std::uint16_t temperature, std::uint16_t dose) {
  Bytes b(13);
  b[0] = static_cast<std::uint8_t>(index);
  b[1] = static_cast<std::uint8_t>(index >> 8);
  for (std::size_t i = 0; i < time.size(); ++i) b[2 + i] = time[i];
  const std::uint16_t words[] = {flow, temperature, dose};
  for (std::size_t i = 0; i < 3; ++i) {
    b[7 + 2 * i] = static_cast<std::uint8_t>(words[i]);
    b[8 + 2 * i] = static_cast<std::uint8_t>(words[i] >> 8);
  }
  return b;
}

inline Bytes ReplyFrame(std::uint8_t command, const Bytes& payload) {
  Bytes frame = BuildFrame("1.1.1", "255.255.255", command, 1, payload);
  if (payload.empty()) frame.resize(kMinFrameSize);  // an acknowledgement
  return frame;
}

// Answers read-record and set-clock requests from a table of replies. A reply
// is there for both reads: as one scripted block for the normal read, and
// byte by byte on the line for the fast read, from the moment the request has
// been on the line (10 bits a byte at 9600 bit/s), one byte a millisecond.
class FakeInstrument {
 public:
  explicit FakeInstrument(ScriptedPort& port) {
    port.onSend = [this, &port](const Bytes& frame) {
      requests.push_back(frame);
      if (auto reply = Answer(frame)) {
        if (const auto after = AnswerAfter(frame)) {
          // Every send answered, that long after the request was on the line.
          port.lineModel = true;
          port.ArriveByteByByte(port.Now() + CharTimes(frame.size()) + *after, *reply, Millis{1});
          return;
        }
        port.Script(*reply);
        port.ArriveByteByByte(port.Now() + CharTimes(frame.size()) + CharTimes(1), *reply,
                              Millis{1});
      }
    };
  }

  // When set, the instrument answers each send this long after the request
  // has been on the line, and both reads take the bytes from the line (a
  // late instrument: the answer may come after the reply window).
  std::optional<Millis> answerAfter;
  // The same for single records (record number -> delay).
  std::map<int, Millis> answerAfterFor;

  // Record number -> the whole reply to send (an empty optional: silence).
  std::map<int, Bytes> replies;
  std::optional<Bytes> clockReply = ReplyFrame(8, {});
  bool silent = false;
  std::vector<Bytes> requests;

  std::vector<int> RequestedRecords() const {
    std::vector<int> numbers;
    for (const auto& r : requests) {
      if (r.size() == 20 && r[6] == 6) numbers.push_back(r[14] | r[15] << 8);
    }
    return numbers;
  }

  void SetRecord(int number, std::array<std::uint8_t, 5> time, std::uint16_t flow,
                 std::uint16_t temperature, std::uint16_t dose) {
    replies[number] = ReplyFrame(
        6, RecordPayload(static_cast<std::uint16_t>(number), time, flow, temperature, dose));
  }
  // An empty record; its reply names `index`, the number asked for unless given.
  void SetEmpty(int number, std::optional<std::uint16_t> index = std::nullopt) {
    replies[number] =
        ReplyFrame(6, RecordPayload(index.value_or(static_cast<std::uint16_t>(number)),
                                    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF, 0xFFFF, 0xFFFF));
  }

 private:
  std::optional<Millis> AnswerAfter(const Bytes& frame) {
    if (frame.size() == 20 && frame[6] == 6) {
      auto it = answerAfterFor.find(frame[14] | frame[15] << 8);
      if (it != answerAfterFor.end()) return it->second;
    }
    return answerAfter;
  }
  std::optional<Bytes> Answer(const Bytes& frame) {
    if (silent) return std::nullopt;
    if (frame[6] == 8) return clockReply;
    const int number = frame[14] | frame[15] << 8;
    auto it = replies.find(number);
    if (it == replies.end()) return std::nullopt;
    return it->second;
  }
};

class FakeLocalClock final : public ILocalClock {
 public:
  DateTime Now() override { return now; }
  DateTime now{2004, 5, 20, 14, 5, 9, 0};
};

// The main window's address field, status line and exchange, and every
// record the operations report as read.
class FakeSession final : public IFrontEnd {
 public:
  FakeSession() : exchange(port, clock, escape, status, [] { return PortBoxChoice{0, "COM1"}; }) {}
  std::string DeviceAddressText() override { return address; }
  IStatusLine& Status() override { return status; }
  IDeviceExchange& Link() override { return exchange; }
  void RecordRead(const RecordEvent& event) override {
    if (onRecord) onRecord(event);
    recordsRead.push_back(event);
  }

  std::vector<RecordEvent> recordsRead;
  std::function<void(const RecordEvent&)> onRecord;

  VirtualClock clock;
  ScriptedPort port{clock};
  FakeInstrument instrument{port};
  FakeEscape escape;
  FakeStatus status;
  SerialExchange exchange;
  std::string address = "255.255.255";
};

class FakeProgress final : public IProgress {
 public:
  void Show() override {
    shown = true;
    ++shows;
    cancel = false;
  }
  void SetProgress(int value) override { values.push_back(value); }
  void Close() override {
    shown = false;
    ++closes;
  }
  void ProcessMessages() override {
    ++pumps;
    if (onPump) onPump(pumps);
  }
  bool CancelRequested() override { return cancel; }

  bool shown = false;
  bool cancel = false;
  int shows = 0;
  int closes = 0;
  int pumps = 0;
  std::vector<int> values;
  std::function<void(int pump)> onPump;
};

class FakeChooser final : public IBankChooser {
 public:
  void ClearItems() override { items.clear(); }
  void AddItem(const std::string& t) override { items.push_back(t); }
  int ItemCount() const override { return static_cast<int>(items.size()); }
  std::string Item(int i) const override { return items.at(static_cast<std::size_t>(i)); }
  std::string Text() const override { return text; }
  void SetText(const std::string& t) override { text = t; }
  std::vector<std::string> items;
  std::string text = "Обновить";
};

class FakeDialogs final : public IDialogs {
 public:
  void ShowMessage(const std::string& t) override { messages.push_back(t); }
  void BringMainWindowToFront() override { ++fronts; }
  std::vector<std::string> messages;
  int fronts = 0;
};

// Records every call; can fail at a given call.
class FakeSpreadsheet final : public ISpreadsheet {
 public:
  void AttachOrCreate() override { Call("attach"); }
  void AddWorkbook() override {
    Call("add");
    sheets.push_back({"Sheet1", {}});
  }
  void SetCell(int row, int column, const CellValue& value) override {
    Call("cell");
    if (rowsPerSheet > 0 && row > rowsPerSheet) throw Exception("Ячейка вне листа");
    cells[{row, column}] = value;
    if (!sheets.empty()) sheets.back().cells[{row, column}] = value;
  }
  int RowsPerSheet() const override { return rowsPerSheet; }
  void AddSheet(const std::string& name) override {
    if (rowsPerSheet == 0) ISpreadsheet::AddSheet(name);
    Call("sheet");
    sheets.push_back({name, {}});
  }
  void SetFontSize(int row, int column, int size) override {
    Call("font");
    fontSizes[{row, column}] = size;
  }
  // Kept apart from `calls`: refused with `chartRefusal` when that is set.
  void AddChart(const ChartDescription& chart) override {
    chartsBeforeFinish += finishes == 0 ? 1 : 0;
    if (!chartRefusal.empty()) throw Exception(chartRefusal);
    charts.push_back(chart);
  }
  void Finish() noexcept override { ++finishes; }

  std::string Text(int row, int column) const {
    auto it = cells.find({row, column});
    return it == cells.end() ? std::string() : it->second.text;
  }

  std::vector<std::string> calls;
  std::map<std::pair<int, int>, CellValue> cells;  // of every sheet, the last written kept
  struct Sheet {
    std::string name;
    std::map<std::pair<int, int>, CellValue> cells;
  };
  std::vector<Sheet> sheets;  // each workbook's first sheet, and the further ones
  int rowsPerSheet = 0;       // 0: no bound, and no further sheets
  std::map<std::pair<int, int>, int> fontSizes;
  int finishes = 0;
  int failAtCall = -1;  // 0-based index into calls
  std::string failure = "Excel is gone";
  std::vector<ChartDescription> charts;
  int chartsBeforeFinish = 0;  // charts asked for before the workbook was finished
  std::string chartRefusal;

 private:
  void Call(const char* name) {
    if (static_cast<int>(calls.size()) == failAtCall) {
      calls.push_back(std::string(name) + "!");
      throw Exception(failure);
    }
    calls.push_back(name);
  }
};

class FakeLogFile final : public ILogFile {
 public:
  bool OpenForAppend() override {
    ++opens;
    if (!openable) return false;
    open = true;
    return true;
  }
  void WriteLine(const std::string& line) override {
    if (!open) throw std::logic_error("write to a closed log");
    if (writeFails) throw Exception("disk full");
    contents += line;
  }
  void Close() override {
    open = false;
    ++closes;
  }
  bool openable = true;
  bool writeFails = false;
  bool open = false;
  int opens = 0;
  int closes = 0;
  std::string contents;
};

}  // namespace ztv::test
