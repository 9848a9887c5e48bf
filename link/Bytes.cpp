/*
 * Turns byte strings into spaced upper-case hex text and back; BytesFromHex reads HexText's output
 * and also takes lower-case digits, and tabs or newlines between pairs.
 */
#include "Bytes.h"

#include <cctype>
#include <stdexcept>

namespace ztv {

std::string HexText(const Bytes& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) text += ' ';
    // The high four bits pick the first digit: 0x3C gives '3' then 'C'.
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

Bytes BytesFromHex(const std::string& text) {
  Bytes bytes;
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n') {
      // A blank right after one digit splits a pair, so "F F" throws instead of reading 0xFF.
      if (high >= 0) throw std::invalid_argument("odd hex digit in: " + text);
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      throw std::invalid_argument("not a hex digit in: " + text);
    }
    int v = std::isdigit(static_cast<unsigned char>(c))
                ? c - '0'
                : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  // A last lone digit, as in "ABC", is refused.
  if (high >= 0) throw std::invalid_argument("odd hex digit in: " + text);
  return bytes;
}

}  // namespace ztv
