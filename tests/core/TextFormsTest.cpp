/*
 * Checks the text forms used for readings and time stamps: NumberText's decimal and exponent
 * output, date and time text from regional patterns, the pattern letters of FormatDateTime, and
 * the calendar helpers. The locale test changes the process-wide numeric locale and sets it back.
 */
#include "TextForms.h"

#include <gtest/gtest.h>

#include <clocale>

namespace ztv {
namespace {

TEST(NumberText, FlowSpeedsAndExponentForms) {
  // Plain decimals run from 0.0001 up to 15 integer digits, with exponent form outside, so
  // 0.000099 becomes 9.9E-5 and 1e15 becomes 1E15; 0.1 + 0.2 prints as 0.3 since its binary noise
  // lies past the fifteenth significant digit.
  const std::pair<double, const char*> table[] = {
      {0, "0"},
      {5 / 100.0, "0.05"},
      {1200 / 100.0, "12"},
      {1230 / 100.0, "12.3"},
      {65535 / 100.0, "655.35"},
      {0.0001, "0.0001"},
      {0.000099, "9.9E-5"},
      {123456789012345.0, "123456789012345"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      {1.5e15, "1.5E15"},
      {0.1 + 0.2, "0.3"},
      {-12.5, "-12.5"},
      {100, "100"},
  };
  for (const auto& [value, text] : table) EXPECT_EQ(NumberText(value), text) << value;
}

TEST(NumberText, IgnoresTheProcessLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
  // Either locale writes numbers with a decimal comma, so a point in the result shows NumberText
  // does not follow LC_NUMERIC.
  if (std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") || std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    EXPECT_EQ(NumberText(12.3), "12.3");
    EXPECT_EQ(NumberText(2.5e-5), "2.5E-5");
  } else {
    // GTEST_SKIP returns at once, which leaves nothing to restore because both failed setlocale
    // calls left the locale unchanged.
    GTEST_SKIP() << "no locale with a decimal comma installed";
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(DateTimeText, RussianSettings) {
  const auto ru = RegionalFormats::Russian();
  EXPECT_EQ(DateTimeText({2004, 5, 20, 10, 30, 0, 100}, ru), "20.05.2004 10:30:00");
  // At midnight with zero minutes and seconds the text is the date alone, even with 100 in the
  // last field; hours are not padded, giving 0:01:00.
  EXPECT_EQ(DateTimeText({2004, 5, 20, 0, 0, 0, 100}, ru), "20.05.2004");
  EXPECT_EQ(DateTimeText({2004, 5, 20, 0, 1, 0, 0}, ru), "20.05.2004 0:01:00");
  EXPECT_EQ(DateTimeText({2004, 5, 20, 14, 5, 9, 0}, ru), "20.05.2004 14:05:09");
  EXPECT_EQ(DateText({2005, 3, 14, 23, 59, 0, 0}, ru), "14.03.2005");
}

TEST(FormatDateTime, PatternLetters) {
  RegionalFormats f;
  const DateTime t{2006, 3, 7, 21, 5, 30, 42};
  const std::pair<const char*, const char*> table[] = {
      {"M/d/yy", "3/7/06"},
      {"h:mm:ss AP", "9:05:30 PM"},
      {"hh:mm ap", "09:05 pm"},
      {"HH:mm:ss.zzz", "21:05:30.042"},
      {"dddd, MMMM d, yyyy", "Tuesday, March 7, 2006"},
      {"ddd MMM", "Tue Mar"},
      {"yyyy-MM-dd'T'HH", "2006-03-07T21"},
      {"'o''clock' H", "o'clock 21"},
  };
  for (const auto& [pattern, text] : table)
    EXPECT_EQ(FormatDateTime(t, pattern, f), text) << pattern;
  // In 12-hour form hour 0 reads as 12 AM and hour 12 as 12 PM.
  EXPECT_EQ(FormatDateTime({2006, 3, 7, 0, 0, 0, 0}, "h AP", f), "12 AM");
  EXPECT_EQ(FormatDateTime({2006, 3, 7, 12, 0, 0, 0}, "h AP", f), "12 PM");
}

TEST(Calendar, LeapYearsAndWeekdays) {
  EXPECT_TRUE(IsLeapYear(2004));
  EXPECT_FALSE(IsLeapYear(2005));
  // 2100 divides by 100 but not by 400, so it is no leap year, while 2000 is.
  EXPECT_FALSE(IsLeapYear(2100));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_EQ(DaysInMonth(2004, 2), 29);
  EXPECT_EQ(DaysInMonth(2005, 2), 28);
  EXPECT_EQ(DaysInMonth(2005, 4), 30);
  // DayOfWeek counts from Sunday as 0, so Wednesday is 3 and Saturday is 6.
  EXPECT_EQ(DayOfWeek(2026, 12, 16), 3);  // a Wednesday
  EXPECT_EQ(DayOfWeek(2000, 1, 1), 6);    // a Saturday
}

}  // namespace
}  // namespace ztv
