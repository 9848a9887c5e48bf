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

// The shortest quiet time after a complete block that came in one arrival.
// Then no gap shows at all, and the line time of the block says little: a
// USB-serial adapter may hold bytes back for its whole delivery period, and
// some hand bytes over only every 32 ms, longer than the line time of an
// acknowledgement (15 ms) or of a record (32 ms). Twice that period covers
// those adapters with their timer's jitter; a reply that comes byte by byte,
// or in several chunks, shows its gaps and does not wait this long.
inline constexpr Millis kWholeBlockQuiet{64};

// One block read the fast way (see above), on the given clock.
Bytes ReadBlockFast(ISerialPort& port, IMonotonicClock& clock, std::size_t maxCount);

}  // namespace ztv
