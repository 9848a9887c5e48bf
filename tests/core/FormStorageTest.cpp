/*
 * Checks FormStorage, which loads a form's window placement and control values from a settings key
 * and writes them back on close or destroy. FakeKey stands in for the key and logs every read and
 * write. FakeWindow stands in for the form and counts every setter call. Load reads FormVersion
 * first, and a negative version stops it there. A read error on the version or a position entry
 * aborts the load and blocks all later saves. A read error on a control value is ignored. A save
 * writes thirteen fixed values, then FastExchange, then Archive if the window has that switch,
 * then ChartWindowPos once the chart has a place.
 */
#include "FormStorage.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Errors.h"

namespace ztv {
namespace {

using Writes = std::vector<std::pair<std::string, std::string>>;

// An in-memory key that records every read and write and can be told to fail.
class FakeKey : public ISettingsKey {
 public:
  // Read looks names up here and Write updates it, so a second FormStorage on the same key sees
  // what the first one saved; the per-screen runs below depend on this.
  std::map<std::string, std::string> values;
  // Holds every name asked for, in order, including the one that fails; tests check its last entry
  // to show that nothing is read after an error.
  std::vector<std::string> reads;
  // Holds only the writes that succeeded, in order; a failing write is thrown before it is
  // recorded, so this shows exactly how far a save got.
  Writes writes;
  std::set<std::string> failReads;  // Read throws for these names
  std::string failWrite;            // Write throws for this name

  // The name is recorded before the failure check, so a failing name still ends up last in reads.
  // A missing name gives nullopt, which is different from a stored empty string.
  std::optional<std::string> Read(const std::string& name) override {
    reads.push_back(name);
    if (failReads.count(name)) throw Exception("value " + name + " is not a string");
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  void Write(const std::string& name, const std::string& value) override {
    if (name == failWrite) throw Exception("cannot write " + name);
    writes.emplace_back(name, value);
    values[name] = value;
  }
};

// A fixed-size window; its frame follows the normal rectangle.
class FakeWindow : public IFormWindow {
 public:
  // Expected rectangles are built as left + kWidth and top + kHeight; at the start position (10,
  // 20) this gives NormPos "10,20,497,308".
  static constexpr int kWidth = 487;
  static constexpr int kHeight = 288;

  // Fields in the order flags, showCmd, min position, max position, normal rectangle; a save
  // writes them as Flags, ShowCmd, MinMaxPos and NormPos.
  WindowPlacement placement{0, 1, {-1, -1}, {-1, -1}, {10, 20, 10 + kWidth, 20 + kHeight}};
  // Kept apart from the rectangle so a case can report a zero-width frame while the placement
  // rectangle stays as it is.
  int width = kWidth;
  int height = kHeight;
  int ppi = 96;
  // The primary screen size picks the per-screen key suffix, so 1024x768 gives names like
  // "NormPos(1024x768)".
  ScreenSize screen{1024, 768};
  // Text uses at(), so asking for a control missing from this map throws.
  std::map<FormText, std::string> texts{{FormText::DeviceAddress, "255.255.255"},
                                        {FormText::ComPort, "COM1"},
                                        {FormText::TimeCaption, ""}};
  int interval = 1;
  bool fast = false;
  // These counters let a case tell a setter called with an unchanged value apart from a setter
  // never called.
  int setPlacementCalls = 0;
  int setTextCalls = 0;
  int setIntervalCalls = 0;
  int setFastCalls = 0;

