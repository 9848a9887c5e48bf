#include "LineTiming.h"

#include <algorithm>
#include <cmath>

namespace ztv::sim {

double LineTiming::ReplyStart(double arrivedMs, std::size_t requestBytes, double delayMs,
                              double lineFreeMs) const {
  return std::max(arrivedMs + static_cast<double>(requestBytes) * byteMs + turnaroundMs + delayMs,
                  lineFreeMs);
}

double LineTiming::Delivery(double startMs, std::size_t i) const {
  const double onLine = startMs + static_cast<double>(i) * (byteMs + byteGapMs);
  const double delivered =
      chunkMs <= 0 ? onLine : std::ceil((onLine + byteMs) / chunkMs) * chunkMs;
  if (splitAt == 0 || i < splitAt) return delivered;
  return std::max(delivered, Delivery(startMs, splitAt - 1) + splitGapMs);
}

double LineTiming::LineFree(double startMs, std::size_t n) const {
  if (n == 0) return startMs;
  return startMs + static_cast<double>(n) * byteMs + static_cast<double>(n - 1) * byteGapMs;
}

}  // namespace ztv::sim
