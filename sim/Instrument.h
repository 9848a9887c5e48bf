#pragma once
// The simulated ZTV instrument: its address, its clock, its record banks and
// the faults it is told to commit. Takes one complete request frame, gives
// the reply bytes and how long to hold them back. Pure: the time comes from
// an injected source, nothing is read or written here.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Bytes.h"
#include "Faults.h"
#include "FrameAssembler.h"
#include "FrameTransport.h"
#include "RecordStore.h"
#include "TextForms.h"

namespace ztv::sim {

// Milliseconds on a monotonic scale.
using TimeSource = std::function<Millis()>;

inline constexpr DeviceAddress kDefaultAddress{0xFF, 0xFF, 0xFF};
inline constexpr std::size_t kRecordPayloadSize = 13;
// Appended by the "trailing" fault.
inline constexpr std::uint8_t kTrailingBytes[] = {0x55, 0xAA, 0x00};
inline constexpr std::size_t kShortBlockSize = 5;

// The instrument's clock: set to a date and time at a moment of the time
// source, it runs on from there.
class InstrumentClock {
 public:
  InstrumentClock(const DateTime& start, Millis startAt);
  DateTime At(Millis now) const;
  // Seconds and milliseconds of `value` are kept as given.
  void Set(const DateTime& value, Millis now);

 private:
  long long baseSeconds_ = 0;
  Millis baseAt_{0};
};

struct InstrumentSettings {
  DeviceAddress address = kDefaultAddress;
  bool anyAddress = false;  // answer every device address
};

// What the instrument made of one request frame.
struct Answer {
  Bytes request;
  int command = -1;
  std::optional<std::uint16_t> record;  // read requests
  bool addressed = false;               // the request was for this instrument
  std::string outcome;                  // "data record", "no reply: ..."
  std::vector<std::string> faults;      // the faults that changed the answer
  Bytes reply;                          // empty: no reply
  Millis delay{0};                      // extra wait before the reply
  // The same reply once more, after this much idle line behind the first
  // (twice-late): an instrument whose answer to a re-sent request comes late.
  std::optional<Millis> again;
};

class Instrument {
 public:
  // `startTime` is the clock's reading at the time source's present moment.
  Instrument(RecordStore records, InstrumentSettings settings, FaultPlan faults, TimeSource now,
             const DateTime& startTime);

  // `frame` is a complete request frame with both checksums right.
  Answer Handle(const Bytes& frame);

  DateTime ClockNow() const;
  // The current data (record 0) at this moment: the clock's time stamp and
  // slowly changing values.
  StoredRecord CurrentReading() const;

 private:
  RecordStore records_;
  InstrumentSettings settings_;
  FaultPlan faults_;
  std::map<std::string, int> slowed_;  // replies each slowing fault has met
  TimeSource now_;
  Millis startedAt_;
  InstrumentClock clock_;
  std::uint64_t requestCount_ = 0;
};

// The 13-byte record payload; an empty record (no value) has month 0xFF, the
// other time bytes 0xFF and all three words 0xFFFF.
Bytes RecordPayload(std::uint16_t index, const std::optional<StoredRecord>& record);

// A reply frame with payload and payload checksum, and the 14-byte
// acknowledgement (header and its checksum only).
Bytes ReplyFrame(const DeviceAddress& destination, const DeviceAddress& source,
                 std::uint8_t command, const Bytes& payload);
Bytes AckFrame(const DeviceAddress& destination, const DeviceAddress& source, std::uint8_t command);

std::string AddressText(const DeviceAddress& address);

// Log lines: "<ms> ms | rx <hex> | cmd <n> | record <n> | <outcome> |
// faults <list> | tx <hex>" for a request, "<ms> ms | <what> | <hex>" for
// bytes that made no request.
std::string LogLine(Millis sinceStart, const Answer& answer);
std::string LogLine(Millis sinceStart, const LineEvent& event);

}  // namespace ztv::sim