  WindowPlacement Placement() const override { return placement; }
  void SetPlacement(const WindowPlacement& p) override {
    ++setPlacementCalls;
    placement = p;
  }
  // Position comes from the normal rectangle but size from width and height, so a stored
  // rectangle's own size never reaches the frame.
  WindowGeometry Geometry() const override {
    return {placement.rcNormalPosition.left, placement.rcNormalPosition.top, width, height};
  }
  int PixelsPerInch() const override { return ppi; }
  ScreenSize PrimaryScreenSize() const override { return screen; }
  std::string Text(FormText control) const override { return texts.at(control); }
  void SetText(FormText control, const std::string& text) override {
    ++setTextCalls;
    texts[control] = text;
  }
  int Interval() const override { return interval; }
  void SetInterval(int value) override {
    ++setIntervalCalls;
    interval = value;
  }
  bool FastExchange() const override { return fast; }
  void SetFastExchange(bool on) override {
    ++setFastCalls;
    fast = on;
  }
  std::optional<bool> archiving;  // nothing: a window without the switch
  int setArchivingCalls = 0;
  std::optional<bool> Archiving() const override { return archiving; }
  void SetArchiving(bool on) override {
    ++setArchivingCalls;
    // The call is counted even when the window has no switch, but the value only changes when it
    // has one.
    if (archiving) archiving = on;
  }
  // Stays empty until the chart window has a place; only then is ChartWindowPos saved.
  std::optional<Rect> chart;
  int setChartCalls = 0;
  std::optional<Rect> ChartWindowRect() const override { return chart; }
  void SetChartWindowRect(const Rect& rect) override {
    ++setChartCalls;
    chart = rect;
  }

