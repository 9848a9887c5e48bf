#pragma once
// How a spreadsheet holds the bank workbook's time stamps as real dates: the
// number format that shows a stamp as the tool's own text shows it, and the
// OLE automation date that Excel's automation interface takes.

#include <string>

#include "TextForms.h"

namespace ztv {

// A Qt-style date or time pattern (the letters of RegionalFormats) turned
// into a spreadsheet number format in Excel's en-US syntax: dd.MM.yyyy gives
// dd.mm.yyyy, H:mm:ss gives h:mm:ss, AP gives AM/PM. Every other character
// that is not a plain separator is quoted, so the code is always one Excel
// accepts; the time zone has no counterpart and is left out.
std::string SpreadsheetDateFormat(const std::string& qtPattern);

// The number format of a time-stamp cell, so that it reads as DateTimeText
// does: the short date, and, when `stamp` has a time of day, a blank and the
// long time.
std::string SpreadsheetStampFormat(const DateTime& stamp, const RegionalFormats& formats);

// The OLE automation date (VT_DATE) of a date and time: whole days since
// 1899-12-30, plus the elapsed part of the day. Before that day the whole
// days count down while the part of the day still counts up, as the format
// has it: 1899-12-29 06:00 is -1.25.
double OleAutomationDate(const DateTime& value);

}  // namespace ztv
