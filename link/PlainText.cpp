/*
 * Trims blank and control bytes from text and parses whole decimal numbers, with or without a
 * sign, refusing anything outside int's range.
 */
#include "PlainText.h"

#include <climits>
#include <cstdint>

namespace ztv {

namespace {

bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

}  // namespace

std::string TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::optional<int> ParseDecimalInt(std::string_view text, Sign sign) {
  std::size_t i = 0;
  bool negative = false;
  // Only one sign is read, so "+-5" fails below.
  if (sign == Sign::Allowed && i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i++] == '-';
  }
  // Empty text or a lone sign fails.
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // Past the most any int can be (INT_MIN's magnitude): stop before overflowing.
    if (value > std::int64_t{INT_MAX} + 1) return std::nullopt;
  }
  // The limit above lets INT_MIN's magnitude through, so "-2147483648" gives INT_MIN while
  // "2147483648" fails on the next line.
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace ztv