  Point Pos() const { return {placement.rcNormalPosition.left, placement.rcNormalPosition.top}; }
};

// What a save of an untouched FakeWindow writes, in order: the thirteen
// values, then the fast exchange switch.
Writes DefaultWindowWrites(const std::string& visible) {
  // Close passes "0" for Visible and destroy passes "1"; everything else comes from an untouched
  // FakeWindow, with NormPos written under both the per-screen and the plain name.
  return {{"FormVersion", "0"},
          {"Flags", "0"},
          {"ShowCmd", "1"},
          {"PixelsPerInch", "96"},
          {"MinMaxPos(1024x768)", "-1,-1,-1,-1"},
          {"MinMaxPos", "-1,-1,-1,-1"},
          {"NormPos(1024x768)", "10,20,497,308"},
          {"NormPos", "10,20,497,308"},
          {"Visible", visible},
          {"LE_DeviceAdr_Text", "255.255.255"},
          {"CB_ComPort_Text", "COM1"},
          {"Edit_Time_Caption", ""},
          {"RxSpE_AutoTime_Value", "1"},
          {"FastExchange", "0"}};
}

// ---- Pure helpers -----------------------------------------------------------

TEST(ParseFourNumbers, SplitsAtBlanksAndCommasWithDefaultsForMissingOrBadWords) {
  // Each position that has no usable word keeps its default from here.
  const std::array<int, 4> defaults{1, 2, 3, 4};
  // Blanks and commas both separate words, and empty words are skipped. A bad word keeps its
  // position's default, and words past the fourth are dropped. In the last case "10;20" is one bad
  // word at position 0, giving 1; then 30 and 40 fill positions 1 and 2, and position 3 keeps 4.
  const std::pair<std::string, std::array<int, 4>> cases[] = {
      {"10,20,30,40", {10, 20, 30, 40}}, {"-8,-8,-1,-1", {-8, -8, -1, -1}},
      {"10 20 30 40", {10, 20, 30, 40}}, {" ,10,, 20 ,30  40,", {10, 20, 30, 40}},
      {"10,20", {10, 20, 3, 4}},         {"", {1, 2, 3, 4}},
      {"x,20,y,40", {1, 20, 3, 40}},     {"10,20,30,40,50", {10, 20, 30, 40}},
      {"10;20,30,40", {1, 30, 40, 4}},  // ";" is no separator: "10;20" is one bad word
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(ParseFourNumbers(input, defaults), expected) << "input \"" << input << "\"";
  }
}

// Numbers are joined with commas and no blanks; the suffix is the screen's width and height in
// parentheses.
TEST(Formatting, NumbersAndScreenSuffix) {
  EXPECT_EQ(FormatFourNumbers(-8, 0, 1280, 1024), "-8,0,1280,1024");
  EXPECT_EQ(ScreenSuffix({1280, 1024}), "(1280x1024)");
  EXPECT_EQ(ScreenSuffix({1024, 768}), "(1024x768)");
  EXPECT_EQ(FormatInterval(60), "60");
  EXPECT_EQ(FormatInterval(1000000000), "1000000000");
}

TEST(ParseIntervalText, ClampsRoundsHalfToEvenAndRejectsNonNumbers) {
  // Text is trimmed, read as a decimal with "." as its only point and an optional exponent,
  // rounded half to even, then clamped to 1..1000000000. "0.4" rounds to 0 and clamps to 1.
  // "999999999.5" rounds up to the even 1000000000. "1e400" clamps to the top and "-1e400" to 1.
  // Anything that is not a number gives nullopt.
  const std::pair<std::string, std::optional<int>> cases[] = {
      {"60", 60},
      {" 60 \r\n", 60},
      {"0", 1},
      {"-5", 1},
      {"0.4", 1},
      {"2000000000", 1000000000},
      {"1000000000.5", 1000000000},
      {"999999998.5", 999999998},
      {"999999999.5", 1000000000},
      {"2.5", 2},
      {"3.5", 4},
      {"4.5", 4},
      {"2.4999", 2},
      {"2.5001", 3},
      {"+7", 7},
      {"7.", 7},
      {"55e-1", 6},  // 5.5 goes to the even 6
      {".5", 1},
      {"1e3", 1000},
      {"1E-1", 1},
      {"1e400", 1000000000},
      {"-1e400", 1},
      {"1e-400", 1},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"1,5", std::nullopt},  // "." is the only decimal point
      {"1e", std::nullopt},
      {"12abc", std::nullopt},
      {"0x10", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"- 5", std::nullopt},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(ParseIntervalText(input), expected) << "input \"" << input << "\"";
  }
}

// ---- Loading and saving -----------------------------------------------------

class FormStorageTest : public ::testing::Test {
 protected:
  FakeKey key;
  FakeWindow window;
  // Every fixture case shares this one key and window; cases that need fresh ones build their own.
  FormStorage storage{key, window};
};

// With nothing stored, Load calls no placement setter and writes nothing. The later close still
// writes the full default set and marks the storage saved.
TEST_F(FormStorageTest, FirstRunChangesNothingAndCloseWritesTheThirteenValuesAndFastExchange) {
  const WindowPlacement before = window.placement;
  storage.Load();
  EXPECT_TRUE(storage.Loaded());
  EXPECT_EQ(window.setPlacementCalls, 0);
  EXPECT_EQ(window.placement, before);
  EXPECT_EQ(window.texts.at(FormText::DeviceAddress), "255.255.255");
  EXPECT_EQ(window.texts.at(FormText::ComPort), "COM1");
  EXPECT_EQ(window.texts.at(FormText::TimeCaption), "");
  EXPECT_EQ(window.interval, 1);
  EXPECT_FALSE(window.fast);
  EXPECT_TRUE(key.writes.empty());

  storage.SaveOnClose();
  EXPECT_EQ(key.writes, DefaultWindowWrites("0"));
  EXPECT_TRUE(storage.Saved());
}

// Whatever the window holds at close is what gets written. The device address is stored trimmed
// ("\t1.2.3 " becomes "1.2.3"), and the interval is written at its upper limit unchanged.
TEST_F(FormStorageTest, SaveWritesTheWindowsCurrentState) {
  storage.Load();
  // Flags and ShowCmd are written straight from the placement, and the min and max positions are
  // joined into one MinMaxPos value.
  window.placement = {2, 3, {-32000, -32000}, {-4, -4}, {100, 50, 587, 338}};
  window.ppi = 120;
  window.screen = {1280, 1024};
  window.texts[FormText::DeviceAddress] = "\t1.2.3 ";
  window.texts[FormText::ComPort] = "COM3";
  window.texts[FormText::TimeCaption] = "01.02.2024 10:11:12";
  window.interval = 1000000000;
  window.fast = true;
  storage.SaveOnClose();
  const Writes expected = {{"FormVersion", "0"},
                           {"Flags", "2"},
                           {"ShowCmd", "3"},
                           {"PixelsPerInch", "120"},
                           {"MinMaxPos(1280x1024)", "-32000,-32000,-4,-4"},
                           {"MinMaxPos", "-32000,-32000,-4,-4"},
                           {"NormPos(1280x1024)", "100,50,587,338"},
                           {"NormPos", "100,50,587,338"},
                           {"Visible", "0"},
                           {"LE_DeviceAdr_Text", "1.2.3"},
                           {"CB_ComPort_Text", "COM3"},
                           {"Edit_Time_Caption", "01.02.2024 10:11:12"},
                           {"RxSpE_AutoTime_Value", "1000000000"},
                           {"FastExchange", "1"}};
  EXPECT_EQ(key.writes, expected);
}

TEST_F(FormStorageTest, ChartWindowPlaceIsKeptBesideTheOthersOnceItHasOne) {
  // Never opened, nothing stored: nothing written for it.
  {
    FakeKey key;
    FakeWindow window;
    FormStorage storage(key, window);
    storage.Load();
    EXPECT_EQ(window.setChartCalls, 0);
    storage.SaveOnClose();
    EXPECT_EQ(key.writes, DefaultWindowWrites("0"));
  }
  // Stored texts: a whole rectangle with a size is loaded, anything else not.
  const std::pair<const char*, std::optional<Rect>> cases[] = {
      {"100,50,1000,600", Rect{100, 50, 1000, 600}},
      {" -1200 , 10, -300,500", Rect{-1200, 10, -300, 500}},
      {"100,50,100,600", std::nullopt},  // no width
      {"100,50,1000", std::nullopt},     // no bottom: 0
      {"abc", std::nullopt},
  };
  // A rectangle loads only if it has four numbers and a positive width and height.
  // "100,50,100,600" has no width. In "100,50,1000" the missing bottom becomes 0, which is above
  // the top of 50.
  for (const auto& [stored, loaded] : cases) {
    FakeKey key;
    FakeWindow window;
    key.values["ChartWindowPos"] = stored;
    FormStorage storage(key, window);
    storage.Load();
    EXPECT_EQ(window.chart, loaded) << stored;
  }
  // Saved after the fast exchange switch.
  FakeKey key;
  FakeWindow window;
  FormStorage storage(key, window);
  storage.Load();
  // The chart place is set after the load, so the save appends ChartWindowPos after FastExchange.
  window.chart = Rect{300, 200, 1200, 720};
  storage.SaveOnClose();
  Writes expected = DefaultWindowWrites("0");
  expected.push_back({"ChartWindowPos", "300,200,1200,720"});
  EXPECT_EQ(key.writes, expected);
}

TEST_F(FormStorageTest, FastExchangeIsOnForAStoredOneOnlyAndOffOtherwise) {
  // Only a trimmed value of exactly "1" turns fast exchange on; "01", "2", "true" and a missing
  // value are all off.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"1", true},  {" 1 ", true},  {"0", false},    {std::nullopt, false}, {"", false},
      {"2", false}, {"yes", false}, {"true", false}, {"01", false},         {"-1", false},
  };
  for (const auto& [stored, on] : cases) {
    FakeKey key;
    FakeWindow window;
    window.fast = !on;  // the load must set it, not leave it
    if (stored) key.values["FastExchange"] = *stored;
    FormStorage storage(key, window);
    storage.Load();
    const std::string label = "FastExchange " + stored.value_or("missing");
    EXPECT_EQ(window.fast, on) << label;
    // The setter is called exactly once, whatever is stored, even when nothing is.
    EXPECT_EQ(window.setFastCalls, 1) << label;
    // Saved back as "0" or "1", after the thirteen values.
    storage.SaveOnClose();
    ASSERT_FALSE(key.writes.empty());
    EXPECT_EQ(key.writes.back(),
              (std::pair<std::string, std::string>{"FastExchange", on ? "1" : "0"}))
        << label;
    // Thirteen values plus FastExchange. No Archive is written because this window has no switch,
    // and no ChartWindowPos because the chart has no place.
    EXPECT_EQ(key.writes.size(), 14u);
  }

