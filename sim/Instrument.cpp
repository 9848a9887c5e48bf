/*
 * Plays the instrument's side of the line. Handle takes one assembled request frame, decides
 * whether and how to reply, applies the faults that FaultPlan selects for the request, and returns
 * an Answer that LogLine turns into one log row. The instrument keeps its own clock as an offset
 * from the time source, and the set-clock command can reset it. Read-record requests are answered
 * from the RecordStore or, for kCurrentDataRecord, with a reading computed from the time elapsed
 * since start. Faults are applied in a fixed order of kinds, not in the order they were given.
 */
#include "Instrument.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace ztv::sim {

namespace {

// Counts whole seconds from the day numbering of DaysFromCivil; milliseconds are dropped.
long long SecondsOf(const DateTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86400LL + t.hour * 3600LL + t.minute * 60LL +
         t.second;
}

// Floors negative values so the time of day stays in 0..86399: -1 s becomes day -1 at 23:59:59.
DateTime FromSeconds(long long seconds, int millisecond) {
  long long days = seconds / 86400;
  long long inDay = seconds % 86400;
  if (inDay < 0) {
    inDay += 86400;
    --days;
  }
  DateTime t;
  CivilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(inDay / 3600);
  t.minute = static_cast<int>(inDay / 60 % 60);
  t.second = static_cast<int>(inDay % 60);
  t.millisecond = millisecond;
  return t;
}

bool IsBcd(std::uint8_t byte) {
  return (byte >> 4) <= 9 && (byte & 0x0F) <= 9;
}

// Prints only the last two digits: 5 gives "05" and 123 gives "23".
std::string TwoDigits(int value) {
  return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
         static_cast<char>('0' + value % 10);
}

std::string StampText(int year, int month, int day, int hour, int minute) {
  return std::to_string(year) + "-" + TwoDigits(month) + "-" + TwoDigits(day) + " " +
         TwoDigits(hour) + ":" + TwoDigits(minute);
}

// The clock setting in a set-clock payload: 01 00 mm hh DD MM YY, all BCD and
// a valid date and time.
std::optional<DateTime> ClockSetting(const Bytes& payload) {
  // The BCD test comes before any conversion, so a byte such as 0x1A is refused. The year is
  // always 2000..2099, DaysInMonth rejects dates like 30 February, and the payload carries no
  // seconds.
  if (payload.size() != 7 || payload[0] != 0x01 || payload[1] != 0x00) return std::nullopt;
  for (std::size_t i = 2; i < 7; ++i) {
    if (!IsBcd(payload[i])) return std::nullopt;
  }
  DateTime t;
  t.minute = FromBcd(payload[2]);
  t.hour = FromBcd(payload[3]);
  t.day = FromBcd(payload[4]);
  t.month = FromBcd(payload[5]);
  t.year = 2000 + FromBcd(payload[6]);
  if (t.minute > 59 || t.hour > 23 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month)) {
    return std::nullopt;
  }
  return t;
}

// Stores the word little-endian: 0x1234 is written as 34 12.
void PutWord(Bytes& bytes, std::size_t at, std::uint16_t word) {
  bytes[at] = static_cast<std::uint8_t>(word & 0xFF);
  bytes[at + 1] = static_cast<std::uint8_t>(word >> 8);
}

}  // namespace

InstrumentClock::InstrumentClock(const DateTime& start, Millis startAt) {
  Set(start, startAt);
}

// Adds the time elapsed since the base to the base, in milliseconds, then floors to whole seconds:
// -1500 ms gives -2 s and 500 ms, not -1 s and -500.
DateTime InstrumentClock::At(Millis now) const {
  const long long ms = baseSeconds_ * 1000 + (now - baseAt_).count();
  const long long seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  return FromSeconds(seconds, static_cast<int>(ms - seconds * 1000));
}

// Moving the base back by the setting's millisecond makes At(now) return exactly the value,
// millisecond included.
void InstrumentClock::Set(const DateTime& value, Millis now) {
  baseSeconds_ = SecondsOf(value);
  baseAt_ = now - Millis(value.millisecond);
}

