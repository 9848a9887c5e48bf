// Where a restored window goes on today's screens: a table of desktops and
// saved positions.
#include "KeepOnScreen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ztv {
namespace {

constexpr int kWidth = 481;  // the main window's frame
constexpr int kHeight = 281;

Rect At(int left, int top) {
  return Rect{left, top, left + kWidth, top + kHeight};
}

// A monitor with a task bar of `bar` pixels at its bottom.
ScreenArea Monitor(int left, int top, int width, int height, int bar = 0) {
  return ScreenArea{Rect{left, top, left + width, top + height},
                    Rect{left, top, left + width, top + height - bar}};
}

TEST(KeepOnScreenTest, RestoredWindowStaysOnACurrentScreen) {
  const ScreenArea primary = Monitor(0, 0, 1920, 1080, 40);
  const ScreenArea right = Monitor(1920, 0, 1280, 1024);
  const ScreenArea left = Monitor(-1280, 0, 1280, 1024);
  const ScreenArea above = Monitor(0, -1080, 1920, 1080);
  struct Case {
    const char* name;
    std::vector<ScreenArea> screens;
    Rect saved;
    Rect restored;
  };
  const Case cases[] = {
      {"inside the primary", {primary}, At(200, 150), At(200, 150)},
      {"on the right monitor", {primary, right}, At(2200, 300), At(2200, 300)},
      {"right monitor gone: to the primary's nearest edge",
       {primary},
       At(2200, 300),
       At(1920 - kWidth, 300)},
      {"on a monitor at negative coordinates", {primary, left}, At(-1000, 200), At(-1000, 200)},
      {"monitor at negative coordinates gone", {primary}, At(-1000, 200), At(0, 200)},
      {"on a monitor above the primary", {primary, above}, At(100, -900), At(100, -900)},
      {"monitor above gone", {primary}, At(100, -900), At(100, 0)},
      // The right monitor became the primary at 0,0, the old one now left of it.
      {"changed primary",
       {Monitor(0, 0, 1280, 1024), Monitor(-1920, 0, 1920, 1080)},
       At(2200, 300),
       At(1280 - kWidth, 300)},
      {"across two monitors", {primary, right}, At(1700, 400), At(1700, 400)},
      {"partly off, 220 px of caption show", {primary}, At(1700, 500), At(1700, 500)},
      {"partly off, 50 px of caption show", {primary}, At(1870, 500), At(1920 - kWidth, 500)},
      {"caption in the task bar", {primary}, At(300, 1050), At(300, 1040 - kHeight)},
      {"caption above the top edge", {primary}, At(300, -10), At(300, 0)},
      {"caption at the very top", {primary}, At(300, 0), At(300, 0)},
      {"bottom off the screen, caption shows", {primary}, At(300, 900), At(300, 900)},
      {"off everything: nearest monitor's corner",
       {primary, right},
       At(5000, 5000),
       At(3200 - kWidth, 1024 - kHeight)},
      {"screen smaller than the window", {Monitor(0, 0, 400, 200)}, At(500, 500), At(0, 0)},
      {"no screens known", {}, At(-5000, -5000), At(-5000, -5000)},
  };
  for (const Case& c : cases) {
    const Rect r = KeepOnScreen(c.saved, c.screens);
    EXPECT_EQ(r, c.restored) << c.name << ": " << r.left << "," << r.top;
  }
}

// The nearest screen is the one the window overlaps most, else the closest;
// the primary (listed first) wins a tie. The window then moves into it.
TEST(KeepOnScreenTest, NearestScreenIsTheOneOverlappedMostOrClosest) {
  const ScreenArea a = Monitor(0, 0, 1000, 800);
  const ScreenArea b = Monitor(1000, 0, 1000, 800);
  // Caption above both screens: 300 px of it over a, 181 over b; then the reverse.
  EXPECT_EQ(KeepOnScreen(At(700, -100), {a, b}), At(1000 - kWidth, 0));
  EXPECT_EQ(KeepOnScreen(At(900, -100), {a, b}), At(1000, 0));
  // Below both, as far from each: the first listed.
  EXPECT_EQ(KeepOnScreen(At(760, 2000), {a, b}), At(1000 - kWidth, 800 - kHeight));
  EXPECT_EQ(KeepOnScreen(At(760, 2000), {b, a}), At(1000, 800 - kHeight));
  // Below b only: b, though a is listed first.
  EXPECT_EQ(KeepOnScreen(At(1600, 2000), {a, b}), At(2000 - kWidth, 800 - kHeight));
}

}  // namespace
}  // namespace ztv