  // A value stored as something other than a string counts as off, and the
  // other values load all the same.
  FakeKey key;
  FakeWindow window;
  window.fast = true;
  key.values = {{"FastExchange", "1"}, {"LE_DeviceAdr_Text", "1.2.3"}};
  // The read of FastExchange throws; the load must treat it as off and still load the device
  // address after it.
  key.failReads = {"FastExchange"};
  FormStorage storage(key, window);
  EXPECT_NO_THROW(storage.Load());
  EXPECT_FALSE(window.fast);
  EXPECT_EQ(window.texts.at(FormText::DeviceAddress), "1.2.3");
}

TEST_F(FormStorageTest, ArchivingIsOffForAStoredZeroOnlyAndSavedAfterFastExchange) {
  // This is the reverse of FastExchange: only a trimmed "0" is off, and missing, empty, "00" or
  // any other text is on.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"1", true},  {"0", false},  {" 0\t", false}, {std::nullopt, true},
      {"", true},   {"00", true},  {"no", true},    {"false", true},
  };
  for (const auto& [stored, on] : cases) {
    FakeKey key;
    FakeWindow window;
    window.archiving = !on;  // the load must set it, not leave it
    if (stored) key.values["Archive"] = *stored;
    const std::string label = "Archive " + stored.value_or("missing");
    // ArchivingOn reads the key on its own and must agree with what Load sets on the window.
    EXPECT_EQ(ArchivingOn(key), on) << label;
    FormStorage storage(key, window);
    storage.Load();
    EXPECT_EQ(window.archiving, on) << label;
    EXPECT_EQ(window.setArchivingCalls, 1) << label;
    storage.SaveOnClose();
    Writes expected = DefaultWindowWrites("0");
    // Archive comes after FastExchange because this window has the switch (archiving is set).
    expected.push_back({"Archive", on ? "1" : "0"});
    EXPECT_EQ(key.writes, expected) << label;
  }