std::string AddressText(const DeviceAddress& address) {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
         std::to_string(address[2]);
}

// The payload starts as all 0xFF with the index in bytes 0-1, so an empty record is 0xFF after the
// index. A stored record adds BCD minute, hour, day, month and two-digit year in bytes 2-6, then
// flow speed, temperature and dose rate as little-endian words at 7, 9 and 11.
Bytes RecordPayload(std::uint16_t index, const std::optional<StoredRecord>& record) {
  Bytes payload(kRecordPayloadSize, 0xFF);
  PutWord(payload, 0, index);
  if (!record) return payload;
  payload[2] = ToBcd(static_cast<std::uint16_t>(record->minute));
  payload[3] = ToBcd(static_cast<std::uint16_t>(record->hour));
  payload[4] = ToBcd(static_cast<std::uint16_t>(record->day));
  payload[5] = ToBcd(static_cast<std::uint16_t>(record->month));
  payload[6] = ToBcd(static_cast<std::uint16_t>(record->year - 2000));
  PutWord(payload, 7, record->flowSpeed);
  PutWord(payload, 9, record->temperature);
  PutWord(payload, 11, record->doseRate);
  return payload;
}

Bytes ReplyFrame(const DeviceAddress& destination, const DeviceAddress& source,
                 std::uint8_t command, const Bytes& payload) {
  return BuildFrame(AddressText(destination), AddressText(source), command, kRequestFlag, payload);
}

// Cuts the reply frame to the header and its checksum field, dropping whatever BuildFrame placed
// after them.
Bytes AckFrame(const DeviceAddress& destination, const DeviceAddress& source,
               std::uint8_t command) {
  Bytes frame = ReplyFrame(destination, source, command, {});
  frame.resize(kMinFrameSize);
  return frame;
}

// startedAt_ is read from the time source once and also anchors clock_, so the clock shows
// startTime at that moment. This relies on startedAt_ being declared before clock_.
Instrument::Instrument(RecordStore records, InstrumentSettings settings, FaultPlan faults,
                       TimeSource now, const DateTime& startTime)
    : records_(std::move(records)),
      settings_(settings),
      faults_(std::move(faults)),
      now_(std::move(now)),
      startedAt_(now_()),
      clock_(startTime, startedAt_) {}

DateTime Instrument::ClockNow() const {
  return clock_.At(now_());
}

// Readings follow sine waves over the time since start: flow speed 80..160 with a 300 s period,
// temperature 289..297 over 900 s, and a mantissa of 100..200 over 600 s. The dose-rate word holds
// -7 as six bits (0x39) in bits 10-15, above the ten-bit mantissa.
StoredRecord Instrument::CurrentReading() const {
  const Millis now = now_();
  const DateTime t = clock_.At(now);
  const double seconds = std::chrono::duration<double>(now - startedAt_).count();
  const double pi = std::numbers::pi;
  StoredRecord reading;
  reading.year = t.year;
  reading.month = t.month;
  reading.day = t.day;
  reading.hour = t.hour;
  reading.minute = t.minute;
  reading.flowSpeed =
      static_cast<std::uint16_t>(std::lround(120 + 40 * std::sin(2 * pi * seconds / 300)));
  reading.temperature =
      static_cast<std::uint16_t>(std::lround(293 + 4 * std::sin(2 * pi * seconds / 900)));
  const auto mantissa =
      static_cast<std::uint16_t>(std::lround(150 + 50 * std::sin(2 * pi * seconds / 600)));
  reading.doseRate = static_cast<std::uint16_t>(((-7 & 0x3F) << 10) | mantissa);
  return reading;
}

