/*
 * Turns the line settings into times for one reply: ReplyStart picks when it begins, Delivery when
 * each byte reaches the client, and LineFree when the line is idle again, which is the floor
 * ReplyStart takes for the reply after it.
 */
#include "LineTiming.h"

#include <algorithm>
#include <cmath>

namespace ztv::sim {

double LineTiming::ReplyStart(double arrivedMs, std::size_t requestBytes, double delayMs,
                              double lineFreeMs) const {
  return std::max(arrivedMs + static_cast<double>(requestBytes) * byteMs + turnaroundMs + delayMs,
                  lineFreeMs);
}

double LineTiming::Delivery(double startMs, std::size_t i, std::size_t n) const {
  const auto unsplit = [&](std::size_t k) {
    const double onLine = startMs + static_cast<double>(k) * (byteMs + byteGapMs);
    // A byte is received whole at onLine + byteMs, then rounded up to a chunk boundary: chunkMs
    // 16, onLine 30 and byteMs 1 give 32.
    return chunkMs <= 0 ? onLine : std::ceil((onLine + byteMs) / chunkMs) * chunkMs;
  };
  if (splitAt == 0) return unsplit(i);
  // The first chunk goes when its last byte has been received whole.
  const std::size_t firstEnd = std::min(splitAt, n) - 1;
  const double received = startMs + static_cast<double>(firstEnd) * (byteMs + byteGapMs) + byteMs;
  const double first = std::max(unsplit(firstEnd), received);
  if (i <= firstEnd) return first;
  return std::max(unsplit(i), first + splitGapMs);
}

double LineTiming::LineFree(double startMs, std::size_t n) const {
  if (n == 0) return startMs;
  return startMs + static_cast<double>(n) * byteMs + static_cast<double>(n - 1) * byteGapMs;
}

}  // namespace ztv::sim
