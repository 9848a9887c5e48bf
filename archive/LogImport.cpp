/*
 * Reads lines of a readings log back into ArchivedReading values. LogLineSplitter cuts raw bytes
 * into numbered lines: it caps each line's length, drops a character left incomplete by the cut,
 * and converts a line that is not valid UTF-8 as Windows-1251. LogLineReader takes a line's last
 * three words as flow speed, °C and dose rate, then parses the text before them as a date and time
 * against a list of regional forms, trying first the form that matched last. A value outside what
 * the instrument's words can give makes the line OutOfRange with a problem text, in which
 * ShownLineText shortens and escapes the offending word.
 */
#include "LogImport.h"

#include <cctype>
#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "DatePattern.h"
#include "Records.h"

namespace ztv {

namespace {

// Windows-1251's upper half (0x80..0xBF; 0xC0..0xFF are А..я in order).
constexpr char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

// Writes only one-, two- and three-byte forms. The callers here pass only characters below
// U+10000: U+0410 onward, or char16_t table entries.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-8 as it is defined: no overlong form, no surrogate (U+D800..U+DFFF),
// nothing above U+10FFFF. Windows-1251 text such as "аЂЂ" (E0 80 80) or
// "н¬і" (ED AC B3) has the shape of a three-byte character but is none.
bool ValidUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t more;
    // The range of the second byte, narrower than 80..BF after E0, ED, F0, F4.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c < 0x80) {
      more = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // s.size() - i - 1 bytes follow the lead, so "<= more" means too few of them; E0 A0 at the end
    // of the text, for example, fails.
    if (s.size() - i <= more) return false;
    if (more > 0) {
      const auto second = static_cast<unsigned char>(s[i + 1]);
      if (second < low || second > high) return false;
    }
    for (std::size_t k = 1; k <= more; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += more + 1;
  }
  return true;
}

// Compares ASCII letters without regard to case. An empty word never matches, so an empty AM or PM
// text never matches a field.
bool SameLetters(const std::string& text, std::size_t at, const std::string& word) {
  if (word.empty() || text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) !=
        std::tolower(static_cast<unsigned char>(word[i]))) {
      return false;
    }
  }
  return true;
}

// Reads `min`..`max` digits at `at`.
std::optional<int> Digits(const std::string& text, std::size_t& at, std::size_t min,
                          std::size_t max) {
  // Takes up to max digits greedily. For "d" (min 1, max 2), "7/" gives 7 and advances at by 1,
  // and "12/" gives 12. With fewer than min digits, at is left where it was.
  std::size_t n = 0;
  int value = 0;
  while (n < max && at + n < text.size() && std::isdigit(static_cast<unsigned char>(text[at + n]))) {
    value = value * 10 + (text[at + n] - '0');
    ++n;
  }
  if (n < min) return std::nullopt;
  at += n;
  return value;
}

// The longest of `names` that the text holds at `at`; its index.
template <std::size_t N>
std::optional<int> Name(const std::string& text, std::size_t& at,
                        const std::array<std::string, N>& names) {
  // The longest match wins, so of two names where one begins the other, the longer is taken. With
  // no match, length stays 0 and at does not move.
  std::optional<int> found;
  std::size_t length = 0;
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i].size() > length && SameLetters(text, at, names[i])) {
      found = static_cast<int>(i);
      length = names[i].size();
    }
  }
  at += length;
  return found;
}

}  // namespace

std::string LogTextAsUtf8(const std::string& bytes, bool* wasCp1251) {
  // Valid UTF-8 is kept as it is, except that a leading byte-order mark (EF BB BF) is removed.
  if (ValidUtf8(bytes)) {
    if (wasCp1251) *wasCp1251 = false;
    return bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
  }
  if (wasCp1251) *wasCp1251 = true;
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else if (c >= 0xC0) {
      // Bytes C0..FF map in order to U+0410 onward, so C0 gives U+0410 and FF gives U+044F.
      AppendUtf8(out, 0x0410 + (c - 0xC0));
    } else {
      // Bytes 80..BF are looked up in the 64-entry table at c - 0x80.
      AppendUtf8(out, kCp1251High[c - 0x80]);
    }
  }
  return out;
}

