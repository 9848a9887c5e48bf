#include "SpreadsheetValues.h"

#include "DatePattern.h"

namespace ztv {

namespace {

// Characters that Excel shows as they stand in a number format.
bool IsPlainSeparator(char c) {
  switch (c) {
    case ' ':
    case '.':
    case ',':
    case '/':
    case '-':
    case ':':
    case '(':
    case ')':
    case '\'':
      return true;
    default:
      return false;
  }
}

// Literal text of the pattern, added to a number format: separators as they
// stand, every other run of characters in double quotes, and text that the
// pattern quotes in double quotes as a whole. A double quote of its own is
// escaped with a backslash.
class LiteralWriter {
 public:
  explicit LiteralWriter(std::string& out) : out_(out) {}

  void Add(char c, bool quotedText = false) {
    if (IsPlainSeparator(c) && !(quotedText && open_)) {
      Close();
      out_ += c;
    } else if (c == '"') {
      Close();
      out_ += "\\\"";
    } else {
      if (!open_) out_ += '"';
      open_ = true;
      out_ += c;
    }
  }
  void Close() {
    if (open_) out_ += '"';
    open_ = false;
  }

 private:
  std::string& out_;
  bool open_ = false;
};

// Days since 1970-01-01 of a Gregorian date (negative before it).
long long DaysFromCivil(int year, int month, int day) {
  const long long y = static_cast<long long>(year) - (month <= 2 ? 1 : 0);
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yearOfEra = y - era * 400;
  const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// 1899-12-30, day 0 of the OLE automation date, counted from 1970-01-01.
constexpr long long kOleEpochFromUnix = -25569;

}  // namespace

std::string SpreadsheetDateFormat(const std::string& qtPattern) {
  std::string out;
  LiteralWriter literal(out);
  auto code = [&](const std::string& text) {
    literal.Close();
    out += text;
  };
  for (const DatePatternPiece& piece : DatePatternPieces(qtPattern)) {
    if (piece.kind == DatePatternPiece::Kind::Literal) {
      literal.Add(piece.letter, piece.quoted);
      continue;
    }
    switch (piece.letter) {
      case 'd':
        code(std::string(piece.count, 'd'));
        break;
      case 'M':
        code(std::string(piece.count, 'm'));
        break;
      case 'y':
        code(std::string(piece.count, 'y'));
        break;
      case 'H':
      case 'h':
        code(std::string(piece.count, 'h'));
        break;
      case 'm':
        code(std::string(piece.count, 'm'));
        break;
      case 's':
        code(std::string(piece.count, 's'));
        break;
      case 'z':
        // Milliseconds: the decimals of the seconds.
        code(!out.empty() && out.back() == '.' ? "000" : ".000");
        break;
      case 'A':
      case 'a':
        code("AM/PM");
        break;
      case 't':
        // A time zone has no counterpart in a number format.
        break;
    }
  }
  literal.Close();
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string SpreadsheetStampFormat(const DateTime& stamp, const RegionalFormats& formats) {
  std::string format = SpreadsheetDateFormat(formats.shortDatePattern);
  if (HasTimeOfDay(stamp)) {
    // Appended piece by piece: no temporary string (" " + text) is needed,
    // and GCC 12 at -O3 misreads that one's insert as an overlapping copy.
    format += ' ';
    format += SpreadsheetDateFormat(formats.longTimePattern);
  }
  return format;
}

double OleAutomationDate(const DateTime& value) {
  const long long days = DaysFromCivil(value.year, value.month, value.day) - kOleEpochFromUnix;
  const double milliseconds =
      ((value.hour * 60.0 + value.minute) * 60.0 + value.second) * 1000.0 + value.millisecond;
  const double partOfDay = milliseconds / 86400000.0;
  return days >= 0 ? static_cast<double>(days) + partOfDay : static_cast<double>(days) - partOfDay;
}

}  // namespace ztv
