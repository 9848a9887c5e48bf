// How a Qt-style date-time pattern reads: its fields and its literal text.
#include "DatePattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ztv {
namespace {

using Kind = DatePatternPiece::Kind;

DatePatternPiece F(char letter, std::size_t count) {
  return {Kind::Field, letter, count, false};
}
DatePatternPiece L(char c) {
  return {Kind::Literal, c, 1, false};
}
DatePatternPiece Q(char c) {
  return {Kind::Literal, c, 1, true};
}

std::string Describe(const std::vector<DatePatternPiece>& pieces) {
  std::string text;
  for (const auto& p : pieces) {
    if (p.kind == Kind::Field) {
      text += '[';
      text.append(p.count, p.letter);
      text += ']';
    } else {
      text += p.quoted ? "q" : "l";
      text += p.letter;
    }
    text += ' ';
  }
  return text;
}

TEST(DatePatternPieces, FieldsTakeTheirLongestFormAndLiteralsStandAsTheyAre) {
  struct Case {
    std::string pattern;
    std::vector<DatePatternPiece> pieces;
  };
  const Case cases[] = {
      {"", {}},
      {"dd.MM.yyyy", {F('d', 2), L('.'), F('M', 2), L('.'), F('y', 4)}},
      {"H:mm:ss", {F('H', 1), L(':'), F('m', 2), L(':'), F('s', 2)}},
      // Longer runs than a field takes are several fields.
      {"dddddd", {F('d', 4), F('d', 2)}},
      {"MMMMM", {F('M', 4), F('M', 1)}},
      {"hhh", {F('h', 2), F('h', 1)}},
      // y: 4 or 2 letters; a lone y is text.
      {"y", {L('y')}},
      {"yyy", {F('y', 2), L('y')}},
      {"yyyyy", {F('y', 4), L('y')}},
      {"yyyyyy", {F('y', 4), F('y', 2)}},
      // z: 3 or 1.
      {"zz", {F('z', 1), F('z', 1)}},
      {"zzzz", {F('z', 3), F('z', 1)}},
      // AM/PM: A or a, taking a following P or p with it.
      {"AP", {F('A', 2)}},
      {"ap", {F('a', 2)}},
      {"Ap a", {F('A', 2), L(' '), F('a', 1)}},
      {"AA", {F('A', 1), F('A', 1)}},
      {"tt", {F('t', 1), F('t', 1)}},
      // Quoted text; '' is one quote inside quotes and outside.
      {"'h'", {Q('h')}},
      {"''", {L('\'')}},
      {"HH''mm", {F('H', 2), L('\''), F('m', 2)}},
      {"'It''s'", {Q('I'), Q('t'), Q('\''), Q('s')}},
      {"'a", {Q('a')}},  // an unmatched quote runs to the end
      {"'''d", {L('\''), Q('d')}},
      {"''''d", {L('\''), L('\''), F('d', 1)}},
      {"x\"", {L('x'), L('"')}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Describe(DatePatternPieces(c.pattern)), Describe(c.pieces)) << c.pattern;
    EXPECT_EQ(DatePatternPieces(c.pattern), c.pieces) << c.pattern;
  }
}

TEST(HasAmPmField, OnlyAnAmPmFieldOutsideQuotesCounts) {
  const std::pair<std::string, bool> cases[] = {
      {"h:mm AP", true}, {"h:mm ap", true},   {"h:mm a", true},       {"H:mm", false},
      {"H 'AP'", false}, {"H '' a", true},    {"'It''s a' H", false}, {"'a", false},
      {"''''a", true},   {"'x''''y'A", true},
  };
  for (const auto& [pattern, expected] : cases) {
    EXPECT_EQ(HasAmPmField(DatePatternPieces(pattern)), expected) << pattern;
  }
}

}  // namespace
}  // namespace ztv
