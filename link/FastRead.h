#pragma once
// The read of the fast exchange: it ends soon after a complete reply instead
// of 500 ms after its last byte, and accepts nothing the normal read would
// refuse.
//
// While the bytes read so far are no complete block it reads exactly as the
// normal read does: until kInputTimeout passes without a new byte, or until
// `maxCount` bytes. Once they form a complete block by the header's own
// length (IsCompleteBlock), it waits the quiet time for more. If nothing
// comes, the block is the read's result. If anything comes, it joins the
// block and the read goes on exactly as the normal read, to 500 ms of silence
// or `maxCount` bytes, so that two replies in one burst, or a reply with
// bytes after it, reach the acceptance rules whole and are refused as usual.

#include <chrono>
#include <cstddef>

#include "Bytes.h"
#include "LinkInterfaces.h"

namespace ztv {

// n characters on the line at 9600 bit/s with 8N1 framing (a start bit, 8
// data bits, a stop bit: 10 bits, 1.04 ms each), rounded up to whole ms.
Millis CharTimes(std::size_t n);

// The shortest quiet time after a complete block: 4 character times, rounded
// up to whole milliseconds. A frame's bytes leave the instrument back to
// back, so a pause of a few character times means its sender has stopped;
// 3.5 character times is the silence that ends a frame on other serial
// protocols of this kind (Modbus RTU), and a 16550-type UART hands over the
// last bytes in its FIFO only after 4 character times without a new one, so
// the next bytes of the same burst may follow that late without the line
// having paused.
inline constexpr Millis kQuietTime{5};

// The quiet time after a complete block, for what the line has shown in this
// read: the longest gap between two arrivals, and the most bytes that came in
// one arrival.
//
// A USB-serial adapter hands over received bytes in chunks, every 16 ms for
// many of them, so the bytes of one burst can come 16 ms apart although the
// line never paused. A fixed quiet time of a few ms would end the read between
// two chunks and accept a block whose trailing bytes are in the next one,
// which the normal read refuses. So the quiet time is never shorter than the
// longest gap seen between arrivals in this read, and never shorter than the
// line time of the largest arrival either: a line that held that many bytes
// back before handing them over may hold the next ones as long, and this is
// all that shows when a whole reply comes in one chunk. Half of that (at
// least a character time) is added as a margin: our own wake-ups and the
// adapter's timer both jitter by a few ms. The result is at least kQuietTime
// and at most kInputTimeout, where the fast read is the normal read.
Millis QuietTime(Millis longestGap, std::size_t largestArrival);

// The shortest quiet time after a complete block from a port that hands
// bytes over in chunks: one arrival brought more than kChunkEvidence bytes
// (a whole block in one arrival is the plainest case). Such a port is a
// USB-serial adapter or a relay that delivers what it holds once per period:
// 16 ms for many adapters, 32, 40 or 64 ms for others. What the line sends
// next (a second copy of the reply, trailing bytes) comes with the next
// chunk, up to a whole period after the last one, and the gaps seen within
// this block say little of that period: a frame split near a chunk's end
// shows a short gap. The normal read joins such bytes to the block and
// refuses it, so the fast read waits for them as long as the longest period
// it is meant for (64 ms) with half of it again for the timers' jitter:
// both reads then see the same block. A byte-paced line shows no chunks and
// keeps the short quiet time.
inline constexpr Millis kChunkedQuiet{96};
inline constexpr std::size_t kChunkEvidence = 4;

// One block read the fast way (see above), on the given clock.
Bytes ReadBlockFast(ISerialPort& port, IMonotonicClock& clock, std::size_t maxCount);

}  // namespace ztv