  // Unreadable: on, as ztv-cli reads it too.
  FakeKey key;
  key.values = {{"Archive", "0"}};
  key.failReads = {"Archive"};
  EXPECT_TRUE(ArchivingOn(key));
  FakeWindow window;
  window.archiving = false;
  FormStorage storage(key, window);
  EXPECT_NO_THROW(storage.Load());
  EXPECT_EQ(window.archiving, true);
}

TEST_F(FormStorageTest, StoredIntervalIsClampedAndRoundedOrLeftAlone) {
  // The field starts at 7 so that "left alone" differs from "clamped to 1".
  const std::pair<std::string, int> cases[] = {
      {"0", 1},   {"-5", 1},     {"2000000000", 1000000000},
      {"abc", 7}, {"2.5", 2},    {"3.5", 4},
      {"60", 60}, {" 30\t", 30}, {"", 7},
      {"1,5", 7},
  };
  for (const auto& [stored, expected] : cases) {
    FakeKey key;
    FakeWindow window;
    window.interval = 7;
    key.values["RxSpE_AutoTime_Value"] = stored;
    FormStorage storage(key, window);
    storage.Load();
    EXPECT_EQ(window.interval, expected) << "stored \"" << stored << "\"";
    EXPECT_TRUE(storage.Loaded());
  }
}

TEST_F(FormStorageTest, TextsAreStoredAndLoadedWithoutSurroundingBlanks) {
  // The value is trimmed on the way out as well as on the way in.
  storage.Load();
  window.texts[FormText::DeviceAddress] = " 10.20.30 ";
  storage.SaveOnClose();
  EXPECT_EQ(key.values.at("LE_DeviceAdr_Text"), "10.20.30");

  key.values["LE_DeviceAdr_Text"] = "\t 1.2.3 \r\n";
  key.values["CB_ComPort_Text"] = " COM2";
  // The trailing byte 0x01 is stripped along with the blanks, leaving just the word.
  key.values["Edit_Time_Caption"] = " Время \x01";
  FakeWindow next;
  FormStorage(key, next).Load();
  EXPECT_EQ(next.texts.at(FormText::DeviceAddress), "1.2.3");
  EXPECT_EQ(next.texts.at(FormText::ComPort), "COM2");
  EXPECT_EQ(next.texts.at(FormText::TimeCaption), "Время");
}

// With nothing stored, the control keeps its content but trimmed, and the interval is left as it
// is.
TEST_F(FormStorageTest, MissingControlValuesKeepTheControlsTrimmedContent) {
  window.texts[FormText::ComPort] = " COM4 ";
  window.interval = 42;
  storage.Load();
  EXPECT_EQ(window.texts.at(FormText::ComPort), "COM4");
  EXPECT_EQ(window.interval, 42);
}

