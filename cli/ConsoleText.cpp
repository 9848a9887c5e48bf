/*
 * Converts UTF-8 to UTF-16 and turns the progress line's clear-to-end escape into plain text that
 * a Windows console can show. Write sends raw bytes to a file or pipe, and sends console text
 * through ForConsole and then Utf8ToUtf16. ForConsole keeps line_, column_ and drawn_ across
 * calls, so a clear sent after a carriage return can blank what an earlier call drew.
 */
#include "ConsoleText.h"

#include <algorithm>

namespace ztv::cli {

// The lead byte gives the length and the first bits, and each continuation byte adds six more. For
// example, C3 A9 gives 0x03, then (0x03<<6)|0x29 = 0xE9. A bad sequence gives one U+FFFD and skips
// a single byte, so the next byte is tried as a lead.
std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    int length = 0;
    char32_t code = 0;
    if (byte < 0x80) {
      length = 1;
      code = byte;
    } else if ((byte & 0xE0) == 0xC0) {
      length = 2;
      code = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3;
      code = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4;
      code = byte & 0x07;
    }
    bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) valid = false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are no characters.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (valid && (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)) {
      valid = false;
    }
    if (!valid) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    // This is a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving high 0xD800+0x3D = 0xD83D
    // and low 0xDC00+0x200 = 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += static_cast<std::size_t>(length);
  }
  return out;
}

std::string WindowsStream::ForConsole(std::string_view text) {
  static constexpr std::string_view kClearToEnd = "\033[K";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Example: drawn_ is 11 from a previous line and "\rab" then sets column_ to 2. The clear
    // writes 9 blanks, a carriage return and "ab" again, and drawn_ becomes 2.
    if (text.substr(i, kClearToEnd.size()) == kClearToEnd) {
      // Blanks over the rest of what was drawn, then back to where the cursor was.
      out.append(static_cast<std::size_t>(std::max(0, drawn_ - column_)), ' ');
      out += '\r';
      out += line_;
      drawn_ = column_;
      i += kClearToEnd.size() - 1;
      continue;
    }
    const char c = text[i];
    out += c;
    if (c == '\r') {
      line_.clear();
      column_ = 0;
    } else if (c == '\n') {
      line_.clear();
      column_ = 0;
      drawn_ = 0;
    } else {
      line_ += c;
      // A character's first byte takes a column; the bytes that follow it none.
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++column_;
      drawn_ = std::max(drawn_, column_);
    }
  }
  return out;
}

// A file or pipe gets the text unchanged, escape included.
bool WindowsStream::Write(std::string_view text) {
  if (!console_) return output_.WriteBytes(text);
  return output_.WriteWide(Utf8ToUtf16(ForConsole(text)));
}

}  // namespace ztv::cli
