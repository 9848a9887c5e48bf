#include "TextOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ztv::cli {

namespace {

std::string TwoDigits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

}  // namespace

std::string CsvField(std::string_view text) {
  const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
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
  if (i >= text.size()) return false;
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
  const long long total = seconds > 0 ? std::llround(seconds) : 0;
  const long long h = total / 3600;
  const int m = static_cast<int>(total / 60 % 60);
  const int s = static_cast<int>(total % 60);
  if (h > 0) return std::to_string(h) + ":" + TwoDigits(m) + ":" + TwoDigits(s);
  return std::to_string(m) + ":" + TwoDigits(s);
}

std::string ProgressLine(std::string_view label, int done, int total, double elapsedSeconds,
                         int barWidth) {
  done = std::clamp(done, 0, std::max(total, 0));
  const int filled = total > 0 ? done * barWidth / total : 0;
  std::string line = "[";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(barWidth - filled), '-');
  line += "] ";
  line += std::string(label) + " " + std::to_string(done) + "/" + std::to_string(total);
  if (done > 0 && elapsedSeconds > 0) {
    const double rate = done / elapsedSeconds;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", rate);
    line +=
        std::string(", ") + text + " в секунду, осталось " + ClockDuration((total - done) / rate);
  }
  return line;
}

}  // namespace ztv::cli
