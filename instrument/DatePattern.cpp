/*
 * Splits a date-time pattern into fields and literals in one left-to-right pass. Quotes open
 * quoted text, a run of one letter is cut into fields of the lengths that letter allows, and every
 * other character is an unquoted literal. HasAmPmField then scans the pieces.
 */
#include "DatePattern.h"

#include <algorithm>

namespace ztv {

namespace {

DatePatternPiece Field(char letter, std::size_t count) {
  return {DatePatternPiece::Kind::Field, letter, count, false};
}

DatePatternPiece Literal(char c, bool quoted) {
  return {DatePatternPiece::Kind::Literal, c, 1, quoted};
}

}  // namespace

// For "dd.MM.yyyy" the result is d×2, '.', M×2, '.', y×4.
std::vector<DatePatternPiece> DatePatternPieces(const std::string& p) {
  std::vector<DatePatternPiece> pieces;
  std::size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '\'') {
      // '' stands for one quote, inside quoted text as outside.
      if (i + 1 < p.size() && p[i + 1] == '\'') {
        pieces.push_back(Literal('\'', false));
        i += 2;
        continue;
      }
      // With no closing quote, j reaches the end, and i = j + 1 passes it, which ends the outer
      // loop.
      std::size_t j = i + 1;
      for (; j < p.size(); ++j) {
        if (p[j] == '\'') {
          if (j + 1 < p.size() && p[j + 1] == '\'') {
            pieces.push_back(Literal('\'', true));
            ++j;
            continue;
          }
          break;
        }
        pieces.push_back(Literal(p[j], true));
      }
      i = j + 1;
      continue;
    }
    std::size_t run = 1;
    while (i + run < p.size() && p[i + run] == c) ++run;
    // Up to `most` letters of the run make this field; the rest is the next one.
    auto take = [&](std::size_t most) {
      const std::size_t n = std::min(run, most);
      pieces.push_back(Field(c, n));
      i += n;
    };
    switch (c) {
      case 'd':
      case 'M':
        // A run of 5 d's takes 4 here; the next pass sees a run of 1 and makes a second field.
        take(4);
        break;
      case 'y':
        // "yyy" gives a yy field, then the lone y left over becomes a literal on the next pass.
        if (run >= 4) {
          take(4);
        } else if (run >= 2) {
          take(2);
        } else {
          pieces.push_back(Literal(c, false));
          ++i;
        }
        break;
      case 'h':
      case 'H':
      case 'm':
      case 's':
        take(2);
        break;
      case 'z':
        // A run of 2 z's gives two one-letter fields, since only 1 or 3 is taken.
        take(run >= 3 ? 3 : 1);
        break;
      case 'A':
      case 'a': {
        // In "AP" the field keeps the letter 'A' with a count of 2, and both characters are
        // consumed.
        const bool withP = i + 1 < p.size() && (p[i + 1] == 'P' || p[i + 1] == 'p');
        pieces.push_back(Field(c, withP ? 2 : 1));
        i += withP ? 2 : 1;
        break;
      }
      case 't':
        take(1);
        break;
      default:
        pieces.push_back(Literal(c, false));
        ++i;
        break;
    }
  }
  return pieces;
}

bool HasAmPmField(const std::vector<DatePatternPiece>& pieces) {
  return std::any_of(pieces.begin(), pieces.end(), [](const DatePatternPiece& piece) {
    return piece.kind == DatePatternPiece::Kind::Field &&
           (piece.letter == 'A' || piece.letter == 'a');
  });
}

}  // namespace ztv