TEST_F(FormStorageTest, PositionsAreRememberedPerScreenSize) {
  // Run 1 on 1024x768 at (100, 50).
  window.placement.rcNormalPosition = {100, 50, 100 + FakeWindow::kWidth, 50 + FakeWindow::kHeight};
  storage.Load();
  storage.SaveOnClose();

  // Run 2 on 1280x1024: no entry for that size, the plain one is used.
  FakeWindow second;
  second.screen = {1280, 1024};
  FormStorage run2(key, second);
  // No entry exists for 1280x1024, so the plain NormPos from run 1 places the window.
  run2.Load();
  EXPECT_EQ(second.setPlacementCalls, 1);
  EXPECT_EQ(second.Pos(), (Point{100, 50}));
  // The user moves the window; the plain entry now holds (600, 400).
  second.placement.rcNormalPosition = {600, 400, 600 + FakeWindow::kWidth,
                                       400 + FakeWindow::kHeight};
  // A save writes both the per-screen and the plain entry; the 1024x768 entry still holds (100,
  // 50).
  run2.SaveOnClose();
  EXPECT_EQ(key.values.at("NormPos"), "600,400,1087,688");
  EXPECT_EQ(key.values.at("NormPos(1280x1024)"), "600,400,1087,688");

  // Run 3 on 1024x768 again: its own entry wins over the plain one.
  FakeWindow third;
  FormStorage(key, third).Load();
  EXPECT_EQ(third.Pos(), (Point{100, 50}));

  // Run 4 on 1280x1024 finds its own entry as well.
  FakeWindow fourth;
  fourth.screen = {1280, 1024};
  FormStorage(key, fourth).Load();
  EXPECT_EQ(fourth.Pos(), (Point{600, 400}));
}

TEST_F(FormStorageTest, EmptyPerScreenEntryFallsBackToThePlainOne) {
  // An empty per-screen entry counts as missing, and the plain one is used instead.
  key.values = {{"NormPos(1024x768)", ""}, {"NormPos", "300,200,0,0"}};
  storage.Load();
  EXPECT_EQ(window.Pos(), (Point{300, 200}));
}

// The stored flags and min/max positions are applied, but showCmd stays the window's 1 rather than
// the stored 3. The size comes from the current frame, not from NormPos.
TEST_F(FormStorageTest, AppliedPlacementTakesStoredFlagsAndPositionsButKeepsShowCmdAndSize) {
  window.placement.showCmd = 1;
  key.values = {{"Flags", "2"},
                {"ShowCmd", "3"},
                {"PixelsPerInch", "96"},
                {"MinMaxPos", "-8,-9,-10,-11"},
                {"NormPos", "300,200,310,210"}};
  storage.Load();
  ASSERT_EQ(window.setPlacementCalls, 1);
  const WindowPlacement expected{
      2, 1, {-8, -9}, {-10, -11}, {300, 200, 300 + FakeWindow::kWidth, 200 + FakeWindow::kHeight}};
  EXPECT_EQ(window.placement, expected);
}

TEST_F(FormStorageTest, MissingNormPosWordsComeFromTheCurrentFrame) {
  // Only left is given. Top 20 comes from the current frame, unlike MinMaxPos, whose missing words
  // become 0.
  key.values = {{"NormPos", "300"}};
  storage.Load();
  EXPECT_EQ(window.placement.rcNormalPosition,
            (Rect{300, 20, 300 + FakeWindow::kWidth, 20 + FakeWindow::kHeight}));
}

TEST_F(FormStorageTest, MinMaxPosAloneMovesOnlyTheMinMaxPositions) {
  // A MinMaxPos alone is enough to apply a placement.
  key.values = {{"MinMaxPos", "1,2"}};
  const Rect before = window.placement.rcNormalPosition;
  storage.Load();
  ASSERT_EQ(window.setPlacementCalls, 1);
  EXPECT_EQ(window.placement.ptMinPosition, (Point{1, 2}));
  EXPECT_EQ(window.placement.ptMaxPosition, (Point{0, 0}));  // missing words give 0
  EXPECT_EQ(window.placement.rcNormalPosition, before);
}