namespace {

std::optional<DateTime> ParseDateTimePieces(const std::string& text,
                                            const std::vector<DatePatternPiece>& pieces,
                                            const RegionalFormats& formats) {
  const bool amPm = HasAmPmField(pieces);
  // Fields the pattern lacks keep these defaults; a pattern with no time fields, for example,
  // gives 00:00:00.000.
  DateTime t{2000, 1, 1, 0, 0, 0, 0};
  std::optional<bool> pm;
  std::size_t at = 0;
  for (const DatePatternPiece& p : pieces) {
    if (p.kind == DatePatternPiece::Kind::Literal) {
      // A literal must be the exact next character of the text.
      if (at >= text.size() || text[at] != p.letter) return std::nullopt;
      ++at;
      continue;
    }
    std::optional<int> v;
    // The field's letter count is the minimum number of digits: "dd" needs two, while "d" takes
    // one or two.
    const std::size_t fixed = p.count;  // "dd", "HH": two digits; "d": one or two
    switch (p.letter) {
      case 'd':
        if (p.count <= 2) {
          v = Digits(text, at, fixed, 2);
          if (v) t.day = *v;
        } else {
          // A day's name only has to match; it does not set t.day, which comes only from a numeric
          // day field.
          v = p.count == 3 ? Name(text, at, formats.shortDayNames) : Name(text, at, formats.longDayNames);
        }
        break;
      case 'M':
        if (p.count <= 2) {
          v = Digits(text, at, fixed, 2);
        } else {
          v = p.count == 3 ? Name(text, at, formats.shortMonthNames)
                           : Name(text, at, formats.longMonthNames);
          // Name gives a 0-based index, while months are 1..12.
          if (v) ++*v;
        }
        if (v) t.month = *v;
        break;
      case 'y':
        v = Digits(text, at, p.count, p.count);
        // A two-digit year is read as 2000 + yy, so "24" gives 2024. "yyyy" needs exactly four
        // digits.
        if (v) t.year = p.count == 2 ? 2000 + *v : *v;
        break;
      case 'h':
      case 'H':
        v = Digits(text, at, fixed, 2);
        if (v) t.hour = *v;
        break;
      case 'm':
        v = Digits(text, at, fixed, 2);
        if (v) t.minute = *v;
        break;
      case 's':
        v = Digits(text, at, fixed, 2);
        if (v) t.second = *v;
        break;
      case 'z':
        // "zzz" needs three digits, while "z" takes one to three, so "5" gives 5 ms.
        v = Digits(text, at, p.count == 3 ? 3 : 1, 3);
        if (v) t.millisecond = *v;
        break;
      case 'A':
      case 'a':
        if (SameLetters(text, at, formats.amText)) {
          at += formats.amText.size();
          pm = false;
          v = 0;
        } else if (SameLetters(text, at, formats.pmText)) {
          at += formats.pmText.size();
          pm = true;
          v = 0;
        }
        break;
      case 't':
        // An empty time zone text matches while taking no characters.
        if (formats.timeZoneText.empty() || SameLetters(text, at, formats.timeZoneText)) {
          at += formats.timeZoneText.size();
          v = 0;
        }
        break;
      default:
        break;
    }
    // Any field that did not read, including one with a letter not handled above, fails the whole
    // text.
    if (!v) return std::nullopt;
  }
  // The whole text must be used up; anything left after the last piece fails the parse.
  if (at != text.size()) return std::nullopt;
  if (amPm && pm) {
    if (t.hour < 1 || t.hour > 12) return std::nullopt;
    // Converts 12-hour to 24-hour time: 12 AM gives 0, 12 PM gives 12, and 3 PM gives 15.
    t.hour = t.hour % 12 + (*pm ? 12 : 0);
  }
  // The ranges are checked only once every field has been read. DaysInMonth turns away a 29
  // February outside leap years, for example.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month) ||
      t.hour > 23 || t.minute > 59 || t.second > 59 || t.millisecond > 999) {
    return std::nullopt;
  }
  return t;
}

}  // namespace

std::optional<DateTime> ParseDateTimeText(const std::string& text, const std::string& pattern,
                                          const RegionalFormats& formats) {
  return ParseDateTimePieces(text, DatePatternPieces(pattern), formats);
}

