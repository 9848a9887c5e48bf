// The instrument model: reply bytes for each request and each fault.

#include "Instrument.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Errors.h"
#include "Records.h"

namespace ztv::sim {
namespace {

// Request frames as the desktop tool sends them.
const Bytes kReadRecord1 =
    BytesFromHex("FF FF FF 01 01 01 06 01 02 00 2F 46 74 80 01 00 00 01 00 00");
// The clock test expects this request to set the clock to 2005-12-31 23:59:00.000.
const Bytes kSetClock20051231 =
    BytesFromHex("FF FF FF 01 01 01 08 01 07 00 2F 83 75 80 01 00 59 23 31 12 05 25 90 05 00");

// Record 1 of the built-in sample: 2024-05-20 00:00, flow 154, 288 K, dose 0xE47D.
const Bytes kRecord1Reply = BytesFromHex(
    "01 01 01 FF FF FF 06 01 0D 00 20 B1 10 13 01 00 00 00 20 05 24 9A 00 20 01 7D E4 C4 7D FE 42");
// kClockAck is 14 bytes long, the length the BadHeader check further down asserts as kMinFrameSize
// for a clock reply.
const Bytes kClockAck = BytesFromHex("01 01 01 FF FF FF 08 01 00 00 20 7C 11 13");

// ClockNow returns kStart until a clock request sets a new time, and the value then advances with
// the rig's time source.
const DateTime kStart{2024, 5, 20, 10, 30, 15, 0};

// The instrument reads time through a lambda that captures this, so a Rig must not be copied or
// moved. now is declared before instrument, so it already holds 1000 ms when the instrument is
// constructed.
struct Rig {
  Millis now{1000};
  Instrument instrument;