// The command and record number are taken before the address test, so ignored requests are still
// logged with both. Only addressed requests advance requestCount_ and reach FaultPlan::Select,
// where random scopes take their draws.
Answer Instrument::Handle(const Bytes& frame) {
  Answer answer;
  answer.request = frame;
  // The minimum is a header with its checksum plus a 4-byte payload checksum field; beyond that,
  // the payload length comes from bytes 8-9 of the frame.
  if (frame.size() < kMinFrameSize + 4) {
    answer.outcome = "no reply: not a request frame";
    return answer;
  }
  const DeviceAddress device{frame[0], frame[1], frame[2]};
  const DeviceAddress sender{frame[3], frame[4], frame[5]};
  const std::uint8_t command = frame[6];
  const std::size_t length = frame[8] + 256u * frame[9];
  const Bytes payload(frame.begin() + kMinFrameSize,
                      frame.begin() + static_cast<std::ptrdiff_t>(kMinFrameSize + length));
  answer.command = command;
  // A read request carries the record number as a little-endian word. Any other payload length
  // leaves record empty, and the request is refused below.
  if (command == kReadRecordCommand && length == 2) {
    answer.record = static_cast<std::uint16_t>(payload[0] | payload[1] << 8);
  }
  if (!settings_.anyAddress && device != settings_.address) {
    answer.outcome = "no reply: for address " + AddressText(device);
    return answer;
  }
  answer.addressed = true;
  const std::vector<Fault> faults = faults_.Select({++requestCount_, command, answer.record});
  // With anyAddress, the reply names as its source whatever device the request addressed, so one
  // simulator answers every address.
  const DeviceAddress self = settings_.anyAddress ? device : settings_.address;

  bool isRead = false;
  Bytes recordPayload;
  // A bad clock setting gets no reply and no faults. A good one resets the clock at once and is
  // acknowledged.
  if (command == kSetClockCommand) {
    const auto setting = ClockSetting(payload);
    if (!setting) {
      answer.outcome = "no reply: bad clock setting " + HexText(payload);
      return answer;
    }
    clock_.Set(*setting, now_());
    answer.outcome = "ack: clock set to " + StampText(setting->year, setting->month, setting->day,
                                                      setting->hour, setting->minute);
    answer.reply = AckFrame(sender, self, command);
  } else if (command == kReadRecordCommand) {
    if (!answer.record) {
      answer.outcome = "no reply: read request with a " + std::to_string(length) + "-byte payload";
      return answer;
    }
    isRead = true;
    const std::uint16_t number = *answer.record;
    if (number == kCurrentDataRecord) {
      recordPayload = RecordPayload(number, CurrentReading());
      answer.outcome = "current data";
    } else {
      const auto& stored = records_.At(number);
      recordPayload = RecordPayload(number, stored);
      answer.outcome = stored ? "data record" : "empty record";
    }
  } else {
    answer.outcome = "no reply: unknown command " + std::to_string(command);
    return answer;
  }

  // Applies each selected fault of one kind in plan order and logs its text only when apply
  // returns true. The blocks below run in a fixed order of kinds: Short cuts the reply before
  // Double copies it, and Silence, run last, empties a reply after the other faults have been
  // logged.
  const auto applies = [&](FaultKind kind, auto&& apply) {
    for (const auto& fault : faults) {
      if (fault.kind == kind && apply(fault)) answer.faults.push_back(fault.text);
    }
  };
  if (isRead) {
    applies(FaultKind::InvalidDate, [&](const Fault&) {
      // Byte 5 holds the BCD month, and 0x13 reads as month 13.
      recordPayload[5] = 0x13;
      return true;
    });
    applies(FaultKind::AllFfff, [&](const Fault&) {
      // Overwrites every byte from the first data word to the end of the payload.
      std::fill(recordPayload.begin() + 7, recordPayload.end(), 0xFF);
      return true;
    });
    applies(FaultKind::WrongIndex, [&](const Fault&) {
      // Adds one to the index already in the payload, so 65535 wraps to 0; an Index fault, applied
      // next, overwrites the word again.
      const auto index = static_cast<std::uint16_t>(recordPayload[0] | recordPayload[1] << 8);
      PutWord(recordPayload, 0, static_cast<std::uint16_t>(index + 1));
      return true;
    });
    applies(FaultKind::Index, [&](const Fault& fault) {
      PutWord(recordPayload, 0, fault.index);
      return true;
    });
    answer.reply = ReplyFrame(sender, self, command, recordPayload);
    // Ack14 replaces the whole read reply with a bare ack, discarding the payload faults applied
    // above.
    applies(FaultKind::Ack14, [&](const Fault&) {
      answer.reply = AckFrame(sender, self, command);
      return true;
    });
  }
  applies(FaultKind::BadHeader, [&](const Fault&) {
    // Flips the first byte of the header checksum field.
    answer.reply[kHeaderSize] ^= 0xFF;
    return true;
  });
  // When it returns false, the fault is left out of answer.faults.
  applies(FaultKind::BadPayload, [&](const Fault&) {
    // Only a frame with a payload carries a payload checksum.
    if (answer.reply.size() <= kMinFrameSize) return false;
    answer.reply.back() ^= 0xFF;
    return true;
  });
  applies(FaultKind::Short, [&](const Fault&) {
    // resize truncates to kShortBlockSize, or pads with zero bytes if the reply is shorter.
    answer.reply.resize(kShortBlockSize);
    return true;
  });
  applies(FaultKind::Double, [&](const Fault&) {
    const Bytes copy = answer.reply;
    answer.reply.insert(answer.reply.end(), copy.begin(), copy.end());
    return true;
  });
  applies(FaultKind::Trailing, [&](const Fault&) {
    answer.reply.insert(answer.reply.end(), std::begin(kTrailingBytes), std::end(kTrailingBytes));
    return true;
  });
  applies(FaultKind::Delay, [&](const Fault& fault) {
    // Several delays do not add up; the largest one wins.
    answer.delay = std::max(answer.delay, fault.delay);
    return true;
  });
  applies(FaultKind::Slowing, [&](const Fault& fault) {
    // The n-th reply this fault meets comes n steps late: an instrument whose
    // answers slow down past every reply window.
    const int n = ++slowed_[fault.text];
    // slowed_ is keyed by the fault's text, so identical --fault texts share one count. With
    // slowing=200, the first three replies it meets come 200, 400 and 600 ms late.
    answer.delay = std::max(answer.delay, fault.delay * n);
    return true;
  });
  applies(FaultKind::TwiceLate, [&](const Fault& fault) {
    // The last matching TwiceLate fault sets the gap; LogLine shows it only while a reply remains.
    answer.again = fault.delay;
    return true;
  });
  applies(FaultKind::Silence, [&](const Fault&) {
    // The faults logged above stay in the log, but nothing is sent.
    answer.reply.clear();
    return true;
  });
  return answer;
}