const LogValueLimits& InstrumentLogLimits() {
  // Worked out once, on the first call, by running through all 65536 words of the dose rate's
  // packing.
  static const LogValueLimits limits = [] {
    LogValueLimits l{};
    l.maxFlowSpeed = FlowSpeedValue(0xFFFF);
    l.minCelsius = -273;
    // A log line's temperature is the word less 273 (the archive keeps °C + 273), so the words
    // 0..0xFFFF give -273..0xFFFF-273.
    l.maxCelsius = 0xFFFF - 273;
    // Every word the dose rate's packing has.
    l.minDoseRate = 0;
    l.maxDoseRate = 0;
    for (std::uint32_t word = 0; word <= 0xFFFF; ++word) {
      const double value = DoseRateValue(static_cast<std::uint16_t>(word));
      // The smallest positive value is the minimum, because Read accepts a dose of exactly 0 on
      // its own.
      if (value > 0 && (l.minDoseRate == 0 || value < l.minDoseRate)) l.minDoseRate = value;
      if (value > l.maxDoseRate) l.maxDoseRate = value;
    }
    return l;
  }();
  return limits;
}

namespace {

// The forms' identity: what a date text depends on.
std::string FormKey(const RegionalFormats& f) {
  // Appended piece by piece: g++ 12 at -O3 takes `'\n' + std::string` for
  // a memcpy that may overlap (-Wrestrict), which -Werror stops.
  std::string key;
  // Each part ends with '\n', so the parts ("ab", "c") and ("a", "bc") give different keys.
  const auto add = [&key](const std::string& part) {
    key += part;
    key += '\n';
  };
  for (const std::string* part :
       {&f.shortDatePattern, &f.longTimePattern, &f.amText, &f.pmText, &f.timeZoneText}) {
    add(*part);
  }
  for (const auto& n : f.shortMonthNames) add(n);
  for (const auto& n : f.longMonthNames) add(n);
  for (const auto& n : f.shortDayNames) add(n);
  for (const auto& n : f.longDayNames) add(n);
  return key;
}

}  // namespace

std::vector<RegionalFormats> UsualLogDateForms(const RegionalFormats& current) {
  RegionalFormats c;  // English names
  c.shortDatePattern = "d MMM yyyy";
  c.longTimePattern = "HH:mm:ss";
  // The one-character separators as strings of their own: g++ 12 at -O3
  // warns of an overlapping copy when a short literal is assigned here.
  c.dateSeparator = std::string(1, ' ');
  RegionalFormats iso;
  iso.shortDatePattern = "yyyy-MM-dd";
  iso.longTimePattern = "HH:mm:ss";
  iso.dateSeparator = std::string(1, '-');
  std::vector<RegionalFormats> forms;
  std::vector<std::string> keys;
  // The order is the order of priority: the current forms, then Russian, then "d MMM yyyy", then
  // ISO. A form whose key equals an earlier one's is dropped, for example when the current forms
  // are already the Russian ones.
  for (const RegionalFormats& f : {current, RegionalFormats::Russian(), c, iso}) {
    const std::string key = FormKey(f);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(key);
    forms.push_back(f);
  }
  return forms;
}

LogLineReader::LogLineReader(const std::vector<RegionalFormats>& forms,
                             const ArchiveAddress& address, std::int64_t readAtUtcMs)
    : address_(address), readAtUtcMs_(readAtUtcMs) {
  std::vector<std::string> keys;
  for (const RegionalFormats& f : forms) {
    const std::string key = FormKey(f);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(key);
    // Each form gets two patterns: the date and time joined by a space, and the date alone for
    // lines at midnight.
    forms_.push_back(Form{f, DatePatternPieces(f.shortDatePattern + " " + f.longTimePattern),
                          DatePatternPieces(f.shortDatePattern)});
  }
}

std::optional<DateTime> LogLineReader::StampIn(const Form& form, const std::string& text) const {
  auto stamp = ParseDateTimePieces(text, form.dateAndTime, form.formats);
  // At midnight the log gives the date alone.
  if (!stamp) {
    stamp = ParseDateTimePieces(text, form.dateAlone, form.formats);
    // A parse of the date alone is kept only when the stamp it gives has no time of day.
    if (stamp && HasTimeOfDay(*stamp)) stamp.reset();
  }
  return stamp;
}

