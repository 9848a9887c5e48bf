/*
 * Puts the steady and local clocks behind the core's interfaces and turns Qt locale data into
 * RegionalFormats: patterns, separators, AM/PM texts, and month and day names. EveryLocalesFormats
 * runs that conversion over every locale Qt knows. It keeps one entry per distinct set of formats,
 * with the C locale first.
 */
#include "SystemClocks.h"

#include <QDateTime>
#include <QLocale>
#include <chrono>
#include <set>
#include <string>
#include <thread>

namespace ztv {

Millis SteadyClock::Now() {
  // Milliseconds since the steady clock's epoch, truncated toward zero. Only the differences
  // between two readings mean anything.
  return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch());
}

void SteadyClock::SleepFor(Millis duration) {
  std::this_thread::sleep_for(duration);
}

DateTime SystemLocalClock::Now() {
  const QDateTime now = QDateTime::currentDateTime();
  const QDate d = now.date();
  const QTime t = now.time();
  return DateTime{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()};
}

namespace {

// The first character of a pattern that is neither a format letter nor quoted.
std::string SeparatorIn(const QString& pattern, const char* fallback) {
  // Quote characters toggle a quoted run and are skipped. Letters, digits and spaces count as
  // format parts, so "dd.MM.yyyy" gives ".". A pattern with no other character gives the fallback.
  bool quoted = false;
  for (QChar c : pattern) {
    if (c == u'\'') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && !c.isLetterOrNumber() && !c.isSpace()) return QString(c).toStdString();
  }
  return fallback;
}

// Qt's long time format carries the time zone ("t"); the clock label and the
// log show local time without it.
QString WithoutTimeZone(const QString& pattern) {
  QString out;
  bool quoted = false;
  for (QChar c : pattern) {
    // A quote toggles the state but stays in the output, so quoted text survives. An unquoted 't'
    // is dropped, and the trim removes a space left at the end: "HH:mm:ss t" becomes "HH:mm:ss".
    if (c == u'\'') quoted = !quoted;
    if (!quoted && c == u't') continue;
    out += c;
  }
  return out.trimmed();
}

}  // namespace

RegionalFormats FormatsOfLocale(const QLocale& locale) {
  RegionalFormats f;
  f.shortDatePattern = locale.dateFormat(QLocale::ShortFormat).toStdString();
  f.longTimePattern = WithoutTimeZone(locale.timeFormat(QLocale::LongFormat)).toStdString();
  f.dateSeparator = SeparatorIn(locale.dateFormat(QLocale::ShortFormat), "/");
  f.timeSeparator = SeparatorIn(locale.timeFormat(QLocale::LongFormat), ":");
  f.amText = locale.amText().toStdString();
  f.pmText = locale.pmText().toStdString();
  // Qt numbers months 1 to 12 and days 1 (Monday) to 7, while the arrays are filled from index 0.
  for (int m = 1; m <= 12; ++m) {
    f.shortMonthNames[static_cast<std::size_t>(m - 1)] =
        locale.monthName(m, QLocale::ShortFormat).toStdString();
    f.longMonthNames[static_cast<std::size_t>(m - 1)] =
        locale.monthName(m, QLocale::LongFormat).toStdString();
  }
  for (int d = 1; d <= 7; ++d) {
    f.shortDayNames[static_cast<std::size_t>(d - 1)] =
        locale.dayName(d, QLocale::ShortFormat).toStdString();
    f.longDayNames[static_cast<std::size_t>(d - 1)] =
        locale.dayName(d, QLocale::LongFormat).toStdString();
  }
  return f;
}

std::vector<RegionalFormats> EveryLocalesFormats() {
  std::vector<RegionalFormats> forms{FormatsOfLocale(QLocale::c())};
  std::set<std::string> seen;
  for (const QLocale& locale :
       QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
    RegionalFormats f = FormatsOfLocale(locale);
    // The separators are left out of the key because they come from patterns already in it.
    // Locales with equal patterns, AM/PM texts and names share a key, and only the first is kept.
    // The C locale's key is never put in the set, so a locale identical to it is still added.
    std::string key = f.shortDatePattern + '\n' + f.longTimePattern + '\n' + f.amText + '\n' +
                      f.pmText;
    for (const auto& n : f.shortMonthNames) key += '\n' + n;
    for (const auto& n : f.longMonthNames) key += '\n' + n;
    for (const auto& n : f.shortDayNames) key += '\n' + n;
    for (const auto& n : f.longDayNames) key += '\n' + n;
    if (seen.insert(key).second) forms.push_back(std::move(f));
  }
  return forms;
}

RegionalFormats SystemRegionalSettings::Current() const {
  return FormatsOfLocale(QLocale::system());
}

}  // namespace ztv
