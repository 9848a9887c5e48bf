#include "FastRead.h"

#include <algorithm>

#include "FrameTransport.h"

namespace ztv {

Millis CharTimes(std::size_t n) {
  // 10 bits a character at 9600 bit/s.
  return Millis{static_cast<Millis::rep>((n * 10000 + 9599) / 9600)};
}

Millis QuietTime(Millis longestGap, std::size_t largestArrival) {
  const Millis held = std::max(longestGap, CharTimes(largestArrival));
  const Millis margin = std::max(CharTimes(1), held / 2);
  return std::clamp(held + margin, kQuietTime, kInputTimeout);
}

Bytes ReadBlockFast(ISerialPort& port, IMonotonicClock& clock, std::size_t maxCount) {
  Bytes block;
  Millis lastArrival = clock.Now();  // the start of the read counts as the last byte
  Millis longestGap{0};
  std::size_t largestArrival = 0;
  while (block.size() < maxCount) {
    // A block's whole length is fixed by its header, so once bytes have joined
    // a complete block it is never complete again: the read goes on to silence.
    Millis limit = kInputTimeout;
    if (IsCompleteBlock(block)) {
      limit = QuietTime(longestGap, largestArrival);
      if (largestArrival > kChunkEvidence) limit = std::max(limit, kChunkedQuiet);
    }
    const Millis wait = limit - (clock.Now() - lastArrival);
    if (wait <= Millis{0}) break;
    const Bytes arrived = port.ReadAvailable(maxCount - block.size(), wait);
    // Nothing within the wait: the quiet time or the silence has passed, or
    // the port is closed or its device has gone.
    if (arrived.empty()) break;
    const Millis now = clock.Now();
    if (!block.empty()) longestGap = std::max(longestGap, now - lastArrival);
    largestArrival = std::max(largestArrival, arrived.size());
    block.insert(block.end(), arrived.begin(), arrived.end());
    lastArrival = now;
  }
  return block;
}

}  // namespace ztv
