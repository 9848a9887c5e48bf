// The fast exchange on the virtual clock: when its read ends, what it still
// refuses, the discard before every send, the port session, and the quiet
// time on lines that deliver bytes in chunks.
#include <gtest/gtest.h>

#include "Errors.h"
#include "Fakes.h"
#include "FastRead.h"
#include "FrameTransport.h"
#include "PortChoice.h"
#include "SerialExchange.h"

namespace ztv {
namespace {

using test::FakeEscape;
using test::FakeStatus;
using test::ScriptedPort;
using test::VirtualClock;

Bytes Request() {
  return BuildFrame("255.255.255", "1.1.1", 6, 1, Bytes{0x01, 0x00});
}
Bytes RecordReply() {
  return BuildFrame("1.1.1", "255.255.255", 6, 1, Bytes(13, 0x21));
}
Bytes Acknowledgement() {
  Bytes ack = BuildFrame("1.1.1", "255.255.255", 8, 1, {});
  ack.resize(kMinFrameSize);
  return ack;
}
Bytes Joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes Slice(const Bytes& b, std::size_t from, std::size_t to) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

class FastExchangeTest : public ::testing::Test {
 protected:
  FastExchangeTest() { exchange.SetFastExchange(true); }

  // One read of the exchange with the port open; how long it took.
  std::pair<Bytes, Millis> TimedRead() {
    const Millis start = clock.now;
    Bytes block = exchange.ReadString();
    return {block, clock.now - start};
  }

