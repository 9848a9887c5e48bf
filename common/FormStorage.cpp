/*
 * Loads and saves the main window's settings through ISettingsKey and IFormWindow, and provides
 * the pure text helpers they use. Load reads the placement and then the controls, and only then
 * sets loaded_ and clears saved_. Save does nothing until loaded_ is set, and it sets saved_ only
 * after its last write; SaveOnDestroy checks saved_, so a window saved on close is not written
 * twice. Positions are written under a name with a screen-size suffix and under the plain name,
 * and reads prefer the suffixed one.
 */
#include "FormStorage.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <exception>
#include <system_error>

namespace ztv {

namespace {

// Value names, in the order a save writes them.
constexpr const char* kFormVersion = "FormVersion";
constexpr const char* kFlags = "Flags";
constexpr const char* kShowCmd = "ShowCmd";
constexpr const char* kPixelsPerInch = "PixelsPerInch";
constexpr const char* kMinMaxPos = "MinMaxPos";
constexpr const char* kNormPos = "NormPos";
constexpr const char* kVisible = "Visible";
constexpr const char* kInterval = "RxSpE_AutoTime_Value";
constexpr const char* kFastExchange = "FastExchange";
constexpr const char* kChartWindowPos = "ChartWindowPos";

// Each text control paired with its value name; kTextValues gives the order in which Save writes
// them.
struct TextValue {
  FormText control;
  const char* name;
};
constexpr TextValue kTextValues[] = {
    {FormText::DeviceAddress, kDeviceAddressSetting},
    {FormText::ComPort, kComPortSetting},
    {FormText::TimeCaption, "Edit_Time_Caption"},
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Saturates a wide result into int's range.
int ToInt(std::int64_t value) {
  // Example: a left of 2147483000 plus a width of 1000 gives INT_MAX, not a wrapped negative.
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// Checks that `text` is a decimal number ([sign] digits [. digits] [e [sign]
// digits], at least one mantissa digit) and tells whether its size is at
// least 1 (the leading significant digit's power of ten is >= 0). Returns
// nothing for anything else.
std::optional<bool> CheckNumber(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::int64_t leadPower = 0;  // power of ten of the first non-zero digit
  bool seenNonZero = false;
  int mantissaDigits = 0;
  std::int64_t intDigits = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i, ++mantissaDigits) {
    if (text[i] != '0' && !seenNonZero) seenNonZero = true;
    if (seenNonZero) ++intDigits;
  }
  // Worked case "12.5e-1": the integer digits give leadPower 1, the exponent is -1, and the sum 0
  // gives true (1.25 is at least 1). For "0.05e1", leadPower is -2, the sum is -1, and the result
  // is false.
  if (seenNonZero) leadPower = intDigits - 1;
  if (i < text.size() && text[i] == '.') {
    ++i;
    std::int64_t place = -1;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++mantissaDigits, --place) {
      if (text[i] != '0' && !seenNonZero) {
        seenNonZero = true;
        leadPower = place;
      }
    }
  }
  if (mantissaDigits == 0) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t start = i;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      // Capping the exponent keeps leadPower + exponent inside int64 for any run of digits, and
      // keeps which side of zero the sum falls on.
      if (exponent < 1000000000) exponent = exponent * 10 + (text[i] - '0');
    }
    // An "e" with no digits after it is not a number.
    if (i == start) return std::nullopt;
    if (negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;
  // A mantissa of zeros only gives false, whatever the exponent.
  return seenNonZero && leadPower + exponent >= 0;
}

// Rounds to a whole number, halves to the even neighbour, whatever the
// floating-point rounding mode.
double RoundHalfEven(double value) {
  const double below = std::floor(value);
  const double fraction = value - below;
  if (fraction > 0.5) return below + 1;
  if (fraction < 0.5) return below;
  // Only an exact half gets here. Examples: 2.5 gives 2 and 3.5 gives 4; for -2.5, floor is -3 and
  // fmod gives -1, so the result is -2.
  return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

}  // namespace

std::array<int, 4> ParseFourNumbers(std::string_view text, const std::array<int, 4>& defaults) {
  std::array<int, 4> numbers = defaults;
  std::size_t i = 0;
  // Example: "10, ,x,40" with defaults {1,2,3,4} gives the words "10", "x" and "40", read as
  // {10,2,40,4} when ParseDecimalInt rejects "x".
  for (std::size_t word = 0; word < numbers.size(); ++word) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',')) ++i;
    // When the text ends early, the remaining words keep their defaults.
    if (i == text.size()) break;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != ',') ++i;
    if (const auto number = ParseDecimalInt(text.substr(start, i - start))) numbers[word] = *number;
  }
  return numbers;
}

