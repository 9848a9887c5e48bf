// NumberText on any double, DoseRateToText on any word, and the date and
// time texts of any valid date with any pattern: the number texts read back
// within 15 significant digits and use "." only; the patterns never read
// outside the names they index.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "FuzzCheck.h"
#include "Records.h"
#include "TextForms.h"

using namespace ztv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  double value = 0;
  std::uint8_t raw[sizeof value];
  for (auto& b : raw) b = in.Byte();
  std::memcpy(&value, raw, sizeof value);

  const std::string text = NumberText(value);
  if (std::isfinite(value)) {
    FUZZ_CHECK(text.find(',') == std::string::npos && !text.empty(), "\"%s\"", text.c_str());
    // Read back wider than double: 15 digits of a value near the largest
    // double round to a number just above it.
    char* end = nullptr;
    const long double back = std::strtold(text.c_str(), &end);
    FUZZ_CHECK(*end == '\0', "\"%s\" is no number", text.c_str());
    if (value == 0) {
      FUZZ_CHECK(text == "0", "zero as \"%s\"", text.c_str());
    } else if (std::fabs(value) >= 1e-300) {
      FUZZ_CHECK(std::fabs(back - value) <= 1e-14L * std::fabs(value), "%.17g as \"%s\"", value,
                 text.c_str());
      FUZZ_CHECK(std::signbit(back) == std::signbit(value), "sign of \"%s\"", text.c_str());
    }
    // Digits: at most 15 significant ones, no trailing zero after a point.
    const auto e = text.find('E');
    const std::string mantissa = text.substr(0, e);
    if (mantissa.find('.') != std::string::npos) {
      FUZZ_CHECK(mantissa.back() != '0' && mantissa.back() != '.', "\"%s\"", text.c_str());
    }
    int significant = 0;
    bool started = false;
    for (char c : mantissa) {
      if (c >= '1' && c <= '9') started = true;
      if (started && c >= '0' && c <= '9') ++significant;
    }
    if (mantissa.find('.') != std::string::npos)
      FUZZ_CHECK(significant <= 15, "\"%s\"", text.c_str());
    // Plain between 0.0001 and 1e15, exponent form elsewhere.
    const long double magnitude = std::fabs(back);
    if (magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e15)) {
      FUZZ_CHECK(e == std::string::npos, "\"%s\" in exponent form", text.c_str());
    } else {
      FUZZ_CHECK(e != std::string::npos, "\"%s\" not in exponent form", text.c_str());
    }
  }

  const std::uint16_t word = in.Word();
  const std::string dose = DoseRateToText(word);
  const double doseValue = DoseRateValue(word);
  FUZZ_CHECK(doseValue >= 0 && std::isfinite(doseValue), "dose %04X", word);
  // Exactly the decimal M x 10^(E - 2), E the 6-bit two's complement of bits 15..10.
  const int exponent = (word >> 10) >= 32 ? (word >> 10) - 64 : (word >> 10);
  char exact[32];
  std::snprintf(exact, sizeof exact, "%de%d", word & 0x3FF, exponent - 2);
  FUZZ_CHECK(std::strtod(dose.c_str(), nullptr) == std::strtod(exact, nullptr),
             "dose %04X as \"%s\", not %s", word, dose.c_str(), exact);

  // A valid date (as the computer's clock or a record gives it) with a pattern
  // of the user's regional settings.
  DateTime stamp;
  stamp.year = 2000 + in.Byte() % 166;
  stamp.month = 1 + in.Byte() % 12;
  stamp.day = 1 + in.Byte() % DaysInMonth(stamp.year, stamp.month);
  stamp.hour = in.Byte() % 24;
  stamp.minute = in.Byte() % 60;
  stamp.second = in.Byte() % 60;
  stamp.millisecond = in.Word() % 1000;
  RegionalFormats formats = RegionalFormats::Russian();
  formats.shortDatePattern = in.Text(24);
  formats.longTimePattern = in.Text(24);
  const std::string dateTime = DateTimeText(stamp, formats);
  const std::string date = DateText(stamp, formats);
  FUZZ_CHECK(dateTime.rfind(date, 0) == 0, "\"%s\" / \"%s\"", dateTime.c_str(), date.c_str());
  return 0;
}
