#pragma once
// How a Qt-style date-time pattern (the letters of RegionalFormats) reads:
// the fields ("dd", "MMMM", "yyyy", "AP", ...) and the literal text between
// them. The tool's own date texts (FormatDateTime) and the spreadsheet's
// number formats (SpreadsheetDateFormat) both read patterns through this one
// reader, so a cell's format and the text the tool shows never part ways.

#include <cstddef>
#include <string>
#include <vector>

namespace ztv {

struct DatePatternPiece {
  enum class Kind { Field, Literal };
  Kind kind = Kind::Literal;
  // The field's letter (d M y h H m s z A a t), or the literal character.
  char letter = 0;
  // How many letters the field stands for: d and M 1 to 4, y 2 or 4, h H m s
  // 1 or 2, z 1 or 3, A and a 2 when P or p follows ("AP") else 1, t 1. A
  // longer run of one letter is several fields ("dddddd" is dddd then dd).
  // Always 1 for a literal.
  std::size_t count = 1;
  // True for a character of quoted text ('...'); false for a character that
  // stands in the pattern as it is, and for the quote written as '' outside
  // quoted text.
  bool quoted = false;
  bool operator==(const DatePatternPiece&) const = default;
};

// The pieces of a pattern, in order. A lone y is a literal; text after an
// unmatched quote is quoted text to the end; '' is one quote, inside quoted
// text or outside.
std::vector<DatePatternPiece> DatePatternPieces(const std::string& pattern);

// True when the pattern has an AM/PM field, which makes h count 1 to 12.
bool HasAmPmField(const std::vector<DatePatternPiece>& pieces);

}  // namespace ztv