std::string FormatFourNumbers(int a, int b, int c, int d) {
  return std::to_string(a) + ',' + std::to_string(b) + ',' + std::to_string(c) + ',' +
         std::to_string(d);
}

std::string ScreenSuffix(ScreenSize screen) {
  return '(' + std::to_string(screen.width) + 'x' + std::to_string(screen.height) + ')';
}

std::optional<int> ParseIntervalText(std::string_view text) {
  const std::string trimmed = TrimBlanks(text);
  const auto atLeastOne = CheckNumber(trimmed);
  if (!atLeastOne) return std::nullopt;
  const bool negative = !trimmed.empty() && trimmed[0] == '-';
  std::string_view digits = trimmed;
  // std::from_chars does not accept a leading '+', but it does read the '-' itself.
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);

  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // CheckNumber's flag chooses the side: "1e400" becomes HUGE_VAL and then kIntervalMax, while
  // "1e-400" becomes 0 and then kIntervalMin.
  if (error == std::errc::result_out_of_range) {
    // Too large or too small for a double: only the side of the range matters.
    value = *atLeastOne ? (negative ? -HUGE_VAL : HUGE_VAL) : 0.0;
  } else if (error != std::errc{} || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  // Clamping before rounding keeps the cast to int in range; "0.4" gives 1.
  if (value < kIntervalMin) value = kIntervalMin;
  if (value > kIntervalMax) value = kIntervalMax;
  return static_cast<int>(RoundHalfEven(value));
}

std::string FormatInterval(int value) {
  return std::to_string(value);
}

void FormStorage::Load() {
  loaded_ = false;
  const std::string suffix = ScreenSuffix(window_.PrimaryScreenSize());
  const auto version = key_.Read(kFormVersion);
  // A version that does not read as a number counts as 0, so the settings still load; only a
  // negative version skips them.
  if (ParseDecimalInt(version.value_or("")).value_or(0) >= 0) {
    LoadPlacement(suffix);
    LoadControls();
  }
  // Reached only when nothing threw, so a failed load leaves loaded_ false and blocks every later
  // save.
  loaded_ = true;
  saved_ = false;
}