  explicit Rig(std::vector<Fault> faults = {}, InstrumentSettings settings = {},
               RecordStore store = BuiltInSample())
      : instrument(
            std::move(store), settings, FaultPlan(std::move(faults), 7), [this] { return now; },
            kStart) {}
};

// Defaults to 255.255.255, the only address that an instrument with default settings answers (see
// the Addressing cases).
Bytes Read(std::uint16_t number, const std::string& address = "255.255.255") {
  return ReadRecordRequest(address, number);
}

TEST(InstrumentRequests, ClockRequestIsAcknowledgedAndSetsTheClock) {
  Rig rig;
  const Answer answer = rig.instrument.Handle(kSetClock20051231);
  EXPECT_EQ(answer.reply, kClockAck);
  EXPECT_EQ(answer.command, 8);
  EXPECT_TRUE(answer.addressed);
  EXPECT_EQ(answer.delay, Millis{0});
  EXPECT_EQ(rig.instrument.ClockNow(), (DateTime{2005, 12, 31, 23, 59, 0, 0}));
  // The clock runs on with the time source, over the turn of the year.
  rig.now += Millis{61500};
  EXPECT_EQ(rig.instrument.ClockNow(), (DateTime{2006, 1, 1, 0, 0, 1, 500}));
}

TEST(InstrumentRequests, ClockStartsAtTheGivenTimeAndRuns) {
  Rig rig;
  EXPECT_EQ(rig.instrument.ClockNow(), kStart);
  rig.now += Millis{45000};
  // 10:30:15 plus 45 s gives 10:31:00.
  EXPECT_EQ(rig.instrument.ClockNow(), (DateTime{2024, 5, 20, 10, 31, 0, 0}));
}

TEST(InstrumentRequests, BadClockSettingsGetNoReplyAndLeaveTheClock) {
  const std::vector<std::string> payloads = {
      "01 00 59 23 31 12",     // too short
      "02 00 59 23 31 12 05",  // wrong lead byte
      "01 00 60 23 31 12 05",  // minute 60
      "01 00 59 24 31 12 05",  // hour 24
      "01 00 00 10 31 04 05",  // 31 April
      "01 00 00 10 29 02 05",  // 29 February 2005
      "01 00 00 10 01 13 05",  // month 13
      "01 00 5A 10 01 01 05",  // not BCD
  };
  // Each malformed payload gets an empty reply and a "no reply" outcome, and the clock stays at
  // kStart. A fresh Rig per case keeps one case from affecting the next.
  for (const auto& payload : payloads) {
    SCOPED_TRACE(payload);
    Rig rig;
    const Answer answer =
        rig.instrument.Handle(BuildFrame("255.255.255", "1.1.1", 8, 1, BytesFromHex(payload)));
    EXPECT_TRUE(answer.reply.empty());
    EXPECT_NE(answer.outcome.find("no reply"), std::string::npos);
    EXPECT_EQ(rig.instrument.ClockNow(), kStart);
  }
  // 29 February of year 04 is accepted and answered with a kMinFrameSize reply, so the February
  // check depends on the year.
  Rig leap;
  EXPECT_EQ(
      leap.instrument
          .Handle(BuildFrame("255.255.255", "1.1.1", 8, 1, BytesFromHex("01 00 00 10 29 02 04")))
          .reply.size(),
      kMinFrameSize);
}

TEST(InstrumentRequests, DataRecordReply) {
  Rig rig;
  const Answer answer = rig.instrument.Handle(kReadRecord1);
  EXPECT_EQ(answer.reply, kRecord1Reply);
  ASSERT_TRUE(answer.record.has_value());
  EXPECT_EQ(*answer.record, 1);
  EXPECT_EQ(answer.outcome, "data record");

  // Every stored record comes back as the tool decodes it.
  const RecordStore store = BuiltInSample();
  // AcceptReply returning the reply unchanged means the reply was taken whole. The decoded fields
  // must match the BuiltInSample store, with the year stored as an offset from 2000.
  for (int number : {2, 288, 865, 964}) {
    SCOPED_TRACE(number);
    const Bytes reply = rig.instrument.Handle(Read(static_cast<std::uint16_t>(number))).reply;
    ASSERT_EQ(AcceptReply(reply), reply);
    const auto decoded = DecodeRecord(reply);
    ASSERT_TRUE(std::holds_alternative<DeviceRecord>(decoded));
    const auto& record = std::get<DeviceRecord>(decoded);
    const auto& stored = *store.At(number);
    EXPECT_EQ(record.index, number);
    EXPECT_EQ(record.yearSince2000 + 2000, stored.year);
    EXPECT_EQ(record.month, stored.month);
    EXPECT_EQ(record.day, stored.day);
    EXPECT_EQ(record.hour, stored.hour);
    EXPECT_EQ(record.minute, stored.minute);
    EXPECT_EQ(record.flowSpeed, stored.flowSpeed);
    EXPECT_EQ(record.temperature, stored.temperature);
    EXPECT_EQ(record.doseRate, stored.doseRate);
  }
}

TEST(InstrumentRequests, EmptyRecordReply) {
  Rig rig;
  const Answer answer = rig.instrument.Handle(Read(289));
  EXPECT_EQ(answer.reply,
            BytesFromHex("01 01 01 FF FF FF 06 01 0D 00 20 B1 10 13 21 01 FF FF FF FF "
                         "FF FF FF FF FF FF FF 1B 7C EF 3D"));
  EXPECT_EQ(answer.outcome, "empty record");
  // 289 and 965 lie just past 288 and 964, which the test above reads as data. Every number up to
  // 65535 decodes as an EmptyRecord that carries the asked index.
  for (std::uint16_t number : {289, 965, 2880, 2881, 65535}) {
    SCOPED_TRACE(number);
    const auto decoded = DecodeRecord(rig.instrument.Handle(Read(number)).reply);
    ASSERT_TRUE(std::holds_alternative<EmptyRecord>(decoded));
    EXPECT_EQ(std::get<EmptyRecord>(decoded).index, number);
  }
}

TEST(InstrumentRequests, CurrentDataCarriesTheClockAndChanges) {
  Rig rig;
  rig.instrument.Handle(kSetClock20051231);
  // 23:59:00 plus 90 s is 00:00:30 on 2006-01-01, so record 0, the current data, shows year 6,
  // month 1, day 1, 0:00.
  rig.now += Millis{90000};
  const Bytes first = rig.instrument.Handle(Read(0)).reply;
  ASSERT_EQ(AcceptReply(first), first);
  const auto decoded = DecodeRecord(first);
  ASSERT_TRUE(std::holds_alternative<DeviceRecord>(decoded));
  const auto& record = std::get<DeviceRecord>(decoded);
  EXPECT_EQ(record.index, 0);
  EXPECT_EQ((std::vector<int>{record.yearSince2000, record.month, record.day, record.hour,
                              record.minute}),
            (std::vector<int>{6, 1, 1, 0, 0}));
  EXPECT_GE(record.flowSpeed, 80);
  EXPECT_LE(record.flowSpeed, 160);
  EXPECT_GE(record.temperature, 289);
  EXPECT_LE(record.temperature, 297);
  EXPECT_GT(DoseRateValue(record.doseRate), 0.9e-7);
  EXPECT_LT(DoseRateValue(record.doseRate), 2.1e-7);

  // Another 75 s gives 00:01:45, so the minute becomes 1. Flow and dose are generated again and
  // must differ from the first read.
  rig.now += Millis{75000};
  const auto later = std::get<DeviceRecord>(DecodeRecord(rig.instrument.Handle(Read(0)).reply));
  EXPECT_EQ(later.minute, 1);
  EXPECT_NE(later.flowSpeed, record.flowSpeed);
  EXPECT_NE(later.doseRate, record.doseRate);
}

TEST(InstrumentRequests, Addressing) {
  struct Case {
    const char* name;
    InstrumentSettings settings;
    std::string requestAddress;
    bool answered;
    DeviceAddress replySource;
  };
  // With default settings only 255.255.255 is answered. An own address is answered alone and used
  // as the reply source. The any-address flag answers every address and echoes the asked one as
  // the source.
  const std::vector<Case> cases = {
      {"default address", {}, "255.255.255", true, {255, 255, 255}},
      {"other address", {}, "1.2.3", false, {}},
      {"own address set", {{1, 2, 3}, false}, "1.2.3", true, {1, 2, 3}},
      {"own address set, default asked", {{1, 2, 3}, false}, "255.255.255", false, {}},
      {"any address", {kDefaultAddress, true}, "7.8.9", true, {7, 8, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig({}, c.settings);
    const Answer answer = rig.instrument.Handle(Read(1, c.requestAddress));
    EXPECT_EQ(answer.addressed, c.answered);
    ASSERT_EQ(answer.reply.empty(), !c.answered);
    if (!c.answered) continue;
    // Reply bytes 0 to 2 are the requester's address; ReadRecordRequest evidently sends as 1.1.1.
    // Bytes 3 to 5 are the instrument's source address.
    EXPECT_EQ(Bytes(answer.reply.begin(), answer.reply.begin() + 3), (Bytes{1, 1, 1}));
    EXPECT_EQ(Bytes(answer.reply.begin() + 3, answer.reply.begin() + 6),
              Bytes(c.replySource.begin(), c.replySource.end()));
  }
  // The reply goes back to whoever asked.
  Rig rig;
  // A request sent from 5.6.7 is answered to 5.6.7, which confirms that the destination comes from
  // the request.
  const Bytes reply =
      rig.instrument.Handle(BuildFrame("255.255.255", "5.6.7", 6, 1, {0x01, 0x00})).reply;
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 3), (Bytes{5, 6, 7}));
}

TEST(InstrumentRequests, UnknownRequestsGetNoReply) {
  // Command 7 is unknown, and read payloads of 1 or 3 bytes differ from the 2 bytes used for a
  // normal read; all of these get no reply and no record number.
  const std::vector<Bytes> requests = {
      BuildFrame("255.255.255", "1.1.1", 7, 1, {0x01, 0x00}),
      BuildFrame("255.255.255", "1.1.1", 6, 1, {0x01}),
      BuildFrame("255.255.255", "1.1.1", 6, 1, {0x01, 0x00, 0x00}),
  };
  for (const auto& request : requests) {
    SCOPED_TRACE(HexText(request));
    Rig rig;
    const Answer answer = rig.instrument.Handle(request);
    EXPECT_TRUE(answer.reply.empty());
    EXPECT_FALSE(answer.record.has_value());
    EXPECT_NE(answer.outcome.find("no reply"), std::string::npos);
  }
}

// Each fault on a read of record 1: what the reply becomes.
TEST(InstrumentFaults, EffectOnARecordReply) {
  struct Case {
    std::string fault;
    std::function<void(const Answer&)> check;
  };
  const Bytes& normal = kRecord1Reply;
  // Requires the same length, and a difference at exactly index at and nowhere else.
  const auto differsOnlyAt = [&](const Bytes& reply, std::size_t at) {
    ASSERT_EQ(reply.size(), normal.size());
    for (std::size_t i = 0; i < reply.size(); ++i) {
      EXPECT_EQ(reply[i] != normal[i], i == at) << "byte " << i;
    }
  };
  const std::vector<Case> cases = {
      {FaultText(FaultKind::Silence), [&](const Answer& a) { EXPECT_TRUE(a.reply.empty()); }},
      {FaultText(FaultKind::Delay, 250),
       [&](const Answer& a) {
         EXPECT_EQ(a.reply, normal);
         EXPECT_EQ(a.delay, Millis{250});
       }},
      {FaultText(FaultKind::BadHeader),
       [&](const Answer& a) {
         // BadHeader changes only byte 10 and BadPayload only byte 30, the last byte of the
         // 31-byte reply; AcceptReply rejects both by returning empty.
         differsOnlyAt(a.reply, 10);
         EXPECT_TRUE(AcceptReply(a.reply).empty());
       }},
      {FaultText(FaultKind::BadPayload),
       [&](const Answer& a) {
         differsOnlyAt(a.reply, 30);
         EXPECT_TRUE(AcceptReply(a.reply).empty());
       }},
      {FaultText(FaultKind::Short),
       [&](const Answer& a) {
         EXPECT_EQ(a.reply, Bytes(normal.begin(), normal.begin() + 5));
         // A 5-byte Short reply makes AcceptReply throw EProtocolCancel instead of returning empty
         // as it does for the other broken replies.
         EXPECT_THROW(AcceptReply(a.reply), EProtocolCancel);
       }},
      {FaultText(FaultKind::Double),
       [&](const Answer& a) {
         Bytes twice = normal;
         twice.insert(twice.end(), normal.begin(), normal.end());
         EXPECT_EQ(a.reply, twice);
         EXPECT_TRUE(AcceptReply(a.reply).empty());
       }},
      {FaultText(FaultKind::Trailing),
       [&](const Answer& a) {
         ASSERT_EQ(a.reply.size(), normal.size() + 3);
         // Trailing keeps an intact copy of the 31 reply bytes and adds 3 more after it, which
         // still makes AcceptReply reject the reply.
         EXPECT_EQ(Bytes(a.reply.begin(), a.reply.begin() + 31), normal);
         EXPECT_TRUE(AcceptReply(a.reply).empty());
       }},
      {FaultText(FaultKind::InvalidDate),
       [&](const Answer& a) {
         // The frame stays valid and decodes, with byte 19 set to 0x13; only building the
         // timestamp throws.
         ASSERT_EQ(AcceptReply(a.reply), a.reply);
         EXPECT_EQ(a.reply[19], 0x13);
         const auto decoded = DecodeRecord(a.reply);
         ASSERT_TRUE(std::holds_alternative<DeviceRecord>(decoded));
         EXPECT_THROW(RecordTimeStamp(std::get<DeviceRecord>(decoded), RegionalFormats::Russian()),
                      Exception);
       }},
      {FaultText(FaultKind::AllFfff),
       [&](const Answer& a) {
         ASSERT_EQ(AcceptReply(a.reply), a.reply);
         // AllFfff fills bytes 21 to 26 with 0xFF and leaves the date, and DecodeRecord then gives
         // an EmptyRecord.
         EXPECT_EQ(Bytes(a.reply.begin() + 21, a.reply.begin() + 27), Bytes(6, 0xFF));
         EXPECT_EQ(a.reply[19], 0x05);  // the date stays
         EXPECT_TRUE(std::holds_alternative<EmptyRecord>(DecodeRecord(a.reply)));
       }},
      {FaultText(FaultKind::WrongIndex),
       [&](const Answer& a) {
         ASSERT_EQ(AcceptReply(a.reply), a.reply);
         // WrongIndex answers the request for record 1 with index 2, while Index sets the given
         // number.
         EXPECT_EQ(std::get<DeviceRecord>(DecodeRecord(a.reply)).index, 2);
       }},
      {FaultText(FaultKind::Index, 4660),
       [&](const Answer& a) {
         ASSERT_EQ(AcceptReply(a.reply), a.reply);
         EXPECT_EQ(std::get<DeviceRecord>(DecodeRecord(a.reply)).index, 4660);
       }},
      {FaultText(FaultKind::Ack14),
       [&](const Answer& a) {
         EXPECT_EQ(a.reply, BytesFromHex("01 01 01 FF FF FF 06 01 00 00 20 BC 10 13"));
         ASSERT_EQ(a.reply.size(), kMinFrameSize);
         // Ack14 replaces the record with a frame of exactly kMinFrameSize bytes, which
         // AcceptReply still accepts.
         EXPECT_EQ(AcceptReply(a.reply), a.reply);
       }},
      {FaultText(FaultKind::TwiceLate, 30),
       [&](const Answer& a) {
         EXPECT_EQ(a.reply, normal);
         // TwiceLate leaves reply and delay normal and sets again to the given milliseconds.
         EXPECT_EQ(a.again, Millis{30});
       }},
      {FaultText(FaultKind::Slowing, 700),
       [&](const Answer& a) {
         EXPECT_EQ(a.reply, normal);
         EXPECT_EQ(a.delay, Millis{700});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // Each fault is applied alone, and answer.faults must list its exact text. delay stays zero
    // except for Delay and Slowing, and again stays empty except for TwiceLate.
    Rig rig({ParseFault(c.fault)});
    const Answer answer = rig.instrument.Handle(kReadRecord1);
    EXPECT_EQ(answer.faults, std::vector<std::string>{c.fault});
    c.check(answer);
    if (ParseFault(c.fault).kind != FaultKind::Delay &&
        ParseFault(c.fault).kind != FaultKind::Slowing) {
      EXPECT_EQ(answer.delay, Millis{0});
    }
    if (ParseFault(c.fault).kind != FaultKind::TwiceLate) {
      EXPECT_FALSE(answer.again.has_value());
    }
  }
  // A kind added to the simulator gets its case here.
  EXPECT_EQ(cases.size(), std::size(kFaultKinds));
}

// Each reply a slowing fault meets comes one step later than the one before:
// past the reply windows after a few requests.
TEST(InstrumentFaults, SlowingRepliesComeEachOneStepLater) {
  Rig rig({ParseFault(FaultText(FaultKind::Slowing, 1100))});
  std::vector<Millis> delays;
  // With Slowing 1100, the n-th affected reply is delayed by n times 1100 ms: 1100, 2200, 3300 and
  // 4400.
  for (int i = 0; i < 4; ++i) delays.push_back(rig.instrument.Handle(kReadRecord1).delay);
  EXPECT_EQ(delays, (std::vector<Millis>{Millis{1100}, Millis{2200}, Millis{3300}, Millis{4400}}));
}

TEST(InstrumentFaults, RecordFaultsLeaveTheClockAcknowledgementAlone) {
  // Faults that act on record replies leave the clock acknowledgement unchanged and are not listed
  // in answer.faults.
  for (const std::string& fault : {FaultText(FaultKind::InvalidDate), FaultText(FaultKind::AllFfff),
                                   FaultText(FaultKind::WrongIndex), FaultText(FaultKind::Index, 7),
                                   FaultText(FaultKind::Ack14), FaultText(FaultKind::BadPayload)}) {
    SCOPED_TRACE(fault);
    Rig rig({ParseFault(fault)});
    const Answer answer = rig.instrument.Handle(kSetClock20051231);
    EXPECT_EQ(answer.reply, kClockAck);
    EXPECT_TRUE(answer.faults.empty());
  }
  // BadHeader does apply to the clock acknowledgement: the reply keeps kMinFrameSize but is
  // rejected.
  Rig rig({ParseFault(FaultText(FaultKind::BadHeader))});
  const Answer answer = rig.instrument.Handle(kSetClock20051231);
  ASSERT_EQ(answer.reply.size(), kMinFrameSize);
  EXPECT_TRUE(AcceptReply(answer.reply).empty());
}

// An empty record can name another index than the number asked for: a stored
// empty record, or the current data made empty with all-ffff.
TEST(InstrumentFaults, IndexGivesEmptyRecordsAnotherIndex) {
  struct Case {
    std::vector<std::string> faults;
    std::uint16_t asked;
  };
  // An Index fault on stored empty record 2000, and on record 0 first emptied by AllFfff, with
  // both faults limited to record=0, gives index 4660. answer.faults lists them in the given
  // order.
  const Case cases[] = {
      {{FaultText(FaultKind::Index, 4660)}, 2000},
      {{FaultText(FaultKind::AllFfff, "record=0"), FaultText(FaultKind::Index, 4660, "record=0")},
       0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults.front());
    std::vector<Fault> faults;
    for (const auto& f : c.faults) faults.push_back(ParseFault(f));
    Rig rig(faults);
    const Answer answer = rig.instrument.Handle(Read(c.asked));
    EXPECT_EQ(answer.faults, c.faults);
    const auto decoded = DecodeRecord(AcceptReply(answer.reply));
    ASSERT_TRUE(std::holds_alternative<EmptyRecord>(decoded));
    EXPECT_EQ(std::get<EmptyRecord>(decoded).index, 4660);
  }
}

TEST(InstrumentFaults, FaultsCombine) {
  const std::vector<std::string> faults{
      FaultText(FaultKind::WrongIndex), FaultText(FaultKind::BadPayload),
      FaultText(FaultKind::Delay, 40), FaultText(FaultKind::Delay, 90)};
  Rig rig(
      {ParseFault(faults[0]), ParseFault(faults[1]), ParseFault(faults[2]), ParseFault(faults[3])});
  const Answer answer = rig.instrument.Handle(kReadRecord1);
  EXPECT_EQ(answer.faults, faults);
  // Two Delay faults of 40 and 90 give 90, not 130, so the delays do not add. WrongIndex still
  // shows as 2 at byte 14, and BadPayload makes the frame rejected.
  EXPECT_EQ(answer.delay, Millis{90});
  EXPECT_EQ(answer.reply[14], 2);
  EXPECT_TRUE(AcceptReply(answer.reply).empty());
}

TEST(InstrumentFaults, ScopesSelectRequests) {
  // first=2 counts only the requests addressed to this instrument.
  Rig rig({ParseFault(FaultText(FaultKind::Silence, "first=2")),
           ParseFault(FaultText(FaultKind::BadHeader, "record=5,7-8")),
           ParseFault(FaultText(FaultKind::Short, "cmd=8"))});
  // The request to 1.2.3 is not answered and is not counted by first=2; the next two addressed
  // reads are silenced, and the fourth is normal.
  EXPECT_TRUE(rig.instrument.Handle(Read(1, "1.2.3")).reply.empty());
  EXPECT_TRUE(rig.instrument.Handle(Read(1)).reply.empty());
  EXPECT_TRUE(rig.instrument.Handle(Read(1)).reply.empty());
  EXPECT_EQ(rig.instrument.Handle(Read(1)).reply, kRecord1Reply);
  // record=5,7-8 takes a list with a range: only 5, 7 and 8 are corrupted, and only they list a
  // fault.
  for (std::uint16_t number : {4, 5, 6, 7, 8, 9}) {
    SCOPED_TRACE(number);
    const Answer answer = rig.instrument.Handle(Read(number));
    const bool faulty = number == 5 || number == 7 || number == 8;
    EXPECT_EQ(AcceptReply(answer.reply).empty(), faulty);
    EXPECT_EQ(answer.faults.size(), faulty ? 1u : 0u);
  }
  // Short limited to cmd=8 cuts the clock acknowledgement to kShortBlockSize bytes.
  EXPECT_EQ(rig.instrument.Handle(kSetClock20051231).reply.size(), kShortBlockSize);
}

TEST(InstrumentLog, LinesNameRequestOutcomeAndFaults) {
  const std::string fault = FaultText(FaultKind::BadHeader, "record=1");
  Rig rig({ParseFault(fault)});
  const std::string line = LogLine(Millis{1234}, rig.instrument.Handle(kReadRecord1));
  // rfind at position 0 is a prefix check. The line holds the time, the rx hex, the command, the
  // record, the outcome, the faults and the tx hex, and the check stops at byte 10, which
  // BadHeader changed.
  EXPECT_EQ(line.rfind("1234 ms | rx " + HexText(kReadRecord1) +
                           " | cmd 6 | record 1 | data record | faults " + fault +
                           " | tx 01 01 01 FF FF FF 06 01 0D 00 DF",
                       0),
            0u)
      << line;
  const std::string silent = LogLine(Millis{5}, rig.instrument.Handle(Read(1, "1.2.3")));
  // An unanswered request shows "-" for faults and tx, and gives the reason and the asked address
  // in its outcome.
  EXPECT_NE(silent.find("| record 1 | no reply: for address 1.2.3 | faults - | tx -"),
            std::string::npos)
      << silent;
  const std::string clock = LogLine(Millis{6}, rig.instrument.Handle(kSetClock20051231));
  EXPECT_NE(clock.find("| cmd 8 | record - | ack: clock set to 2005-12-31 23:59 |"),
            std::string::npos)
      << clock;
  // A Garbage event is logged with its byte count and hex, without the fields used for requests.
  const std::string garbage = LogLine(Millis{7}, LineEvent{LineEvent::Kind::Garbage, {0xAB, 0xCD}});
  EXPECT_EQ(garbage, "7 ms | skipped 2 bytes before a header | AB CD");
}

}  // namespace
}  // namespace ztv::sim