// One pipe-separated row: time since start, bytes received, command, record or "-", outcome,
// applied faults or "-", bytes sent or "-", and the repeat gap when there is one.
std::string LogLine(Millis sinceStart, const Answer& answer) {
  std::string line = std::to_string(sinceStart.count()) + " ms | rx " + HexText(answer.request) +
                     " | cmd " + std::to_string(answer.command) + " | record " +
                     (answer.record ? std::to_string(*answer.record) : "-") + " | " +
                     answer.outcome + " | faults ";
  if (answer.faults.empty()) {
    line += "-";
  } else {
    for (std::size_t i = 0; i < answer.faults.size(); ++i) {
      line += (i ? "," : "") + answer.faults[i];
    }
  }
  line += " | tx " + (answer.reply.empty() ? std::string("-") : HexText(answer.reply));
  if (answer.again && !answer.reply.empty()) {
    line += " | again after " + std::to_string(answer.again->count()) + " ms";
  }
  return line;
}

// The same kind of row for the assembler's events, followed by their bytes in hex.
std::string LogLine(Millis sinceStart, const LineEvent& event) {
  std::string what;
  switch (event.kind) {
    case LineEvent::Kind::Frame:
      what = "frame";
      break;
    case LineEvent::Kind::Garbage:
      what = "skipped " + std::to_string(event.bytes.size()) + " bytes before a header";
      break;
    case LineEvent::Kind::BadPayload:
      what = "dropped a frame with a bad payload checksum";
      break;
    case LineEvent::Kind::Stale:
      what = "dropped " + std::to_string(event.bytes.size()) + " bytes of an unfinished frame";
      break;
  }
  return std::to_string(sinceStart.count()) + " ms | " + what + " | " + HexText(event.bytes);
}

}  // namespace ztv::sim
