#pragma once
// Text forms of numbers, dates and times as the tool shows, exports and logs
// them. Numbers always use "." as the decimal separator; dates and times use
// the user's regional formats, which the caller passes in.

#include <array>
#include <string>

namespace ztv {

// A calendar date and time of day, as the computer's clock or a record gives it.
struct DateTime {
  int year = 2000;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  bool operator==(const DateTime&) const = default;
};

// The user's regional date and time settings. Patterns use Qt's date-time
// format letters (d dd ddd dddd M MM MMM MMMM yy yyyy h hh H HH m mm s ss z zzz
// AP ap A a t, quoted literal text).
struct RegionalFormats {
  std::string shortDatePattern = "dd.MM.yyyy";
  std::string longTimePattern = "H:mm:ss";
  std::string dateSeparator = ".";
  std::string timeSeparator = ":";
  std::string amText = "AM";
  std::string pmText = "PM";
  std::array<std::string, 12> shortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> longMonthNames{"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
  // Monday first.
  std::array<std::string, 7> shortDayNames{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  std::array<std::string, 7> longDayNames{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                          "Friday", "Saturday", "Sunday"};
  std::string timeZoneText;

  // The usual Russian settings: dd.MM.yyyy and H:mm:ss.
  static RegionalFormats Russian();
};

// Provides the regional formats in force at the moment of the call.
class IRegionalSettings {
 public:
  virtual ~IRegionalSettings() = default;
  virtual RegionalFormats Current() const = 0;
};

class FixedRegionalSettings final : public IRegionalSettings {
 public:
  explicit FixedRegionalSettings(RegionalFormats formats) : formats_(std::move(formats)) {}
  RegionalFormats Current() const override { return formats_; }

 private:
  RegionalFormats formats_;
};

// General number text: 15 significant digits, trailing zeros dropped, "." as
// the decimal separator; plain for 0.0001 <= |value| < 1e15, exponent form
// (2.5E-5, 1.023E32) otherwise.
std::string NumberText(double value);

// Formats a date-time with a Qt-style pattern.
std::string FormatDateTime(const DateTime& value, const std::string& pattern,
                           const RegionalFormats& formats);

// True unless the time of day is 00:00:00 (milliseconds are not counted).
bool HasTimeOfDay(const DateTime& value);

// The date in the short date format, then, unless the time of day is 00:00:00,
// a blank and the time in the long time format.
std::string DateTimeText(const DateTime& value, const RegionalFormats& formats);

// The date alone in the short date format.
std::string DateText(const DateTime& value, const RegionalFormats& formats);

// Gregorian calendar helpers.
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
// 1 = Monday ... 7 = Sunday.
int DayOfWeek(int year, int month, int day);

}  // namespace ztv
