/*
 * Keeps the bytes not yet consumed in buffer_ across Feed calls and scans them for request frames,
 * reporting Stale, Garbage, Frame and BadPayload events in the order the bytes lie. Pending tells
 * how many bytes are waiting for more to arrive.
 */
#include "FrameAssembler.h"

#include <algorithm>

#include "FrameTransport.h"

namespace ztv::sim {

namespace {

bool HeaderChecks(const Bytes& buffer) {
  const auto field = ChecksumField(buffer.data(), kHeaderSize);
  return std::equal(field.begin(), field.end(), buffer.begin() + kHeaderSize);
}

}  // namespace

std::vector<LineEvent> FrameAssembler::Feed(const Bytes& chunk, Millis now) {
  std::vector<LineEvent> events;
  // The stale test runs before the new chunk is added and compares against the last non-empty
  // chunk. With the default of 500 ms, a gap of exactly 500 keeps the bytes. An empty chunk can
  // trigger the test but never resets the time.
  if (!buffer_.empty() && now - lastArrival_ > staleAfter_) {
    events.push_back({LineEvent::Kind::Stale, std::move(buffer_)});
    buffer_.clear();
  }
  if (!chunk.empty()) lastArrival_ = now;
  buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());

  Bytes garbage;
  const auto flushGarbage = [&] {
    if (!garbage.empty()) events.push_back({LineEvent::Kind::Garbage, std::move(garbage)});
    garbage.clear();
  };
  std::size_t start = 0;
  // Each pass tests a header with its checksum field (kMinFrameSize bytes). A failing header, or
  // one announcing more than kMaxRequestPayload bytes, costs one byte. Skipped bytes are flushed
  // only before a frame or at the end, so a run of them forms a single Garbage event.
  while (buffer_.size() - start >= kMinFrameSize) {
    const Bytes window(buffer_.begin() + static_cast<std::ptrdiff_t>(start),
                       buffer_.begin() + static_cast<std::ptrdiff_t>(start + kMinFrameSize));
    // The payload length is little-endian in bytes 8 and 9: 0x05 0x01 gives 261.
    const std::size_t length = window[8] + 256u * window[9];
    if (!HeaderChecks(window) || length > kMaxRequestPayload) {
      garbage.push_back(buffer_[start++]);
      continue;
    }
    // The extra 4 bytes are the payload checksum field. A frame that is not complete yet stops the
    // scan and waits in the buffer.
    const std::size_t total = kMinFrameSize + length + 4;
    if (buffer_.size() - start < total) break;
    flushGarbage();
    Bytes frame(buffer_.begin() + static_cast<std::ptrdiff_t>(start),
                buffer_.begin() + static_cast<std::ptrdiff_t>(start + total));
    start += total;
    const auto field = ChecksumField(frame.data() + kMinFrameSize, length);
    const bool payloadGood = std::equal(field.begin(), field.end(), frame.end() - 4);
    events.push_back(
        {payloadGood ? LineEvent::Kind::Frame : LineEvent::Kind::BadPayload, std::move(frame)});
  }
  flushGarbage();
  // Only the consumed prefix is removed, leaving any unfinished frame or short tail for the next
  // call.
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start));
  return events;
}

}  // namespace ztv::sim