namespace {

enum class NumberRead { Ok, NotANumber, TooLarge };

template <typename T>
NumberRead ReadNumber(const std::string& text, T& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars must use up the whole word. An empty word, or "1,5" (which reads "1" and stops at
  // the comma), is NotANumber.
  if (ptr != end || text.empty()) return NumberRead::NotANumber;
  // Out of range still leaves ptr at the end of the number, so the word has the shape of a number
  // and Read reports it as OutOfRange rather than NotALine.
  if (ec == std::errc::result_out_of_range) return NumberRead::TooLarge;
  if (ec != std::errc()) return NumberRead::NotANumber;
  return NumberRead::Ok;
}

}  // namespace

LogLineOutcome LogLineReader::Read(const std::string& line) {
  LogLineOutcome outcome;
  std::string text = line;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  // A blank line returns before kind is set to NotALine, so it stays apart from a line that is not
  // the log's.
  if (text.find_first_not_of(" \t\r") == std::string::npos) return outcome;
  outcome.kind = LogLineOutcome::Kind::NotALine;
  // The three values are the last three words; the date and time before them.
  std::string words[3];
  // Words are split from the right at single spaces: "01.02.2024 10:00:00 1.5 20 0" gives "1.5",
  // "20" and "0" and leaves "01.02.2024 10:00:00" for the stamp. Two spaces in a row give an empty
  // word, which reads as NotANumber.
  for (int w = 2; w >= 0; --w) {
    const std::size_t blank = text.rfind(' ');
    if (blank == std::string::npos) return outcome;
    words[w] = text.substr(blank + 1);
    text.resize(blank);
  }
  // The numbers first: they are quick to read, and a line without them is no
  // line of the log, whatever its start.
  double flow = 0;
  // The temperature is read as an integer, so "20.5" is NotANumber and the line becomes NotALine.
  long long celsius = 0;
  double dose = 0;
  const NumberRead flowRead = ReadNumber(words[0], flow);
  const NumberRead celsiusRead = ReadNumber(words[1], celsius);
  const NumberRead doseRead = ReadNumber(words[2], dose);
  for (const NumberRead r : {flowRead, celsiusRead, doseRead}) {
    if (r == NumberRead::NotANumber) return outcome;
  }
  if (forms_.empty()) return outcome;
  // last_ is tried first, then the other forms in order, and a form that matches becomes last_, so
  // a log in one form costs one parse per line.
  std::optional<DateTime> stamp = StampIn(forms_[last_], text);
  for (std::size_t i = 0; !stamp && i < forms_.size(); ++i) {
    if (i == last_) continue;
    stamp = StampIn(forms_[i], text);
    if (stamp) last_ = i;
  }
  if (!stamp) return outcome;

  const LogValueLimits& limits = InstrumentLogLimits();
  const auto shown = [](const std::string& word) { return "«" + ShownLineText(word, false) + "»"; };
  // Written as a negated range test so that a NaN, which from_chars reads from "nan", also fails.
  if (flowRead != NumberRead::Ok || !(flow >= 0 && flow <= limits.maxFlowSpeed)) {
    outcome.problem = "скорость потока " + shown(words[0]) + " м/с: прибор даёт от 0 до " +
                      NumberText(limits.maxFlowSpeed);
  } else if (celsiusRead != NumberRead::Ok || celsius < limits.minCelsius ||
             celsius > limits.maxCelsius) {
    outcome.problem = "температура " + shown(words[1]) + " °C: прибор даёт от " +
                      std::to_string(limits.minCelsius) + " до " +
                      std::to_string(limits.maxCelsius);
  } else if (doseRead != NumberRead::Ok ||
             !(dose == 0 || (dose >= limits.minDoseRate && dose <= limits.maxDoseRate))) {
    outcome.problem = "мощность дозы " + shown(words[2]) + " Зв/ч: прибор даёт 0 или от " +
                      NumberText(limits.minDoseRate) + " до " + NumberText(limits.maxDoseRate);
  }
  // Only the first bad value is reported, checked in the order flow speed, temperature, dose rate.
  if (!outcome.problem.empty()) {
    outcome.kind = LogLineOutcome::Kind::OutOfRange;
    return outcome;
  }
  outcome.kind = LogLineOutcome::Kind::Reading;
  ArchivedReading& reading = outcome.reading;
  reading.address = address_;
  reading.source = ArchiveSource::Log;
  reading.stamp = *stamp;
  // A zero written with a sign ("-0") is the instrument's zero: never a
  // negative zero in the archive, its tables and its workbooks.
  reading.flowSpeed = flow == 0 ? 0.0 : flow;
  // 20 °C, for example, is stored as 293. celsius has already been checked to lie within the
  // limits.
  reading.temperature = static_cast<double>(celsius + 273);
  reading.doseRate = dose == 0 ? 0.0 : dose;
  reading.readAtUtcMs = readAtUtcMs_;
  return outcome;
}

std::optional<ArchivedReading> ParseLogLine(const std::string& line, const RegionalFormats& formats,
                                            const ArchiveAddress& address,
                                            std::int64_t readAtUtcMs) {
  // The user's formats; then the usual Russian ones, which a log brought
  // from another computer most likely has.
  LogLineReader reader({formats, RegionalFormats::Russian()}, address, readAtUtcMs);
  LogLineOutcome outcome = reader.Read(line);
  if (outcome.kind != LogLineOutcome::Kind::Reading) return std::nullopt;
  return outcome.reading;
}

namespace {

// The length of `text` without a character that the cut left incomplete.
std::size_t WithoutCutCharacter(const std::string& text) {
  // Steps back over at most three continuation bytes (10xxxxxx) to find where the last character
  // starts.
  std::size_t start = text.size();
  for (int back = 0; back < 3 && start > 0; ++back) {
    const auto c = static_cast<unsigned char>(text[start - 1]);
    if ((c & 0xC0) != 0x80) break;
    --start;
  }
  // The text is empty or holds only continuation bytes: nothing to trim.
  if (start == 0) return text.size();
  const auto lead = static_cast<unsigned char>(text[start - 1]);
  const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  const std::size_t have = text.size() - (start - 1);
  // For a text ending in a two-byte lead with nothing after it, have is 1 and need is 2, so the
  // lead is dropped. A complete last character, or an ASCII byte, keeps the whole length.
  return lead >= 0xC0 && have < need ? start - 1 : text.size();
}

}  // namespace

void LogLineSplitter::Add(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    any_ = true;
    // room is what is left of kLogLineKept. Bytes past it are dropped and the line marked cut, but
    // the search for '\n' goes on so the next line still starts in the right place.
    const std::size_t room = kLogLineKept - std::min(kLogLineKept, line_.size());
    if (piece.size() > room) cut_ = true;
    line_.append(piece.substr(0, std::min(room, piece.size())));
    // With no newline, the partial line waits for the next Add or for End.
    if (end == std::string_view::npos) return;
    Emit();
    bytes.remove_prefix(end + 1);
  }
}