TEST_F(FormStorageTest, PlacementIsNotAppliedWithoutAPositionOrWithAnUnusableOne) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> values;
    int width;
  };
  // "right edge past int" fails because left 2147483647 plus the width cannot fit in an int.
  // "other pixels per inch" fails because the stored 120 differs from the window's 96. The load
  // itself still counts as done in every case.
  const Case cases[] = {
      {"no position entries", {{"Flags", "2"}, {"PixelsPerInch", "96"}}, FakeWindow::kWidth},
      {"empty position entries", {{"NormPos(1024x768)", ""}, {"NormPos", ""}}, FakeWindow::kWidth},
      {"zero-width window", {{"NormPos", "300,200,0,0"}}, 0},
      {"right edge past int", {{"NormPos", "2147483647,0,0,0"}}, FakeWindow::kWidth},
      {"other pixels per inch",
       {{"NormPos", "300,200,0,0"}, {"PixelsPerInch", "120"}},
       FakeWindow::kWidth},
  };
  for (const Case& c : cases) {
    FakeKey key;
    FakeWindow window;
    window.width = c.width;
    key.values = c.values;
    FormStorage storage(key, window);
    storage.Load();
    EXPECT_EQ(window.setPlacementCalls, 0) << c.what;
    EXPECT_TRUE(storage.Loaded()) << c.what;
  }
}

// A different pixel density skips only the placement; the texts and interval load all the same.
TEST_F(FormStorageTest, OtherPixelsPerInchKeepsDefaultPositionButLoadsTheValues) {
  key.values = {{"PixelsPerInch", "120"},
                {"NormPos(1024x768)", "300,200,787,488"},
                {"MinMaxPos(1024x768)", "-1,-1,-1,-1"},
                {"LE_DeviceAdr_Text", "1.2.3"},
                {"CB_ComPort_Text", "COM2"},
                {"Edit_Time_Caption", "clock"},
                {"RxSpE_AutoTime_Value", "60"}};
  storage.Load();
  EXPECT_EQ(window.setPlacementCalls, 0);
  EXPECT_EQ(window.Pos(), (Point{10, 20}));
  EXPECT_EQ(window.texts.at(FormText::DeviceAddress), "1.2.3");
  EXPECT_EQ(window.texts.at(FormText::ComPort), "COM2");
  EXPECT_EQ(window.texts.at(FormText::TimeCaption), "clock");
  EXPECT_EQ(window.interval, 60);
}

TEST_F(FormStorageTest, FormVersionDecidesWhetherAnythingIsLoaded) {
  // A missing, non-negative or unreadable version loads everything; a negative one stops the load
  // after that single read.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, true}, {"0", true},   {"3", true},
      {"abc", true},        {"-1", false}, {"-2147483648", false},
  };
  for (const auto& [version, loadsValues] : cases) {
    FakeKey key;
    FakeWindow window;
    key.values = {{"NormPos", "300,200,0,0"}, {"LE_DeviceAdr_Text", "1.2.3"}};
    if (version) key.values["FormVersion"] = *version;
    FormStorage storage(key, window);
    storage.Load();
    const std::string label = "FormVersion " + version.value_or("missing");
    EXPECT_TRUE(storage.Loaded()) << label;
    EXPECT_EQ(window.setPlacementCalls, loadsValues ? 1 : 0) << label;
    EXPECT_EQ(window.texts.at(FormText::DeviceAddress), loadsValues ? "1.2.3" : "255.255.255")
        << label;
    EXPECT_EQ(window.setFastCalls, loadsValues ? 1 : 0) << label;
  }
}

TEST_F(FormStorageTest, NegativeFormVersionStillSavesAllValuesWithVersionZero) {
  // Load reads FormVersion and nothing else, yet the load counts as done, so the save writes the
  // window's own values with FormVersion "0".
  key.values = {{"FormVersion", "-1"}, {"NormPos", "300,200,0,0"}};
  storage.Load();
  EXPECT_EQ(key.reads, std::vector<std::string>{"FormVersion"});
  storage.SaveOnClose();
  EXPECT_EQ(key.writes, DefaultWindowWrites("0"));
}

