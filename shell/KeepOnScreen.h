#pragma once
// Where a restored window goes on today's screens. A position saved on a
// monitor that is gone, or under another layout, must not open the window
// where nobody can see or grab it.

#include <vector>

#include "FormStorage.h"

namespace ztv {

// One screen of the desktop, in the desktop's coordinates (a monitor left of
// or above the primary one has negative coordinates): all of it, and its work
// area (without task bars and docks). Rectangles as Rect: right and bottom
// are one past the last pixel.
struct ScreenArea {
  Rect bounds;
  Rect workArea;
};

// The caption band at the top of a frame that must show on a screen's work
// area for the window to stay where it is: kCaptionBand pixels tall, and
// kCaptionVisible pixels wide (or the whole window, when it is narrower). Then
// the user can grab the caption and drag the window.
inline constexpr int kCaptionBand = 20;
inline constexpr int kCaptionVisible = 100;

// The window's frame rectangle, moved onto the screens as Windows' placement
// call moves a window that would be off every monitor: left where it is when
// its caption band shows enough on one screen's work area (see above);
// otherwise moved, by the least distance, into the work area of the nearest
// screen (the one it overlaps most, or, overlapping none, the one closest to
// it), its top-left corner at the work area's when it is larger than that.
// The size never changes. `screens` lists the primary screen first, which
// wins ties; with no screens the window stays.
Rect KeepOnScreen(const Rect& frame, const std::vector<ScreenArea>& screens);

}  // namespace ztv
