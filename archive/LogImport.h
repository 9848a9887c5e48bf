#pragma once
// Reading the current-data log (ZTV.txt) back into the archive: the file's
// text in UTF-8 or the Windows ANSI code page 1251, and one reading per line
// as the logger writes it (CurrentDataLog.h: the date and time in the user's
// regional formats, the flow speed in m/s, the temperature in whole °C (the
// instrument's kelvins less 273) and the dose rate, single blanks between).

#include <optional>
#include <string>
#include <vector>

#include "Archive.h"
#include "TextForms.h"

namespace ztv {

// The text as UTF-8: a file that is valid UTF-8 (a byte-order mark dropped)
// as it is, any other as Windows-1251.
std::string LogTextAsUtf8(const std::string& bytes, bool* wasCp1251 = nullptr);

// A date and time as FormatDateTime writes it with `pattern`; nothing when
// the text does not read as the pattern or is no real date and time.
std::optional<DateTime> ParseDateTimeText(const std::string& text, const std::string& pattern,
                                          const RegionalFormats& formats);

// One log line (its line end may be there or not) as the reading it holds,
// at `address`: the source Log, no record index and no raw words, the
// temperature in kelvins. Nothing when the line cannot be read.
std::optional<ArchivedReading> ParseLogLine(const std::string& line, const RegionalFormats& formats,
                                            const ArchiveAddress& address,
                                            std::int64_t readAtUtcMs);

}  // namespace ztv
