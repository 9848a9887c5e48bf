#pragma once
// Finds request frames in the bytes that arrive on the line, which may come
// in pieces, mixed with garbage or with left-overs of an interrupted frame.
//
// A frame starts where 10 bytes are followed by their checksum field; bytes in
// front of such a header are dropped one at a time. The frame then takes its
// payload and the payload's checksum field (a request always carries one,
// even with an empty payload). A frame whose payload checksum is wrong is
// dropped whole. Bytes that have waited longer than the stale time for the
// rest of their frame are dropped when the next bytes arrive.

#include <chrono>
#include <cstddef>
#include <vector>

#include "Bytes.h"

namespace ztv::sim {

using Millis = std::chrono::milliseconds;

// The longest payload a request may announce; a longer one marks a header
// that only looks valid by chance.
inline constexpr std::size_t kMaxRequestPayload = 262;

struct LineEvent {
  enum class Kind {
    Frame,       // a complete request frame with both checksums right
    Garbage,     // bytes skipped while looking for a header
    BadPayload,  // a frame dropped for its payload checksum
    Stale,       // an unfinished frame given up
  };
  Kind kind = Kind::Frame;
  Bytes bytes;
};

class FrameAssembler {
 public:
  explicit FrameAssembler(Millis staleAfter = Millis{500}) : staleAfter_(staleAfter) {}

  // Takes the bytes that arrived at `now` and returns what they complete, in
  // the order found.
  std::vector<LineEvent> Feed(const Bytes& chunk, Millis now);
  std::size_t Pending() const { return buffer_.size(); }

 private:
  Millis staleAfter_;
  Millis lastArrival_{0};
  Bytes buffer_;
};

}  // namespace ztv::sim
