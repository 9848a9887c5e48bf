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
  if (chunkMs <= 0) return onLine;
  return std::ceil((onLine + byteMs) / chunkMs) * chunkMs;
}

double LineTiming::LineFree(double startMs, std::size_t n) const {
  if (n == 0) return startMs;
  return startMs + static_cast<double>(n) * byteMs + static_cast<double>(n - 1) * byteGapMs;
}

}  // namespace ztv::sim
