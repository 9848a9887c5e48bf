#pragma once
// Text forms of the command line's output: CSV fields, JSON texts, ISO 8601
// time stamps and the progress line. Plain C++, no I/O.

#include <string>
#include <string_view>

#include "TextForms.h"

namespace ztv::cli {

// One CSV field: as it stands, or in double quotes (inner quotes doubled)
// when it holds a comma, a quote, a line break or blanks at either end.
std::string CsvField(std::string_view text);

// A JSON string literal: quotes, backslashes and control characters escaped;
// other characters (UTF-8) as they are.
std::string JsonString(std::string_view text);

// True for a text that is a JSON number as it stands ("12.3", "-273",
// "2.5E-5", "1.023E32").
bool IsJsonNumber(std::string_view text);

// A number text as a JSON value: the number itself, or a string when the text
// is no JSON number.
std::string JsonNumber(std::string_view text);

// 2024-05-20T10:30:00
std::string IsoDateTime(const DateTime& value);
// 2024-05-20T10:30
std::string IsoMinute(const DateTime& value);
// 2024-05-20
std::string IsoDate(const DateTime& value);

// Seconds as m:ss, or h:mm:ss from an hour on.
std::string ClockDuration(double seconds);

// The progress line of a long operation: a bar, done of total, the rate and
// the time left, e.g.
//   "[######------------------] записи 72/288, 1.8 в секунду, осталось 2:00"
// With nothing done yet, rate and time left are not known yet.
std::string ProgressLine(std::string_view label, int done, int total, double elapsedSeconds,
                         int barWidth = 24);

// The characters of a UTF-8 text, as a terminal gives each a column.
std::size_t TextColumns(std::string_view text);

// The progress line for a terminal `columns` wide, shortened so that it never
// reaches the last column (where a terminal would wrap it onto a new line):
// the bar narrows, then the rate goes, then the bar, then the time left, then
// the label; at the end the text is cut. `columns` 0 (unknown): 80.
std::string FittedProgressLine(std::string_view label, int done, int total, double elapsedSeconds,
                               int columns);

}  // namespace ztv::cli
