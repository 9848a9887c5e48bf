/*
 * Builds the text forms of the command line's output: CSV fields, JSON strings and numbers, ISO
 * 8601 date and time stamps, durations, and the progress line. ProgressLineOf assembles a line
 * from optional parts. FittedProgressLine keeps trying smaller sets of parts until TextColumns
 * says the line fits the terminal, and if none fits it cuts the text at a character boundary.
 */
#include "TextOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ztv::cli {

namespace {

// Pads to at least two digits; 7 gives "07", while 123 stays "123".
std::string TwoDigits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

}  // namespace

std::string CsvField(std::string_view text) {
  // A blank at either end is also quoted, so that a reader that trims fields keeps it.
  const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    // Each quote is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

bool IsJsonNumber(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  // An empty text, or a lone "-", is no number.
  if (i >= text.size()) return false;
  // A leading zero stands alone: in "012" the '1' after the zero is neither '.' nor an exponent,
  // so the final length check fails.
  if (text[i] == '0') {
    ++i;
  } else if (digits() == 0) {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

std::string JsonNumber(std::string_view text) {
  return IsJsonNumber(text) ? std::string(text) : JsonString(text);
}

std::string IsoDate(const DateTime& value) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", value.year, value.month, value.day);
  return text;
}

std::string IsoMinute(const DateTime& value) {
  return IsoDate(value) + "T" + TwoDigits(value.hour) + ":" + TwoDigits(value.minute);
}

std::string IsoDateTime(const DateTime& value) {
  return IsoMinute(value) + ":" + TwoDigits(value.second);
}

std::string ClockDuration(double seconds) {
  // Rounded to whole seconds, with anything negative taken as 0: 3725.4 gives "1:02:05", and 90
  // gives "1:30".
  const long long total = seconds > 0 ? std::llround(seconds) : 0;
  const long long h = total / 3600;
  const int m = static_cast<int>(total / 60 % 60);
  const int s = static_cast<int>(total % 60);
  if (h > 0) return std::to_string(h) + ":" + TwoDigits(m) + ":" + TwoDigits(s);
  return std::to_string(m) + ":" + TwoDigits(s);
}

namespace {

// The pieces of a progress line; each may be left out.
struct ProgressParts {
  int barWidth = 24;  // 0: no bar
  bool label = true;
  bool rate = true;
  bool timeLeft = true;
};

std::string ProgressLineOf(std::string_view label, int done, int total, double elapsedSeconds,
                           const ProgressParts& parts) {
  // done is clamped to 0..total, so the bar never overflows; a negative total counts as 0.
  done = std::clamp(done, 0, std::max(total, 0));
  std::string line;
  if (parts.barWidth > 0) {
    // 72 of 288 with a 24-wide bar fills 72*24/288 = 6 marks.
    const int filled = total > 0 ? done * parts.barWidth / total : 0;
    line += '[';
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(parts.barWidth - filled), '-');
    line += "] ";
  }
  if (parts.label) {
    line += label;
    line += " ";
  }
  line += std::to_string(done);
  line += "/";
  line += std::to_string(total);
  // The rate and time left need something done and some time elapsed, which also keeps rate from
  // being zero in the division below.
  if (done > 0 && elapsedSeconds > 0) {
    const double rate = done / elapsedSeconds;
    if (parts.rate) {
      char text[32];
      std::snprintf(text, sizeof text, "%.1f", rate);
      line += ", ";
      line += text;
      line += " в секунду";
    }
    if (parts.timeLeft) {
      line += ", осталось ";
      // The time left is the remaining count over the rate: 216 left at 1.8 per second gives 120
      // seconds, shown as "2:00".
      line += ClockDuration((total - done) / rate);
    }
  }
  return line;
}

}  // namespace

std::string ProgressLine(std::string_view label, int done, int total, double elapsedSeconds,
                         int barWidth) {
  ProgressParts parts;
  parts.barWidth = barWidth;
  return ProgressLineOf(label, done, total, elapsedSeconds, parts);
}

std::size_t TextColumns(std::string_view text) {
  std::size_t columns = 0;
  for (const char c : text) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which gives one per
    // character.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
  }
  return columns;
}

std::string FittedProgressLine(std::string_view label, int done, int total, double elapsedSeconds,
                               int columns) {
  constexpr int kUnknownColumns = 80;
  constexpr int kWidestBar = 24;
  constexpr int kNarrowestBar = 8;
  // The last column stays free: a character there moves the cursor on.
  const std::size_t room =
      static_cast<std::size_t>(std::max((columns > 0 ? columns : kUnknownColumns) - 1, 0));
  const auto fits = [&](const ProgressParts& parts, std::string& line) {
    line = ProgressLineOf(label, done, total, elapsedSeconds, parts);
    return TextColumns(line) <= room;
  };
  std::string line;
  // The bar narrows first, with the rate and then without it.
  for (const bool rate : {true, false}) {
    for (int bar = kWidestBar; bar >= kNarrowestBar; --bar) {
      if (fits({bar, true, rate, true}, line)) return line;
    }
  }
  // With no bar, the time left goes next and then the label, leaving only done/total.
  for (const ProgressParts& parts :
       {ProgressParts{0, true, false, true}, ProgressParts{0, true, false, false},
        ProgressParts{0, false, false, false}}) {
    if (fits(parts, line)) return line;
  }
  // Cut at a character's start.
  std::size_t at = 0;
  // The loop stops at the first byte of the character after the first room characters, so exactly
  // room characters are kept. A line shorter than room is kept whole.
  for (std::size_t kept = 0; at < line.size(); ++at) {
    if ((static_cast<unsigned char>(line[at]) & 0xC0) != 0x80 && kept++ == room) break;
  }
  return line.substr(0, at);
}

}  // namespace ztv::cli
