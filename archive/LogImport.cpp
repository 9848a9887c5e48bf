#include "LogImport.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "DatePattern.h"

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

bool ValidUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t more;
    if (c < 0x80) {
      more = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
    } else {
      return false;
    }
    if (s.size() - i <= more) return false;
    for (std::size_t k = 1; k <= more; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += more + 1;
  }
  return true;
}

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

template <typename T>
std::optional<T> Number(const std::string& text) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

std::string LogTextAsUtf8(const std::string& bytes, bool* wasCp1251) {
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
      AppendUtf8(out, 0x0410 + (c - 0xC0));
    } else {
      AppendUtf8(out, kCp1251High[c - 0x80]);
    }
  }
  return out;
}

std::optional<DateTime> ParseDateTimeText(const std::string& text, const std::string& pattern,
                                          const RegionalFormats& formats) {
  const auto pieces = DatePatternPieces(pattern);
  const bool amPm = HasAmPmField(pieces);
  DateTime t{2000, 1, 1, 0, 0, 0, 0};
  std::optional<bool> pm;
  std::size_t at = 0;
  for (const DatePatternPiece& p : pieces) {
    if (p.kind == DatePatternPiece::Kind::Literal) {
      if (at >= text.size() || text[at] != p.letter) return std::nullopt;
      ++at;
      continue;
    }
    std::optional<int> v;
    const std::size_t fixed = p.count;  // "dd", "HH": two digits; "d": one or two
    switch (p.letter) {
      case 'd':
        if (p.count <= 2) {
          v = Digits(text, at, fixed, 2);
          if (v) t.day = *v;
        } else {
          v = p.count == 3 ? Name(text, at, formats.shortDayNames) : Name(text, at, formats.longDayNames);
        }
        break;
      case 'M':
        if (p.count <= 2) {
          v = Digits(text, at, fixed, 2);
        } else {
          v = p.count == 3 ? Name(text, at, formats.shortMonthNames)
                           : Name(text, at, formats.longMonthNames);
          if (v) ++*v;
        }
        if (v) t.month = *v;
        break;
      case 'y':
        v = Digits(text, at, p.count, p.count);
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
        if (formats.timeZoneText.empty() || SameLetters(text, at, formats.timeZoneText)) {
          at += formats.timeZoneText.size();
          v = 0;
        }
        break;
      default:
        break;
    }
    if (!v) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  if (amPm && pm) {
    if (t.hour < 1 || t.hour > 12) return std::nullopt;
    t.hour = t.hour % 12 + (*pm ? 12 : 0);
  }
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month) ||
      t.hour > 23 || t.minute > 59 || t.second > 59 || t.millisecond > 999) {
    return std::nullopt;
  }
  return t;
}

std::optional<ArchivedReading> ParseLogLine(const std::string& line, const RegionalFormats& formats,
                                            const ArchiveAddress& address,
                                            std::int64_t readAtUtcMs) {
  std::string text = line;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  // The three values are the last three words; the date and time before them.
  std::string words[3];
  for (int w = 2; w >= 0; --w) {
    const std::size_t blank = text.rfind(' ');
    if (blank == std::string::npos) return std::nullopt;
    words[w] = text.substr(blank + 1);
    text.resize(blank);
  }
  auto stamp = ParseDateTimeText(text, formats.shortDatePattern + " " + formats.longTimePattern,
                                 formats);
  // At midnight the log gives the date alone.
  if (!stamp) {
    stamp = ParseDateTimeText(text, formats.shortDatePattern, formats);
    if (stamp && HasTimeOfDay(*stamp)) stamp.reset();
  }
  const auto flow = Number<double>(words[0]);
  const auto celsius = Number<int>(words[1]);
  const auto dose = Number<double>(words[2]);
  if (!stamp || !flow || !celsius || !dose || !std::isfinite(*flow) || *flow < 0 ||
      !std::isfinite(*dose)) {
    return std::nullopt;
  }
  ArchivedReading reading;
  reading.address = address;
  reading.source = ArchiveSource::Log;
  reading.stamp = *stamp;
  reading.flowSpeed = *flow;
  reading.temperature = *celsius + 273;
  reading.doseRate = *dose;
  reading.readAtUtcMs = readAtUtcMs;
  return reading;
}

}  // namespace ztv
