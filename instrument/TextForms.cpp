/*
 * Turns numbers and dates into the texts the tool shows. Numbers get 15 significant digits; dates
 * are built by walking the pieces that DatePatternPieces splits a Qt-style pattern into.
 * RegionalFormats supplies the patterns, separators and names. DateTimeText adds the long time to
 * the short date only when the time of day is not midnight.
 */
#include "TextForms.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DatePattern.h"

namespace ztv {

// Fields not named here keep their default member values.
RegionalFormats RegionalFormats::Russian() {
  // Made whole rather than changed field by field: GCC 12 at -O3 takes the
  // assignment of a short literal to a string for an overlapping copy
  // (-Wrestrict).
  return RegionalFormats{
      .shortDatePattern = "dd.MM.yyyy",
      .longTimePattern = "H:mm:ss",
      .dateSeparator = ".",
      .timeSeparator = ":",
      .shortMonthNames = {"янв.", "февр.", "мар.", "апр.", "мая", "июн.", "июл.", "авг.", "сент.",
                          "окт.", "нояб.", "дек."},
      .longMonthNames = {"января", "февраля", "марта", "апреля", "мая", "июня", "июля", "августа",
                         "сентября", "октября", "ноября", "декабря"},
      .shortDayNames = {"пн", "вт", "ср", "чт", "пт", "сб", "вс"},
      .longDayNames = {"понедельник", "вторник", "среда", "четверг", "пятница", "суббота",
                       "воскресенье"},
      .timeZoneText = "",
  };
}

std::string NumberText(double value) {
  if (value == 0 || std::isnan(value)) return "0";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  std::string sign;
  if (value < 0) {
    sign = "-";
    value = -value;
  }
  // 15 significant digits: d.dddddddddddddde+XX
  char buffer[64];
  // %.14e gives one digit before the point and 14 after, which is 15 significant digits rounded by
  // the C library, followed by the exponent.
  std::snprintf(buffer, sizeof buffer, "%.14e", value);
  std::string digits;
  const char* p = buffer;
  // Collects the mantissa digits without the point and stops at 'e', so p is left pointing at the
  // exponent.
  for (; *p && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') digits += *p;
  }
  const int exponent = std::atoi(p + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string text = sign;
  // Plain notation for exponents -4..14, scientific otherwise: 0.0001 stays 0.0001, while 1e-5
  // becomes 1E-5 and 1e15 becomes 1E15.
  if (exponent >= -4 && exponent <= 14) {
    if (exponent >= 0) {
      const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= whole) {
        // Trailing zeros were stripped earlier, so 1200 (digits 12, exponent 3) is padded back out
        // to 4 whole digits.
        text += digits + std::string(whole - digits.size(), '0');
      } else {
        text += digits.substr(0, whole) + "." + digits.substr(whole);
      }
    } else {
      // Example: 0.0325 has digits 325 and exponent -2, giving "0.", then one zero, then 325.
      text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    return text;
  }
  text += digits.substr(0, 1);
  if (digits.size() > 1) {
    text += '.';
    text.append(digits, 1);
  }
  text += "E";
  if (exponent < 0) text += "-";
  text += std::to_string(std::abs(exponent));
  return text;
}

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month outside 1..12 has 0 days, so every day fails a range check against it.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int DayOfWeek(int year, int month, int day) {
  // Sakamoto's method: 0 = Sunday.
  static const int kOffsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count in the previous year, so that a leap day falls at the end of the
  // counted year.
  if (month < 3) year -= 1;
  const int sundayBased =
      (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
  // Returns 1..7 with Monday as 1 and Sunday as 7, matching the Monday-first name tables.
  return sundayBased == 0 ? 7 : sundayBased;
}

namespace {

std::string Padded(int value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) {
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  }
  return digits;
}

}  // namespace

std::string FormatDateTime(const DateTime& v, const std::string& pattern,
                           const RegionalFormats& formats) {
  const std::vector<DatePatternPiece> pieces = DatePatternPieces(pattern);
  // An AM/PM field anywhere switches h to a 12-hour clock for the whole pattern; H is never
  // affected.
  const bool twelveHour = HasAmPmField(pieces);
  std::string out;
  for (const DatePatternPiece& piece : pieces) {
    if (piece.kind == DatePatternPiece::Kind::Literal) {
      out += piece.letter;
      continue;
    }
    const int n = static_cast<int>(piece.count);
    switch (piece.letter) {
      case 'd':
        if (n <= 2) {
          out += Padded(v.day, n);
        } else {
          const int dow = DayOfWeek(v.year, v.month, v.day) - 1;
          // dow is 0 for Monday, which indexes the Monday-first name arrays.
          out += n == 3 ? formats.shortDayNames[dow] : formats.longDayNames[dow];
        }
        break;
      case 'M':
        if (n <= 2) {
          out += Padded(v.month, n);
        } else if (v.month >= 1 && v.month <= 12) {
          out +=
              n == 3 ? formats.shortMonthNames[v.month - 1] : formats.longMonthNames[v.month - 1];
        }
        break;
      case 'y':
        // Any count other than 4 gives the two-digit year, so y and yyy both give 04 for 2004.
        out += n == 4 ? Padded(v.year, 4) : Padded(v.year % 100, 2);
        break;
      case 'h': {
        int hour = v.hour;
        if (twelveHour) {
          // Hour 0 shows as 12, and hour 13 shows as 1.
          hour %= 12;
          if (hour == 0) hour = 12;
        }
        out += Padded(hour, n);
        break;
      }
      case 'H':
        out += Padded(v.hour, n);
        break;
      case 'm':
        out += Padded(v.minute, n);
        break;
      case 's':
        out += Padded(v.second, n);
        break;
      case 'z':
        // zzz pads 7 to 007, while any other count gives 7.
        out += n == 3 ? Padded(v.millisecond, 3) : std::to_string(v.millisecond);
        break;
      case 'A':
      case 'a': {
        // Hours before 12 take amText; a lowercase a lowercases only ASCII letters.
        std::string marker = v.hour < 12 ? formats.amText : formats.pmText;
        if (piece.letter == 'a') {
          for (char& ch : marker) {
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
          }
        }
        out += marker;
        break;
      }
      case 't':
        out += formats.timeZoneText;
        break;
    }
  }
  return out;
}

std::string DateText(const DateTime& value, const RegionalFormats& formats) {
  return FormatDateTime(value, formats.shortDatePattern, formats);
}

bool HasTimeOfDay(const DateTime& value) {
  // Milliseconds are ignored, so a record stamp at midnight with 100 ms counts as a bare date.
  return value.hour != 0 || value.minute != 0 || value.second != 0;
}

std::string DateTimeText(const DateTime& value, const RegionalFormats& formats) {
  std::string text = DateText(value, formats);
  if (HasTimeOfDay(value)) {
    text += ' ';
    text += FormatDateTime(value, formats.longTimePattern, formats);
  }
  return text;
}

}  // namespace ztv
