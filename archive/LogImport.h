#pragma once
// Reading the current-data log (ZTV.txt) back into the archive: the file's
// text in UTF-8 or the Windows ANSI code page 1251, and one reading per line
// as the logger writes it (CurrentDataLog.h: the date and time in the user's
// regional formats, the flow speed in m/s, the temperature in whole °C (the
// instrument's kelvins less 273) and the dose rate, single blanks between).
// A line is read only when each value is one the instrument can give.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Archive.h"
#include "DatePattern.h"
#include "TextForms.h"

namespace ztv {

// The text as UTF-8: a file that is valid UTF-8 (a byte-order mark dropped)
// as it is, any other as Windows-1251.
std::string LogTextAsUtf8(const std::string& bytes, bool* wasCp1251 = nullptr);

// A date and time as FormatDateTime writes it with `pattern`; nothing when
// the text does not read as the pattern or is no real date and time.
std::optional<DateTime> ParseDateTimeText(const std::string& text, const std::string& pattern,
                                          const RegionalFormats& formats);

// What the instrument's record words can give, as a log line shows it:
// flow speed 0..655.35 m/s (a 16-bit word of 0.01 m/s), temperature
// -273..65262 °C (a 16-bit word of kelvins, less 273), dose rate 0 or
// 1E-34..1.023E32 Sv/h (every value DoseRateValue gives).
struct LogValueLimits {
  double maxFlowSpeed;
  long long minCelsius;
  long long maxCelsius;
  double minDoseRate;  // the smallest above 0
  double maxDoseRate;
};
const LogValueLimits& InstrumentLogLimits();

// The usual forms of a log's dates, after `current`: the usual Russian ones,
// the C locale's ("17 Dec 2026 20:45:16") and ISO ("2026-12-17 20:45:16").
// Repeats are dropped.
std::vector<RegionalFormats> UsualLogDateForms(const RegionalFormats& current);

// What one log line holds.
struct LogLineOutcome {
  enum class Kind {
    Blank,       // nothing but blanks
    Reading,     // `reading`
    NotALine,    // not a line of the log
    OutOfRange,  // a line of the log whose value the instrument cannot give: `problem`
  };
  Kind kind = Kind::Blank;
  ArchivedReading reading;
  std::string problem;  // which value, and what the instrument gives
};

// Reads log lines (UTF-8, the line end there or not) as readings at
// `address`: the source Log, no record index and no raw words, the
// temperature in kelvins. The date and time may be in any of `forms` (the
// likeliest first); the form that read the last line is tried first, so a
// whole file is read in the one form that fits it.
class LogLineReader {
 public:
  LogLineReader(const std::vector<RegionalFormats>& forms, const ArchiveAddress& address,
                std::int64_t readAtUtcMs);
  LogLineOutcome Read(const std::string& line);

 private:
  struct Form {
    RegionalFormats formats;
    std::vector<DatePatternPiece> dateAndTime;
    std::vector<DatePatternPiece> dateAlone;
  };
  std::optional<DateTime> StampIn(const Form& form, const std::string& text) const;

  std::vector<Form> forms_;
  std::size_t last_ = 0;
  ArchiveAddress address_;
  std::int64_t readAtUtcMs_;
};

// One log line as the reading it holds (LogLineReader with `formats`, then
// the usual Russian ones); nothing when it is not a reading.
std::optional<ArchivedReading> ParseLogLine(const std::string& line, const RegionalFormats& formats,
                                            const ArchiveAddress& address,
                                            std::int64_t readAtUtcMs);

// The most of one line that is kept; the rest of a longer line is skipped,
// so any input is read in bounded memory.
inline constexpr std::size_t kLogLineKept = 4096;
// How many characters of a line are shown in a message.
inline constexpr std::size_t kShownLineCharacters = 80;

// Cuts a log's bytes, handed over piece by piece, into lines: each as UTF-8
// (LogTextAsUtf8 of the line alone; the file's byte-order mark dropped),
// without its line end, numbered from 1, with `cut` set when more than
// kLogLineKept bytes of it were there.
class LogLineSplitter {
 public:
  using LineHandler = std::function<void(long long number, const std::string& text, bool cut)>;
  explicit LogLineSplitter(LineHandler onLine) : onLine_(std::move(onLine)) {}
  void Add(std::string_view bytes);
  // The last line, when the file does not end with a line end.
  void End();

 private:
  void Emit();
  LineHandler onLine_;
  std::string line_;
  bool cut_ = false;
  bool any_ = false;  // bytes of the current line seen
  long long number_ = 0;
};

// A line's start for a message: at most kShownLineCharacters characters,
// each control character as an escape ("\x1B", "\u0085"), and "…" when the
// line goes on (or was `cut`).
std::string ShownLineText(const std::string& utf8, bool cut);

}  // namespace ztv
