// Time stamps as spreadsheet dates: number formats from the user's patterns
// and the OLE automation date.
#include "SpreadsheetValues.h"

#include <gtest/gtest.h>

namespace ztv {
namespace {

TEST(SpreadsheetDateFormat, PatternsBecomeExcelFormatCodes) {
  const std::pair<const char*, const char*> table[] = {
      {"dd.MM.yyyy", "dd.mm.yyyy"},
      {"H:mm:ss", "h:mm:ss"},
      {"M/d/yy", "m/d/yy"},
      {"h:mm:ss AP", "h:mm:ss AM/PM"},
      {"hh:mm ap", "hh:mm AM/PM"},
      {"dddd, d MMMM yyyy", "dddd, d mmmm yyyy"},
      {"ddd MMM", "ddd mmm"},
      {"yyyy-MM-dd", "yyyy-mm-dd"},
      // Quoted text stays literal text; '' is one quote.
      {"yyyy'г.'", "yyyy\"г.\""},
      {"d MMMM yyyy 'г'.", "d mmmm yyyy \"г\"."},
      {"H 'h' mm", "h \"h\" mm"},
      {"HH''mm", "hh'mm"},
      {"'It''s' H", "\"It's\" h"},
      // Letters that mean nothing to Qt are text to Excel as well.
      {"d.M.yyyy г.", "d.m.yyyy \"г\"."},
      {"yyy", "yy\"y\""},
      {"y", "\"y\""},
      {"dd\"MM", "dd\\\"mm"},
      // Milliseconds are the decimals of the seconds.
      {"HH:mm:ss.zzz", "hh:mm:ss.000"},
      {"HH:mm:ss z", "hh:mm:ss .000"},
      // A time zone has no counterpart.
      {"HH:mm:ss t", "hh:mm:ss"},
      {"", ""},
  };
  for (const auto& [pattern, format] : table) {
    EXPECT_EQ(SpreadsheetDateFormat(pattern), format) << pattern;
  }
}

TEST(SpreadsheetStampFormat, ShowsTheTimeOnlyWhenTheStampHasOne) {
  const RegionalFormats ru = RegionalFormats::Russian();
  RegionalFormats us;
  us.shortDatePattern = "M/d/yyyy";
  us.longTimePattern = "h:mm:ss AP";
  struct Case {
    DateTime stamp;
    const RegionalFormats& formats;
    const char* format;
  };
  const Case cases[] = {
      {{2004, 5, 20, 10, 30, 0, 100}, ru, "dd.mm.yyyy h:mm:ss"},
      {{2004, 5, 20, 0, 0, 0, 100}, ru, "dd.mm.yyyy"},  // midnight: the date alone
      {{2004, 5, 20, 0, 1, 0, 0}, ru, "dd.mm.yyyy h:mm:ss"},
      {{2004, 5, 20, 0, 0, 1, 0}, ru, "dd.mm.yyyy h:mm:ss"},
      {{2004, 5, 20, 21, 5, 0, 0}, us, "m/d/yyyy h:mm:ss AM/PM"},
      {{2004, 5, 20, 0, 0, 0, 0}, us, "m/d/yyyy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DateTimeText(c.stamp, c.formats));
    EXPECT_EQ(SpreadsheetStampFormat(c.stamp, c.formats), c.format);
    // The same rule as the text form: a time part exactly when the text has one.
    EXPECT_EQ(SpreadsheetStampFormat(c.stamp, c.formats).find(' ') != std::string::npos,
              DateTimeText(c.stamp, c.formats).find(' ') != std::string::npos);
  }
}

TEST(OleAutomationDate, DaysSince1899December30AndThePartOfTheDay) {
  struct Case {
    DateTime value;
    double date;
  };
  const Case cases[] = {
      {{2004, 5, 20, 10, 30, 0, 0}, 38127.4375},
      {{2004, 5, 20, 0, 0, 0, 0}, 38127},  // midnight: a whole number
      {{2004, 5, 20, 14, 5, 0, 0}, 38127 + 845 / 1440.0},
      {{2004, 5, 20, 23, 59, 59, 0}, 38127 + 86399 / 86400.0},
      {{2004, 5, 20, 10, 30, 0, 100}, 38127.4375 + 0.1 / 86400},
      {{1899, 12, 30, 0, 0, 0, 0}, 0},
      {{1899, 12, 30, 6, 0, 0, 0}, 0.25},
      {{1899, 12, 31, 0, 0, 0, 0}, 1},
      {{1900, 1, 1, 0, 0, 0, 0}, 2},
      {{1900, 2, 28, 0, 0, 0, 0}, 60},
      {{1900, 3, 1, 0, 0, 0, 0}, 61},  // 1900 was no leap year
      {{2000, 1, 1, 0, 0, 0, 0}, 36526},
      {{2000, 3, 1, 0, 0, 0, 0}, 36586},  // 2000 was one
      {{2004, 2, 29, 12, 0, 0, 0}, 38046.5},
      {{2005, 3, 14, 0, 0, 0, 0}, 38425},
      {{2165, 12, 31, 23, 59, 0, 0}, 97156 + 1439 / 1440.0},  // the last stamp a record can carry
      // Before day 0 the part of the day counts away from zero.
      {{1899, 12, 29, 6, 0, 0, 0}, -1.25},
      {{1899, 12, 29, 0, 0, 0, 0}, -1},
      {{1800, 1, 1, 0, 0, 0, 0}, -36522},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value.year) + "-" + std::to_string(c.value.month) + "-" +
                 std::to_string(c.value.day) + " " + std::to_string(c.value.hour) + ":" +
                 std::to_string(c.value.minute));
    EXPECT_DOUBLE_EQ(OleAutomationDate(c.value), c.date);
  }
}

}  // namespace
}  // namespace ztv