  VirtualClock clock;
  ScriptedPort port{clock};
  FakeEscape escape;
  FakeStatus status;
  SerialExchange exchange{port, clock, escape, status, [] { return PortBoxChoice{0, "COM1"}; }};
};

// ---------------------------------------------------------------- the quiet time

TEST(QuietTime, CoversTheLongestGapAndTheLargestArrivalWithAMargin) {
  struct Case {
    Millis longestGap;
    std::size_t largestArrival;
    Millis quiet;
  } cases[] = {
      // A byte-paced line: the constant of 4 character times (4.2 ms -> 5 ms).
      {Millis{0}, 0, Millis{5}},
      {Millis{1}, 1, Millis{5}},
      {Millis{2}, 2, Millis{5}},
      // Three bytes at once: their line time (3.1 -> 4 ms) plus a character time.
      {Millis{0}, 3, Millis{6}},
      // Chunks every 16 ms: the gap and half of it.
      {Millis{16}, 1, Millis{24}},
      {Millis{16}, 16, Millis{25}},  // 16 bytes are 17 ms on the line
      // A whole acknowledgement in one chunk: 14 bytes held back 15 ms.
      {Millis{0}, 14, Millis{22}},
      // Never beyond the silence of the normal read.
      {Millis{400}, 1, Millis{500}},
      {Millis{0}, 280, Millis{438}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuietTime(c.longestGap, c.largestArrival), c.quiet)
        << "gap " << c.longestGap.count() << " ms, " << c.largestArrival << " bytes at once";
  }
  EXPECT_EQ(kQuietTime, CharTimes(4));
  EXPECT_GE(kQuietTime, Millis{4});  // at least 3.5 character times of 1.04 ms
}

// ---------------------------------------------------------------- when the read ends

TEST_F(FastExchangeTest, CompleteRecordReplyEndsTheReadAfterTheQuietTime) {
  port.Open();
  // The reply starts 22 ms into the read, one byte a millisecond: its last
  // byte at 52 ms, then 5 ms of quiet.
  port.ArriveByteByByte(clock.now + Millis{22}, RecordReply(), Millis{1});
  const auto [block, took] = TimedRead();
  EXPECT_EQ(block, RecordReply());
  EXPECT_EQ(took, Millis{52 + 5});
}

TEST_F(FastExchangeTest, AcknowledgementEndsTheReadAfterTheQuietTime) {
  port.Open();
  port.ArriveByteByByte(clock.now + Millis{3}, Acknowledgement(), Millis{1});
  const auto [block, took] = TimedRead();
  EXPECT_EQ(block, Acknowledgement());
  EXPECT_EQ(took, Millis{16 + 5});
}

// Bytes within the quiet time join the block and the read goes on to 500 ms
// of silence, so the acceptance rules see all of it, as the normal read
// would give it to them; a byte after the quiet time is not part of this read.
TEST_F(FastExchangeTest, BytesWithinTheQuietTimeJoinTheBlockAndTheReadGoesOnToSilence) {
  struct Case {
    const char* name;
    Bytes first;
    Bytes more;
    Millis after;  // from the first block's last byte
    Bytes result;
    Millis took;  // the first byte comes at 1 ms, one a millisecond
  } cases[] = {
      {"TwoRepliesInOneBurst", RecordReply(), RecordReply(), Millis{1}, {}, Millis{62 + 500}},
      {"TrailingBytesAfterARecord",
       RecordReply(),
       {0x55, 0xAA, 0x00},
       Millis{1},
       {},
       Millis{34 + 500}},
      {"TrailingByteAtTheEndOfTheQuietTime",
       RecordReply(),
       {0x55},
       Millis{5},
       {},
       Millis{36 + 500}},
      // An acknowledgement is taken whole, trailing bytes and all (17 bytes).
      {"TrailingBytesAfterAnAcknowledgement",
       Acknowledgement(),
       {0x55, 0xAA, 0x00},
       Millis{1},
       Joined(Acknowledgement(), {0x55, 0xAA, 0x00}),
       Millis{17 + 500}},
      // A byte after the quiet time belongs to no reply of this read.
      {"ByteAfterTheQuietTime", RecordReply(), {0x55}, Millis{6}, RecordReply(), Millis{31 + 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualClock time;
    ScriptedPort line{time};
    FakeEscape key;
    FakeStatus text;
    SerialExchange link{line, time, key, text, [] { return PortBoxChoice{0, "COM1"}; }};
    link.SetFastExchange(true);
    line.Open();
    const Millis start = time.now;
    line.ArriveByteByByte(start + Millis{1}, c.first, Millis{1});
    const Millis last = start + Millis{static_cast<long>(c.first.size())};
    line.ArriveByteByByte(last + c.after, c.more, Millis{1});
    EXPECT_EQ(link.ReadString(), c.result);
    EXPECT_EQ(time.now - start, c.took);
  }
}

// What is not a complete block by the header's own length is read as the
// normal read reads it: until 500 ms without a byte.
TEST_F(FastExchangeTest, BlockThatIsNotCompleteIsReadToSilenceAsToday) {
  Bytes badPayload = RecordReply();
  badPayload[20] ^= 0xFF;
  Bytes badHeader = RecordReply();
  badHeader[11] ^= 0xFF;
  Bytes lengthTooLong = RecordReply();
  lengthTooLong[8] = 0x0E;  // announces 14 payload bytes: no longer complete at 31
  const auto fixHeader = [](Bytes b) {
    const auto field = ChecksumField(b.data(), kHeaderSize);
    std::copy(field.begin(), field.end(), b.begin() + kHeaderSize);
    return b;
  };
  struct Case {
    const char* name;
    Bytes block;
  } cases[] = {
      {"PayloadChecksumWrong", badPayload},
      {"HeaderChecksumWrong", badHeader},
      {"CutShort", Slice(RecordReply(), 0, 30)},
      {"LongerPayloadAnnounced", fixHeader(lengthTooLong)},
      {"AcknowledgementCutShort", Slice(Acknowledgement(), 0, 13)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    port.Open();
    const Millis start = clock.now;
    port.ArriveByteByByte(start + Millis{1}, c.block, Millis{1});
    const Millis last = start + Millis{static_cast<long>(c.block.size())};
    if (c.block.size() < kMinFrameSize) {
      EXPECT_THROW(exchange.ReadString(), EProtocolCancel);
    } else {
      EXPECT_TRUE(exchange.ReadString().empty());
    }
    EXPECT_EQ(clock.now - last, kInputTimeout);
  }
}

TEST_F(FastExchangeTest, ReadEndsAtTheMostBytesOneReadTakes) {
  port.Open();
  const Bytes flood(300, 0x55);
  port.ArriveByteByByte(clock.now + Millis{1}, flood, Millis{1});
  const auto [block, took] = TimedRead();
  EXPECT_EQ(block.size(), 0u) << "280 bytes are no reply";
  EXPECT_EQ(took, Millis{280});
}

TEST_F(FastExchangeTest, NothingAtAllIsSilenceOfHalfASecond) {
  port.Open();
  const auto [block, took] = TimedRead();
  EXPECT_TRUE(block.empty());
  EXPECT_EQ(took, kInputTimeout);
}

// ---------------------------------------------------------------- chunked delivery

// A USB adapter hands over bytes every 16 ms. Its chunks show the gap; bytes
// after the reply that come one chunk later are still caught, as the normal
// read catches them, and without them the read ends a quiet time after the
// last chunk.
TEST_F(FastExchangeTest, QuietTimeCoversTheGapsBetweenChunks) {
  const Bytes reply = RecordReply();
  for (bool trailing : {false, true}) {
    SCOPED_TRACE(trailing ? "trailing bytes in the next chunk" : "the reply alone");
    port.Open();
    const Millis t = clock.now + Millis{30};
    port.Arrive(t, Slice(reply, 0, 10));
    port.Arrive(t + Millis{16}, Slice(reply, 10, 26));
    port.Arrive(t + Millis{32}, Slice(reply, 26, 31));
    if (trailing) port.Arrive(t + Millis{48}, {0x55, 0xAA, 0x00});
    const Bytes block = exchange.ReadString();
    if (trailing) {
      EXPECT_TRUE(block.empty());
      EXPECT_EQ(clock.now, t + Millis{48} + kInputTimeout);
    } else {
      // Chunks of more than a few bytes: the quiet time of a chunked port,
      // which covers the gaps seen too.
      EXPECT_EQ(block, reply);
      EXPECT_EQ(clock.now, t + Millis{32} + kChunkedQuiet);
      EXPECT_GT(kChunkedQuiet, QuietTime(Millis{16}, 16));
    }
  }
}

// A port that delivers in chunks may split a frame near a chunk's end: the
// gap seen within the frame is then shorter than the port's period, and what
// comes next (a second copy, trailing bytes) comes a whole period after the
// last chunk. The fast read still joins it to the block, as the normal read
// does, on every period up to 64 ms; on a byte-paced line it keeps its short
// quiet time.
TEST_F(FastExchangeTest, FrameSplitAcrossChunksWaitsOutTheNextChunk) {
  const Bytes reply = RecordReply();
  for (const Millis period : {Millis{16}, Millis{32}, Millis{40}, Millis{64}}) {
    for (const std::size_t split : {std::size_t{20}, std::size_t{30}}) {
      for (const bool copy : {false, true}) {
        SCOPED_TRACE(std::to_string(period.count()) + " ms chunks, split at byte " +
                     std::to_string(split) + (copy ? ", a second copy after it" : ""));
        port.Open();
        const Millis t = clock.now + Millis{30};
        port.Arrive(t, Slice(reply, 0, split));
        // The rest of the frame soon after: the gap says nothing of the period.
        port.Arrive(t + Millis{8}, Slice(reply, split, reply.size()));
        if (copy) port.Arrive(t + Millis{8} + period, reply);
        const Bytes block = exchange.ReadString();
        if (copy) {
          EXPECT_TRUE(block.empty());
          EXPECT_EQ(clock.now, t + Millis{8} + period + kInputTimeout);
        } else {
          EXPECT_EQ(block, reply);
          EXPECT_EQ(clock.now, t + Millis{8} + kChunkedQuiet);
        }
      }
    }
  }
  EXPECT_GT(kChunkedQuiet, Millis{64});
}

// A whole acknowledgement or record can come in one chunk: no gap shows, and
// the next chunk may come a whole delivery period later, 16 to 64 ms on the
// adapters and relays we know.
TEST_F(FastExchangeTest, WholeReplyInOneChunkWaitsLongerThanAChunkPeriod) {
  for (const Bytes& reply : {Acknowledgement(), RecordReply()}) {
    for (const Millis period : {Millis{0}, Millis{16}, Millis{32}, Millis{64}}) {
      const bool trailing = period > Millis{0};
      SCOPED_TRACE(std::to_string(reply.size()) + " bytes, trailing bytes after " +
                   std::to_string(period.count()) + " ms");
      port.Open();
      const Millis t = clock.now + Millis{20};
      port.Arrive(t, reply);
      if (trailing) port.Arrive(t + period, {0x55, 0xAA, 0x00});
      const Bytes block = exchange.ReadString();
      if (trailing) {
        // The block the normal read gets: an acknowledgement with bytes after
        // it (which set clock does not take), a record refused.
        EXPECT_EQ(block, reply.size() == 14 ? Joined(reply, {0x55, 0xAA, 0x00}) : Bytes{});
        EXPECT_EQ(clock.now, t + period + kInputTimeout);
      } else {
        EXPECT_EQ(block, reply);
        EXPECT_EQ(clock.now, t + kChunkedQuiet);
      }
    }
  }
}

// ---------------------------------------------------------------- the exchange

TEST_F(FastExchangeTest, StrayByteBeforeTheReplyIsDiscardedBeforeTheSend) {
  exchange.OpenComPort();
  port.Arrive(clock.now, {0x55});  // left over from an earlier exchange
  port.onSend = [this](const Bytes&) {
    port.ArriveByteByByte(clock.now + Millis{22}, RecordReply(), Millis{1});
  };
  const Millis start = clock.now;
  EXPECT_EQ(exchange.SendCommand(Request()), RecordReply());
  EXPECT_EQ(port.sends.size(), 1u);
  ASSERT_EQ(port.discards.size(), 1u);
  EXPECT_EQ(port.discards[0], port.sends[0].at);
  EXPECT_EQ(clock.now - start, Millis{52 + 5});
}

TEST_F(FastExchangeTest, SilentInstrumentStillGetsSixSendsEachAfterADiscard) {
  exchange.OpenComPort();
  const Millis start = clock.now;
  EXPECT_TRUE(exchange.SendCommand(Request()).empty());
  ASSERT_EQ(port.sends.size(), 6u);
  ASSERT_EQ(port.discards.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(port.discards[i], port.sends[i].at) << i;
  for (int i = 1; i < 6; ++i) {
    const Millis gap = port.sends[i].at - port.sends[i - 1].at;
    EXPECT_GT(gap, Millis{1000}) << i;
    EXPECT_LE(gap, Millis{1600}) << i;
  }
  EXPECT_GE(clock.now - start, Millis{7000});
  EXPECT_LE(clock.now - start, Millis{10000});
  EXPECT_EQ(escape.samples, 6);
  EXPECT_TRUE(status.history.empty());
  EXPECT_EQ(port.reads, 0) << "the normal read is not used";
}

TEST_F(FastExchangeTest, ShortBlockEndsTheWindowAndTheNextOneSendsAgain) {
  exchange.OpenComPort();
  int sends = 0;
  port.onSend = [&](const Bytes&) {
    const Bytes block = ++sends == 1 ? Slice(RecordReply(), 0, 5) : RecordReply();
    port.ArriveByteByByte(clock.now + Millis{22}, block, Millis{1});
  };
  EXPECT_EQ(exchange.SendCommand(Request()), RecordReply());
  ASSERT_EQ(port.sends.size(), 2u);
  // Window 1 ended after the short block and its 500 ms of silence.
  EXPECT_EQ(port.sends[1].at - port.sends[0].at, Millis{26 + 500});
}

TEST_F(FastExchangeTest, DeviceGoneEndsEachReadAtOnceAndTheWindowsWaitWithoutSpinning) {
  exchange.OpenComPort();
  port.gone = true;
  const Millis start = clock.now;
  EXPECT_TRUE(exchange.SendCommand(Request()).empty());
  EXPECT_EQ(port.sends.size(), 6u);
  EXPECT_GE(clock.now - start, Millis{7000});
  EXPECT_LE(clock.now - start, Millis{7100});
  EXPECT_LE(port.readAvailables, 6 * 5);
}

TEST_F(FastExchangeTest, NormalExchangeNeitherDiscardsNorReadsTheFastWay) {
  exchange.SetFastExchange(false);
  port.Script(RecordReply());
  exchange.OpenComPort();
  EXPECT_EQ(exchange.SendCommand(Request()), RecordReply());
  EXPECT_TRUE(port.discards.empty());
  EXPECT_EQ(port.readAvailables, 0);
  EXPECT_EQ(port.reads, 1);
}

// ---------------------------------------------------------------- the port session

TEST_F(FastExchangeTest, SessionKeepsThePortOpenAcrossExchangesUntilItEnds) {
  PortBoxChoice choice{0, "COM1"};
  SerialExchange link{port, clock, escape, status, [&] { return choice; }};
  link.SetFastExchange(true);
  ASSERT_TRUE(link.BeginPortSession());
  EXPECT_FALSE(link.BeginPortSession()) << "a session inside a session changes nothing";
  EXPECT_FALSE(port.IsOpen()) << "opened by the first exchange, not before";
  for (int i = 0; i < 3; ++i) {
    link.OpenComPort();
    EXPECT_TRUE(port.IsOpen());
    choice = {2, "COM3"};  // ignored while the session holds the port
    link.CloseComPort();
    EXPECT_TRUE(port.IsOpen());
  }
  EXPECT_EQ(port.opens, 1);
  EXPECT_EQ(port.PortName(), ComDeviceName(1));
  link.EndPortSession();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.closes, 1);

  // After it, every exchange opens and closes again, on the port now chosen.
  link.OpenComPort();
  link.CloseComPort();
  EXPECT_EQ(port.opens, 2);
  EXPECT_EQ(port.closes, 2);
  EXPECT_EQ(port.PortName(), ComDeviceName(3));
}

TEST_F(FastExchangeTest, SessionTriesAgainWhileThePortCannotBeOpened) {
  ASSERT_TRUE(exchange.BeginPortSession());
  port.openable = false;
  exchange.OpenComPort();
  EXPECT_TRUE(exchange.PortFailure().has_value());
  port.openable = true;
  exchange.OpenComPort();
  EXPECT_TRUE(port.IsOpen());
  EXPECT_FALSE(exchange.PortFailure().has_value());
  EXPECT_EQ(port.opens, 2);
  exchange.EndPortSession();
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(FastExchangeTest, NormalExchangeHasNoSession) {
  exchange.SetFastExchange(false);
  EXPECT_FALSE(exchange.BeginPortSession());
  exchange.OpenComPort();
  exchange.CloseComPort();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.closes, 1);
}

}  // namespace
}  // namespace ztv