TEST_F(FormStorageTest, ErrorReadingVersionOrPositionStopsTheLoadAndLaterSavesWriteNothing) {
  // An error reading any of these entries propagates out of Load.
  const char* failing[] = {"FormVersion",       "Flags",   "MinMaxPos(1024x768)", "MinMaxPos",
                           "NormPos(1024x768)", "NormPos", "PixelsPerInch"};
  for (const char* name : failing) {
    FakeKey key;
    FakeWindow window;
    key.values = {{"PixelsPerInch", "96"},
                  {"MinMaxPos", "1,2,3,4"},
                  {"NormPos", "300,200,0,0"},
                  {"LE_DeviceAdr_Text", "1.2.3"},
                  {"RxSpE_AutoTime_Value", "60"}};
    key.failReads = {name};
    FormStorage storage(key, window);
    // The load is marked not done, no setter has been called, and neither kind of save writes
    // anything afterwards.
    EXPECT_THROW(storage.Load(), Exception) << name;
    EXPECT_FALSE(storage.Loaded()) << name;
    EXPECT_EQ(key.reads.back(), name) << "nothing is read after the error";
    EXPECT_EQ(window.setPlacementCalls, 0) << name;
    EXPECT_EQ(window.setTextCalls + window.setIntervalCalls + window.setFastCalls, 0) << name;

    storage.SaveOnClose();
    storage.SaveOnDestroy();
    EXPECT_TRUE(key.writes.empty()) << name;
  }
}

TEST_F(FormStorageTest, FailedReloadUndoesAnEarlierSuccessfulLoad) {
  storage.Load();
  ASSERT_TRUE(storage.Loaded());
  // A failure on the second load clears the Loaded state that the first load set.
  key.failReads = {"Flags"};
  EXPECT_THROW(storage.Load(), Exception);
  EXPECT_FALSE(storage.Loaded());
  storage.SaveOnClose();
  EXPECT_TRUE(key.writes.empty());
}

TEST_F(FormStorageTest, ErrorsReadingControlValuesAreIgnored) {
  key.values = {{"LE_DeviceAdr_Text", "1.2.3"},
                {"CB_ComPort_Text", "COM2"},
                {"Edit_Time_Caption", "clock"},
                {"RxSpE_AutoTime_Value", "60"}};
  // Failed control reads leave those controls as they were: the default address and an interval of
  // 1.
  key.failReads = {"LE_DeviceAdr_Text", "RxSpE_AutoTime_Value"};
  EXPECT_NO_THROW(storage.Load());
  EXPECT_TRUE(storage.Loaded());
  EXPECT_EQ(window.texts.at(FormText::DeviceAddress), "255.255.255");
  EXPECT_EQ(window.texts.at(FormText::ComPort), "COM2");
  EXPECT_EQ(window.texts.at(FormText::TimeCaption), "clock");
  EXPECT_EQ(window.interval, 1);
}

TEST_F(FormStorageTest, FailedWritePropagatesAndStopsTheSave) {
  storage.Load();
  // The write exception propagates and ends the save; the writes made before it stay in the key.
  key.failWrite = "NormPos";
  EXPECT_THROW(storage.SaveOnClose(), Exception);
  Writes expected = DefaultWindowWrites("0");
  expected.resize(7);  // up to and including the per-screen NormPos
  EXPECT_EQ(key.writes, expected);
  EXPECT_FALSE(storage.Saved());

  // No save has happened, so destroying the window tries again.
  key.failWrite.clear();
  key.writes.clear();
  storage.SaveOnDestroy();
  // Visible is "1" here because destroy, not close, performs this save.
  EXPECT_EQ(key.writes, DefaultWindowWrites("1"));
}

TEST_F(FormStorageTest, SaveOnDestroyWritesOnlyIfNoSaveSinceTheLastLoad) {
  // Before any load, neither kind of save writes anything.
  storage.SaveOnDestroy();
  storage.SaveOnClose();
  EXPECT_TRUE(key.writes.empty()) << "nothing is saved before a load";

  storage.Load();
  storage.SaveOnClose();
  key.writes.clear();
  storage.SaveOnDestroy();
  EXPECT_TRUE(key.writes.empty()) << "closing saved already";

  // Each Load resets the saved state, so the next SaveOnDestroy writes again.
  storage.Load();
  storage.SaveOnDestroy();
  EXPECT_EQ(key.writes, DefaultWindowWrites("1"));
}

}  // namespace
}  // namespace ztv
