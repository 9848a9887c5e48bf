#pragma once
// What the instrument operations need of the main window and of the system.
// The desktop tool implements these with its window, progress window, clock,
// workbook and log file; the tests implement them with fakes.

#include <string>

#include "Errors.h"
#include "LinkInterfaces.h"
#include "Records.h"
#include "SerialExchange.h"
#include "TextForms.h"

namespace ztv {

struct ChartDescription;

// Status and error texts that more than one operation uses.
inline constexpr const char* kNoDataText = "Нет данных по №";
inline constexpr const char* kExchangeAbortedText = text::kExchangeAborted;
// Said after an operation's last status text when records were not read
// although replies came that named another record (such a reply is never
// taken for the record asked); the count of those records follows.
inline constexpr const char* kIndexMismatchText = "Индекс записи не совпал с номером: ";
inline constexpr const char* kIndexMismatchAfterText = "; индекс записи не совпал с номером: ";
// Said the same way when records' time fields formed no valid date and time.
inline constexpr const char* kInvalidDateText = "Недопустимая дата в записях: ";
inline constexpr const char* kInvalidDateAfterText = "; недопустимая дата в записях: ";

// Adds a count to the status line's text when it is not 0: `alone` + count on
// an empty line, else the line's text, `after` and the count.
inline void ReportCount(IStatusLine& status, int count, const char* alone, const char* after) {
  if (count <= 0) return;
  const std::string before = status.Text();
  status.SetText(before.empty() ? alone + std::to_string(count)
                                : before + after + std::to_string(count));
}

// Adds the index mismatches, if any, to the status line's text.
inline void ReportIndexMismatches(IStatusLine& status, int count) {
  ReportCount(status, count, kIndexMismatchText, kIndexMismatchAfterText);
}

// Adds the records with an impossible date, if any, to the status line's text.
inline void ReportInvalidDates(IStatusLine& status, int count) {
  ReportCount(status, count, kInvalidDateText, kInvalidDateAfterText);
}

// The computer's local date and time.
class ILocalClock {
 public:
  virtual ~ILocalClock() = default;
  virtual DateTime Now() = 0;
};

// Where a record with data came from.
enum class RecordSource {
  BankList,     // the first record of a bank, read by the bank list
  BankExport,   // a record of the bank being exported
  CurrentData,  // the current data, read and logged by the timer
};

// A record with data, as an operation reads it.
struct RecordEvent {
  RecordSource source = RecordSource::BankExport;
  int bank = -1;                // 0..9; -1 for the current data
  int position = 0;             // 1..288; 0 for the current data
  std::uint16_t number = 0;     // the record number asked for
  DeviceRecord record;          // as decoded
  DateTime stamp;               // the record's own time stamp; for the current
                                // data, the computer's time of the reading
  // Not empty when the record's time fields form no valid date and time (a
  // bank's record only): the date-conversion error's message, as the row
  // shows it in place of the date. `stamp` is then all zeros and means
  // nothing; the values are the record's own. Such records come here too, so
  // a consumer that keeps values has them all; one that needs a time (a
  // chart) skips them.
  std::string dateError;
};

// The main window, or another front end, as every instrument operation sees
// it: the address field, the status line and the exchange on the window's
// port.
class IFrontEnd {
 public:
  virtual ~IFrontEnd() = default;
  // The current text of the device address field, read anew for each request.
  virtual std::string DeviceAddressText() = 0;
  virtual IStatusLine& Status() = 0;
  virtual IDeviceExchange& Link() = 0;
  // Every record with data as soon as it is read and decoded (a bank export's
  // row once it is written, a logged reading once its line is in the file),
  // records with an impossible date included (see RecordEvent::dateError).
  // A front end that charts or keeps records takes them from here.
  virtual void RecordRead(const RecordEvent& /*event*/) {}
};

// The progress window of the long operations (gauge 0..288), and the chance
// they give the application to handle its pending messages between passes.
class IProgress {
 public:
  virtual ~IProgress() = default;
  // Shows the window for a new operation; clears any earlier cancel request.
  virtual void Show() = 0;
  virtual void SetProgress(int value) = 0;
  virtual void Close() = 0;
  // Lets pending window messages (painting, input, timer ticks) be handled.
  virtual void ProcessMessages() = 0;
  // True once the user pressed Esc in the progress window of this operation.
  virtual bool CancelRequested() = 0;
};

// Closes the progress window on every way out of a long operation.
class ProgressCloseScope {
 public:
  explicit ProgressCloseScope(IProgress& progress) : progress_(progress) {}
  ~ProgressCloseScope() { progress_.Close(); }
  ProgressCloseScope(const ProgressCloseScope&) = delete;
  ProgressCloseScope& operator=(const ProgressCloseScope&) = delete;

