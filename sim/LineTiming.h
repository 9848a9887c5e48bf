#pragma once
// When the bytes of a reply reach the client, on a line that behaves like the
// real ones: the instrument's turnaround before it starts to answer, idle time
// between the bytes it sends, and a USB-serial adapter that hands received
// bytes over in chunks at a fixed period (every 16 ms for many of them).
// Times are milliseconds on the simulator's own scale (since it started), so
// chunk boundaries fall at whole multiples of the period.

#include <cstddef>

namespace ztv::sim {

struct LineTiming {
  double byteMs = 0;        // one byte on the line (10 bits); 0: no line timing
  double turnaroundMs = 0;  // from the end of a request to the first byte of its reply
  double byteGapMs = 0;     // idle line between two bytes of a reply
  double chunkMs = 0;       // the adapter's period; 0: bytes are handed over one by one
  // A relay that splits every reply in two chunks: the bytes before
  // `splitAt` (from 0) are handed over together once the last of them has
  // been received, the rest `splitGapMs` after that. 0: no split.
  std::size_t splitAt = 0;
  double splitGapMs = 0;

  // When the reply to a request that arrived whole at `arrivedMs` starts on
  // the line: after the request's own line time, the turnaround and the extra
  // `delayMs`, and not before the line is free of the previous reply.
  double ReplyStart(double arrivedMs, std::size_t requestBytes, double delayMs,
                    double lineFreeMs) const;

  // When byte `i` (from 0) of a reply that starts at `startMs` reaches the
  // client. Without chunks a byte is handed over as it goes onto the line;
  // with chunks, at the first chunk boundary after it has been received whole.
  // `n` is the reply's length (a reply shorter than the split is one chunk).
  double Delivery(double startMs, std::size_t i, std::size_t n = static_cast<std::size_t>(-1)) const;

  // When a reply of `n` bytes that starts at `startMs` has left the line.
  double LineFree(double startMs, std::size_t n) const;
};

}  // namespace ztv::sim
