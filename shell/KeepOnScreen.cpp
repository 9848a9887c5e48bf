/*
 * Decides where a restored window frame goes on the current screens. A frame stays put when its
 * caption band shows enough on any screen's work area. Otherwise the screen it overlaps most is
 * chosen, or, if it overlaps none, the one nearest to it. The frame is then shifted the least
 * distance into that screen's work area, keeping its size. Sizes, overlaps and gaps are computed
 * in 64 bits, so extreme int coordinates cannot overflow.
 */
#include "KeepOnScreen.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace ztv {

namespace {

// Widened before subtracting: a rectangle from INT_MIN to INT_MAX would overflow int.
std::int64_t Width(const Rect& r) {
  return std::int64_t{r.right} - r.left;
}
std::int64_t Height(const Rect& r) {
  return std::int64_t{r.bottom} - r.top;
}

// The overlap of two rectangles; empty (0) when they do not meet.
std::int64_t OverlapWidth(const Rect& a, const Rect& b) {
  return std::max<std::int64_t>(
      0, std::int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left));
}
std::int64_t OverlapHeight(const Rect& a, const Rect& b) {
  return std::max<std::int64_t>(
      0, std::int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top));
}

// The gap between two rectangles along one axis; 0 when they overlap on it.
std::int64_t Gap(std::int64_t aStart, std::int64_t aEnd, std::int64_t bStart, std::int64_t bEnd) {
  // Example: spans 0..10 and 15..20 give a gap of 5. Touching spans (end equals start) give 0.
  if (aEnd <= bStart) return bStart - aEnd;
  if (bEnd <= aStart) return aStart - bEnd;
  return 0;
}

bool CaptionShows(const Rect& frame, const Rect& area) {
  // The band is the top kCaptionBand rows, cut to the frame's own height. A frame from top 100 to
  // bottom 110 has the band 100..110.
  const Rect band{frame.left, frame.top, frame.right,
                  static_cast<int>(std::min<std::int64_t>(frame.bottom,
                                                          std::int64_t{frame.top} + kCaptionBand))};
  const std::int64_t needed = std::min<std::int64_t>(kCaptionVisible, Width(frame));
  // The band's full height must lie inside the area, and at least `needed` of its width. A frame
  // 50 wide needs 50, a wider one needs 100.
  return OverlapHeight(band, area) == Height(band) && OverlapWidth(band, area) >= needed;
}

// The start of a span of `size` moved the least into [areaStart, areaEnd).
std::int64_t Clamp(std::int64_t start, std::int64_t size, std::int64_t areaStart,
                   std::int64_t areaEnd) {
  // Example: start 1900, size 400, area 0..1920 gives 1520. A span of 2000 in that area gives 0.
  if (size >= areaEnd - areaStart) return areaStart;
  return std::clamp(start, areaStart, areaEnd - size);
}

}  // namespace

Rect KeepOnScreen(const Rect& frame, const std::vector<ScreenArea>& screens) {
  // The checks fail one screen at a time. A single screen showing the caption band keeps the
  // frame.
  if (screens.empty()) return frame;
  for (const ScreenArea& screen : screens) {
    if (CaptionShows(frame, screen.workArea)) return frame;
  }

  // The nearest screen: most overlap, else least distance; the first on a tie.
  const ScreenArea* nearest = nullptr;
  std::int64_t bestOverlap = 0;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (const ScreenArea& screen : screens) {
    const std::int64_t overlap =
        OverlapWidth(frame, screen.bounds) * OverlapHeight(frame, screen.bounds);
    const std::int64_t dx = Gap(frame.left, frame.right, screen.bounds.left, screen.bounds.right);
    const std::int64_t dy = Gap(frame.top, frame.bottom, screen.bounds.top, screen.bounds.bottom);
    // Squared in double: a gap near 4e9 squared would overflow int64.
    const double distance = static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
    // Overlap must be strictly larger to win, so the earlier screen keeps a tie. Distance decides
    // only while neither overlaps.
    const bool better = !nearest || overlap > bestOverlap ||
                        (overlap == 0 && bestOverlap == 0 && distance < bestDistance);
    if (better) {
      nearest = &screen;
      bestOverlap = overlap;
      bestDistance = distance;
    }
  }

  // Never null here: the list is non-empty and its first screen is always taken.
  const Rect& area = nearest->workArea;
  const std::int64_t width = Width(frame);
  const std::int64_t height = Height(frame);
  const std::int64_t left = Clamp(frame.left, width, area.left, area.right);
  const std::int64_t top = Clamp(frame.top, height, area.top, area.bottom);
  return Rect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(left + width),
              static_cast<int>(top + height)};
}

}  // namespace ztv