 private:
  IProgress& progress_;
};

// The bank chooser: an editable drop-down list.
class IBankChooser {
 public:
  virtual ~IBankChooser() = default;
  virtual void ClearItems() = 0;
  virtual void AddItem(const std::string& text) = 0;
  virtual int ItemCount() const = 0;
  virtual std::string Item(int index) const = 0;
  virtual std::string Text() const = 0;
  virtual void SetText(const std::string& text) = 0;
};

// Plain modal message boxes and the main window's place on the desktop.
class IDialogs {
 public:
  virtual ~IDialogs() = default;
  // A plain message box with the application title and one OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void BringMainWindowToFront() = 0;
};

// One cell of the bank workbook: the text that the spreadsheet program is
// handed, and, for numbers and time stamps, the value itself, so a backend
// that can store real numbers and dates does so.
struct CellValue {
  enum class Kind { Text, Number, DateTime };
  Kind kind = Kind::Text;
  std::string text;
  double number = 0;
  DateTime dateTime{};

  static CellValue Text(std::string t) { return {Kind::Text, std::move(t), 0, {}}; }
  static CellValue Number(double n, std::string t) { return {Kind::Number, std::move(t), n, {}}; }
  static CellValue Time(const DateTime& d, std::string t) {
    return {Kind::DateTime, std::move(t), 0, d};
  }
};

// The spreadsheet program as the bank export drives it. Every call may throw
// an Exception carrying the program's own message.
class ISpreadsheet {
 public:
  virtual ~ISpreadsheet() = default;
  // Attaches to a running instance, or starts one (made visible, alerts off).
  virtual void AttachOrCreate() = 0;
  // Adds a new workbook; later cells go into its first worksheet.
  virtual void AddWorkbook() = 0;
  // Row and column count from 1.
  virtual void SetCell(int row, int column, const CellValue& value) = 0;
  virtual void SetFontSize(int row, int column, int size) = 0;
  // The most rows one worksheet holds; 0 when rows have no such bound (a
  // table of text).
  virtual int RowsPerSheet() const { return 0; }
  // Goes on in a further worksheet named `name`, after the others: later
  // cells go into it. Only where RowsPerSheet() says there is a bound.
  virtual void AddSheet(const std::string& /*name*/) {
    throw Exception("в этой таблице нет других листов");
  }
  // Adds a chart of the rows written, as `chart` describes it, after the last
  // row and before Finish(). A backend that draws no charts ignores it; a
  // wrapper hands it on. May throw an Exception with the program's reason;
  // the rows stay.
  virtual void AddChart(const ChartDescription& chart) = 0;
  // Releases everything held; the workbook stays open for the user with all
  // that was written. Called on every way out of the export, errors included.
  virtual void Finish() noexcept = 0;
};

// The log file of the current-data logging, opened for one line at a time.
class ILogFile {
 public:
  virtual ~ILogFile() = default;
  // Opens the file for appending, creating it when it does not exist. Never
  // truncates or replaces an existing file. False when it cannot be opened.
  virtual bool OpenForAppend() = 0;
  // Why the last OpenForAppend() failed, in the system's words; empty when
  // the file does not know.
  virtual std::string OpenError() const { return {}; }
  // Appends the whole line (its line end included) and flushes it. Throws an
  // Exception on an input/output error; a line that cannot be written whole
  // leaves the file as it was.
  virtual void WriteLine(const std::string& line) = 0;
  // Closes the file. The file is released even when this throws.
  virtual void Close() = 0;
};

}  // namespace ztv