void LogLineSplitter::End() {
  // any_ means bytes arrived after the last emitted line, so text ending in '\n' gives no extra
  // empty line, while a last line without '\n' is still emitted.
  if (any_) Emit();
}

void LogLineSplitter::Emit() {
  ++number_;
  // A CRLF line ends in '\r' here. A cut line's last byte is not the line's real end, so it is
  // left alone.
  if (!cut_ && !line_.empty() && line_.back() == '\r') line_.pop_back();
  if (cut_) line_.resize(WithoutCutCharacter(line_));
  // A byte-order mark counts at the file's start only.
  onLine_(number_, number_ == 1 || !ValidUtf8(line_) ? LogTextAsUtf8(line_) : line_, cut_);
  line_.clear();
  cut_ = false;
  any_ = false;
}

std::string ShownLineText(const std::string& utf8, bool cut) {
  std::string shown;
  std::size_t characters = 0;
  std::size_t i = 0;
  char escape[16];
  // Stops after kShownLineCharacters characters, each escape counting as one character.
  while (i < utf8.size() && characters < kShownLineCharacters) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the length, clamped to the bytes left, so a character cut at the end
    // never reads past the text.
    std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    length = std::min(length, utf8.size() - i);
    // C0 controls and DEL are shown as \xNN; a tab, for example, becomes \x09.
    if (c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      shown += escape;
    } else if (c == 0xC2 && length == 2 && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
      // U+0080..U+009F, the second set of control characters.
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned char>(utf8[i + 1]));
      shown += escape;
    } else if (c >= 0x80 && c < 0xC0) {
      // A continuation byte where a character should start is shown alone and stepped over by one
      // byte.
      std::snprintf(escape, sizeof escape, "\\x%02X", c);  // a stray byte
      length = 1;
      shown += escape;
    } else {
      shown.append(utf8, i, length);
    }
    i += length;
    ++characters;
  }
  // The ellipsis marks a line cut by the splitter or shortened here.
  if (cut || i < utf8.size()) shown += "…";
  return shown;
}

}  // namespace ztv
