// The main window's stored settings from any key contents: Load() applies
// only what it can use (an interval within 1..1000000000, a placement whose
// size stays the window's own, texts without outer blanks), never throws for
// a string value, and what a save writes loads back to the same window. The
// pure helpers hold their own promises on any text.
#include <map>

#include "FormStorage.h"
#include "FuzzCheck.h"

using namespace ztv;

namespace {

// Each name costs one input byte, in this order. Its low bit decides whether the name gets a
// value.
const char* const kNames[] = {"FormVersion",
                              "Flags",
                              "ShowCmd",
                              "PixelsPerInch",
                              "MinMaxPos(1280x1024)",
                              "MinMaxPos",
                              "NormPos(1280x1024)",
                              "NormPos",
                              "Visible",
                              "LE_DeviceAdr_Text",
                              "CB_ComPort_Text",
                              "Edit_Time_Caption",
                              "RxSpE_AutoTime_Value"};

// A settings key held in memory: a missing name reads as nullopt and Write overwrites. What
// SaveOnClose writes stays in values, so a second FormStorage can load it.
class Key final : public ISettingsKey {
 public:
  std::optional<std::string> Read(const std::string& name) override {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  void Write(const std::string& name, const std::string& value) override { values[name] = value; }
  std::map<std::string, std::string> values;
};

class Window final : public IFormWindow {
 public:
  WindowPlacement Placement() const override { return placement; }
  void SetPlacement(const WindowPlacement& p) override {
    const Rect& r = p.rcNormalPosition;
    // The long long casts keep the subtraction from overflowing on extreme coordinates. For
    // example, left 100 and right 589 give 489, the default width.
    FUZZ_CHECK(r.right - static_cast<long long>(r.left) == geometry.width &&
                   r.bottom - static_cast<long long>(r.top) == geometry.height,
               "placement %d,%d,%d,%d changes the size", r.left, r.top, r.right, r.bottom);
    placement = p;
    // Only the position follows the placement; the geometry's width and height stay the window's
    // own.
    geometry.left = r.left;
    geometry.top = r.top;
  }
  WindowGeometry Geometry() const override { return geometry; }
  int PixelsPerInch() const override { return 96; }
  // The screen is 1280x1024, the same size that appears in two names in kNames.
  ScreenSize PrimaryScreenSize() const override { return {1280, 1024}; }
  std::string Text(FormText control) const override { return texts.at(control); }
  void SetText(FormText control, const std::string& text) override {
    FUZZ_CHECK(text == TrimBlanks(text), "\"%s\" keeps outer blanks", text.c_str());
    texts[control] = text;
  }
  int Interval() const override { return interval; }
  void SetInterval(int value) override {
    FUZZ_CHECK(value >= kIntervalMin && value <= kIntervalMax, "interval %d", value);
    interval = value;
  }
  bool FastExchange() const override { return fast; }
  void SetFastExchange(bool on) override { fast = on; }

  // The rectangle 100, 100, 589, 383 is the geometry at 100, 100 with width 489 and height 283, so
  // the first placement agrees with the size.
  WindowPlacement placement{0, 1, {-1, -1}, {-1, -1}, {100, 100, 589, 383}};
  WindowGeometry geometry{100, 100, 489, 283};
  std::map<FormText, std::string> texts{{FormText::DeviceAddress, "255.255.255"},
                                        {FormText::ComPort, "COM1"},
                                        {FormText::TimeCaption, ""}};
  int interval = 1;
  bool fast = false;
};

void CheckHelpers(std::string_view text) {
  // Trimming must be idempotent and yield a piece of the input, with no byte of 32 or below at
  // either end.
  const std::string trimmed = TrimBlanks(text);
  FUZZ_CHECK(TrimBlanks(trimmed) == trimmed, "trim is not idempotent");
  FUZZ_CHECK(text.find(trimmed) != std::string_view::npos, "trim made new text");
  FUZZ_CHECK(trimmed.empty() || (static_cast<unsigned char>(trimmed.front()) > 32 &&
                                 static_cast<unsigned char>(trimmed.back()) > 32),
             "outer blank kept");

  if (const auto interval = ParseIntervalText(text)) {
    FUZZ_CHECK(*interval >= kIntervalMin && *interval <= kIntervalMax, "interval %d", *interval);
  }
  // Any whole number, once trimmed, must read as an interval clamped to the range; a value below
  // kIntervalMin gives kIntervalMin. The clamped value's text must read back to the same number.
  if (const auto whole = ParseDecimalInt(trimmed)) {
    const auto interval = ParseIntervalText(text);
    FUZZ_CHECK(interval.has_value(), "whole number %d is no interval", *whole);
    const int clamped = *whole < kIntervalMin   ? kIntervalMin
                        : *whole > kIntervalMax ? kIntervalMax
                                                : *whole;
    FUZZ_CHECK(*interval == clamped, "interval %d for %d", *interval, *whole);
    FUZZ_CHECK(ParseIntervalText(FormatInterval(clamped)) == clamped, "interval round trip");
  }

  // The defaults are distinct and non-zero, and the reread uses zeros. The formatted text must
  // therefore carry all four numbers, since a missing one would come back as 0.
  const std::array<int, 4> defaults{-7, 8, -9, 10};
  const auto numbers = ParseFourNumbers(text, defaults);
  const auto again = ParseFourNumbers(
      FormatFourNumbers(numbers[0], numbers[1], numbers[2], numbers[3]), {0, 0, 0, 0});
  FUZZ_CHECK(numbers == again, "four numbers do not round-trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  // Each value present or missing, its text from the input.
  Key key;
  for (const char* name : kNames) {
    const std::uint8_t choice = in.Byte();
    if (choice & 1) key.values[name] = in.Text(32);
  }
  Window window;
  FormStorage storage(key, window);
  // Every value here is a string, so Load must apply or skip each one without throwing.
  storage.Load();  // strings only: nothing here may throw
  FUZZ_CHECK(storage.Loaded(), "not loaded");

  // What a save writes, a later run loads to the same window.
  storage.SaveOnClose();
  // The save must write at least as many values as kNames has names.
  FUZZ_CHECK(key.values.size() >= 13, "a save wrote %zu values", key.values.size());
  Window next;
  // The next window starts with the same size, so SetPlacement's size check holds for the saved
  // placement, and the position comparison below is meaningful.
  next.geometry = window.geometry;
  FormStorage reload(key, next);
  reload.Load();
  FUZZ_CHECK(next.texts == window.texts, "texts differ after a round trip");
  FUZZ_CHECK(next.interval == window.interval, "interval %d then %d", window.interval,
             next.interval);
  FUZZ_CHECK(next.geometry.left == window.geometry.left && next.geometry.top == window.geometry.top,
             "position differs after a round trip");

  // The helpers run on every value stored after the save, then on the input not yet used.
  for (const char* name : kNames) {
    if (const auto value = key.Read(name)) CheckHelpers(*value);
  }
  CheckHelpers(in.Rest());
  return 0;
}