std::optional<std::string> FormStorage::ReadPerScreen(const std::string& name,
                                                      const std::string& suffix) {
  auto text = key_.Read(name + suffix);
  // An empty value counts as missing, so the plain name is tried next.
  if (!text || text->empty()) text = key_.Read(name);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

void FormStorage::LoadPlacement(const std::string& suffix) {
  WindowPlacement placement = window_.Placement();
  if (const auto flags = key_.Read(kFlags)) {
    // An unreadable value keeps the window's own flags.
    placement.flags = ParseDecimalInt(*flags).value_or(placement.flags);
  }

  const auto minMax = ReadPerScreen(kMinMaxPos, suffix);
  if (minMax) {
    const auto n = ParseFourNumbers(*minMax, {0, 0, 0, 0});
    placement.ptMinPosition = {n[0], n[1]};
    placement.ptMaxPosition = {n[2], n[3]};
  }

  const WindowGeometry geometry = window_.Geometry();
  const auto norm = ReadPerScreen(kNormPos, suffix);
  if (norm) {
    // The window's current frame fills any missing word; ToInt keeps its right and bottom within
    // int.
    const auto n = ParseFourNumbers(
        *norm, {geometry.left, geometry.top, ToInt(std::int64_t{geometry.left} + geometry.width),
                ToInt(std::int64_t{geometry.top} + geometry.height)});
    placement.rcNormalPosition = {n[0], n[1], n[2], n[3]};
  }

  const int currentPpi = window_.PixelsPerInch();
  int storedPpi = currentPpi;
  if (const auto ppi = key_.Read(kPixelsPerInch)) {
    storedPpi = ParseDecimalInt(*ppi).value_or(currentPpi);
  }

  // Positions saved at another pixel density are ignored. When no density was stored, the current
  // one is assumed.
  if ((minMax || norm) && storedPpi == currentPpi) {
    // The window is not resizable: only the position is taken.
    Rect& rect = placement.rcNormalPosition;
    // Right and bottom come from the current size, not the stored one: a left of 100 and a width
    // of 400 give a right of 500. A zero or negative width, or an overflow, skips the move.
    const std::int64_t right = std::int64_t{rect.left} + geometry.width;
    const std::int64_t bottom = std::int64_t{rect.top} + geometry.height;
    if (rect.left < right && right <= INT_MAX && bottom <= INT_MAX && bottom >= INT_MIN) {
      rect.right = static_cast<int>(right);
      rect.bottom = static_cast<int>(bottom);
      window_.SetPlacement(placement);
    }
  }
}

void FormStorage::LoadControls() {
  // A value that cannot be read or used leaves its control as it is.
  for (const TextValue& value : kTextValues) {
    try {
      const auto stored = key_.Read(value.name);
      // Without a stored value, the control's own text is trimmed and put back.
      window_.SetText(value.control, TrimBlanks(stored ? *stored : window_.Text(value.control)));
    } catch (const std::exception&) {
    }
  }
  try {
    const auto stored = key_.Read(kInterval);
    // Without a stored value, the current interval goes through the same parse, and so it is
    // clamped again.
    const auto interval = ParseIntervalText(stored ? *stored : FormatInterval(window_.Interval()));
    if (interval) window_.SetInterval(*interval);
  } catch (const std::exception&) {
  }
  bool fast = false;
  try {
    fast = TrimBlanks(key_.Read(kFastExchange).value_or("0")) == "1";
  } catch (const std::exception&) {
  }
  window_.SetFastExchange(fast);
  window_.SetArchiving(ArchivingOn(key_));
  try {
    // Only a whole rectangle with a size is a place for the chart window.
    if (const auto stored = key_.Read(kChartWindowPos)) {
      const auto n = ParseFourNumbers(*stored, {0, 0, 0, 0});
      // Example: "10,20,5,40" is refused because its left is not below its right.
      if (n[0] < n[2] && n[1] < n[3]) window_.SetChartWindowRect(Rect{n[0], n[1], n[2], n[3]});
    }
  } catch (const std::exception&) {
  }
}

bool ArchivingOn(ISettingsKey& key) {
  try {
    // Only a stored "0" turns archiving off; a read that throws counts as on.
    return TrimBlanks(key.Read(kArchiveSetting).value_or("1")) != "0";
  } catch (const std::exception&) {
    return true;
  }
}

void FormStorage::SaveOnClose() {
  Save("0");
}

void FormStorage::SaveOnDestroy() {
  // Skipped after a completed save, so a successful SaveOnClose is not overwritten with "Visible"
  // set to "1".
  if (!saved_) Save("1");
}

void FormStorage::Save(const char* visible) {
  if (!loaded_) return;
  const std::string suffix = ScreenSuffix(window_.PrimaryScreenSize());
  const WindowPlacement placement = window_.Placement();
  const std::string minMax =
      FormatFourNumbers(placement.ptMinPosition.x, placement.ptMinPosition.y,
                        placement.ptMaxPosition.x, placement.ptMaxPosition.y);
  const Rect& rect = placement.rcNormalPosition;
  const std::string norm = FormatFourNumbers(rect.left, rect.top, rect.right, rect.bottom);

  // A write that throws stops the save partway: earlier values stay written and saved_ stays
  // false.
  key_.Write(kFormVersion, "0");
  key_.Write(kFlags, std::to_string(placement.flags));
  key_.Write(kShowCmd, std::to_string(placement.showCmd));
  key_.Write(kPixelsPerInch, std::to_string(window_.PixelsPerInch()));
  key_.Write(kMinMaxPos + suffix, minMax);
  // The plain copy is what a screen of another size falls back to in ReadPerScreen.
  key_.Write(kMinMaxPos, minMax);
  key_.Write(kNormPos + suffix, norm);
  key_.Write(kNormPos, norm);
  key_.Write(kVisible, visible);
  for (const TextValue& value : kTextValues) {
    key_.Write(value.name, TrimBlanks(window_.Text(value.control)));
  }
  key_.Write(kInterval, FormatInterval(window_.Interval()));
  key_.Write(kFastExchange, window_.FastExchange() ? "1" : "0");
  // A window with no archive switch leaves the stored value untouched.
  if (const auto archiving = window_.Archiving()) key_.Write(kArchiveSetting, *archiving ? "1" : "0");
  if (const auto chart = window_.ChartWindowRect()) {
    key_.Write(kChartWindowPos, FormatFourNumbers(chart->left, chart->top, chart->right, chart->bottom));
  }
  saved_ = true;
}

}  // namespace ztv
