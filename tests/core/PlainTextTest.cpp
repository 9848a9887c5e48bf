// Blanks and whole numbers in plain text (PlainText.h), as the device address,
// the port box, the saved settings and the command line read them.
#include "PlainText.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <utility>

#include "PortChoice.h"

namespace ztv {
namespace {

TEST(TrimBlanks, RemovesBlanksAndControlCharactersAtBothEndsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"   ", ""},
      {" 10.20.30 ", "10.20.30"},
      {"\t\r\n COM2\x01\x1f", "COM2"},
      {std::string("\0x\0", 3), "x"},
      {"a b", "a b"},
      {" Время ", "Время"},  // UTF-8 bytes are above 127 and stay
      {"\x7f", "\x7f"},      // code 127 is not below 33
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(TrimBlanks(input), expected) << "input \"" << input << "\"";
  }
}

TEST(ParseDecimalInt, AcceptsOnlySignedDecimalNumbersInRange) {
  const std::pair<std::string, std::optional<int>> cases[] = {
      {"0", 0},
      {"96", 96},
      {"+5", 5},
      {"-1", -1},
      {"007", 7},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"5x", std::nullopt},
      {"0x10", std::nullopt},
      {"1.0", std::nullopt},
      {" 5", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(ParseDecimalInt(input), expected) << "input \"" << input << "\"";
  }
}

TEST(ParseDecimalInt, WithoutASignTakesDigitsOnly) {
  const std::pair<std::string, std::optional<int>> cases[] = {
      {"0", 0},
      {"12", 12},
      {"007", 7},
      {"2147483647", INT_MAX},
      {"2147483648", std::nullopt},
      {"+5", std::nullopt},
      {"-5", std::nullopt},
      {"-0", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"5 ", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // an Arabic-Indic digit is no decimal digit here
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(ParseDecimalInt(input, Sign::NotAllowed), expected) << "input \"" << input << "\"";
  }
}

// The port box's "COMn" reads its number without a sign, whatever is trimmed
// around it.
TEST(ComPortNumber, NumberAfterComIsDigitsOnlyFromOneTo256) {
  const std::pair<std::string, int> cases[] = {
      {"COM1", 1},  {"com256", 256}, {" CoM7\t", 7}, {"COM007", 7}, {"COM257", 0},  {"COM0", 0},
      {"COM+5", 0}, {"COM-5", 0},    {"COM", 0},     {"COM 5", 0},  {"COM1234", 0}, {"COM5x", 0},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(ComPortNumber(input), expected) << "input \"" << input << "\"";
  }
}

}  // namespace
}  // namespace ztv
