// Finding request frames in the bytes received.

#include "FrameAssembler.h"

#include <gtest/gtest.h>

#include <vector>

#include "FrameTransport.h"
#include "Records.h"

namespace ztv::sim {
namespace {

using Kind = LineEvent::Kind;

// kRecord1 and kClock are complete request frames used as known-good input, and each test expects
// them back byte for byte in Frame events.
const Bytes kRecord1 = BytesFromHex("FF FF FF 01 01 01 06 01 02 00 2F 46 74 80 01 00 00 01 00 00");
const Bytes kClock =
    BytesFromHex("FF FF FF 01 01 01 08 01 07 00 2F 83 75 80 01 00 59 23 31 12 05 25 90 05 00");

// Concatenates the parts in order, so one Feed call can carry several frames, or garbage followed
// by a frame.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Reducing events to their kinds lets one ASSERT_EQ check both count and order before a test
// indexes events[0] or events[1].
std::vector<Kind> Kinds(const std::vector<LineEvent>& events) {
  std::vector<Kind> kinds;
  for (const auto& event : events) kinds.push_back(event.kind);
  return kinds;
}

TEST(FrameAssembler, WholeFramesInOneChunk) {
  FrameAssembler assembler;
  // Two frames back to back in one chunk must give two Frame events and leave no bytes pending.
  const auto events = assembler.Feed(Join({kRecord1, kClock}), Millis{0});
  ASSERT_EQ(Kinds(events), (std::vector<Kind>{Kind::Frame, Kind::Frame}));
  EXPECT_EQ(events[0].bytes, kRecord1);
  EXPECT_EQ(events[1].bytes, kClock);
  EXPECT_EQ(assembler.Pending(), 0u);
}

TEST(FrameAssembler, FrameInPieces) {
  // Split points: every single byte, inside the header, at the header's end,
  // inside the payload.
  for (std::size_t piece : {1u, 3u, 7u, 14u, 15u, 19u}) {
    SCOPED_TRACE(piece);
    FrameAssembler assembler;
    std::vector<LineEvent> all;
    // kClock is 25 bytes long; with piece 7 it is fed as 7, 7, 7 and 4 bytes, and the last piece
    // is cut short by std::min.
    for (std::size_t at = 0; at < kClock.size(); at += piece) {
      const std::size_t end = std::min(kClock.size(), at + piece);
      const auto events = assembler.Feed(Bytes(kClock.begin() + at, kClock.begin() + end),
                                         Millis{static_cast<long long>(at)});
      // Until the last piece arrives there must be no event, and Pending must equal the bytes fed
      // so far: 7, then 14, then 21 for piece 7.
      if (end < kClock.size()) {
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(assembler.Pending(), end);
      }
      all.insert(all.end(), events.begin(), events.end());
    }
    ASSERT_EQ(Kinds(all), (std::vector<Kind>{Kind::Frame}));
    EXPECT_EQ(all[0].bytes, kClock);
  }
}

// Each garbage prefix must come back as exactly one Garbage event holding those bytes, with
// kRecord1 still found after it.
TEST(FrameAssembler, ResyncAfterGarbage) {
  struct Case {
    const char* name;
    Bytes garbage;
  };
  // Garbage that looks like the start of a frame must not swallow the real one.
  const std::vector<Case> cases = {
      {"one byte", {0x00}},
      {"noise", BytesFromHex("13 37 00 FF 42")},
      {"a cut-off header", Bytes(kRecord1.begin(), kRecord1.begin() + 9)},
      {"a header with a bad checksum", BytesFromHex("FF FF FF 01 01 01 06 01 02 00 2F 46 74 81")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameAssembler assembler;
    // The cut-off header case is the first 9 bytes of kRecord1 itself, so the real frame's start
    // follows a partial copy of its own start.
    const auto events = assembler.Feed(Join({c.garbage, kRecord1}), Millis{0});
    ASSERT_EQ(Kinds(events), (std::vector<Kind>{Kind::Garbage, Kind::Frame}));
    EXPECT_EQ(events[0].bytes, c.garbage);
    EXPECT_EQ(events[1].bytes, kRecord1);
  }
}

TEST(FrameAssembler, BadPayloadChecksumDropsTheFrameOnly) {
  Bytes bad = kRecord1;
  // Only the payload changes, so the header still passes; the whole frame is reported as
  // BadPayload and the kClock frame after it is still found.
  bad[14] = 0x02;  // record 2 under record 1's checksum
  FrameAssembler assembler;
  const auto events = assembler.Feed(Join({bad, kClock}), Millis{0});
  ASSERT_EQ(Kinds(events), (std::vector<Kind>{Kind::BadPayload, Kind::Frame}));
  EXPECT_EQ(events[0].bytes, bad);
  EXPECT_EQ(events[1].bytes, kClock);
}

TEST(FrameAssembler, UnfinishedFrameGoesStale) {
  // Stale time is 500 ms; 16 bytes of kClock arrive at 0 ms and stay pending.
  FrameAssembler assembler(Millis{500});
  const Bytes half(kClock.begin(), kClock.begin() + 16);
  EXPECT_TRUE(assembler.Feed(half, Millis{0}).empty());
  // Within the stale time the rest still completes a frame.
  {
    // A separate assembler, so the first one keeps its pending half for the 501 ms feed.
    FrameAssembler patient(Millis{500});
    patient.Feed(half, Millis{0});
    // The rest arrives exactly at the 500 ms limit and still completes the frame, so the limit is
    // inclusive.
    const auto events = patient.Feed(Bytes(kClock.begin() + 16, kClock.end()), Millis{500});
    ASSERT_EQ(Kinds(events), (std::vector<Kind>{Kind::Frame}));
  }
  // At 501 ms the pending half is reported as Stale with its own bytes, and kRecord1 is then
  // framed from its own start.
  const auto events = assembler.Feed(kRecord1, Millis{501});
  ASSERT_EQ(Kinds(events), (std::vector<Kind>{Kind::Stale, Kind::Frame}));
  EXPECT_EQ(events[0].bytes, half);
  EXPECT_EQ(events[1].bytes, kRecord1);
}

TEST(FrameAssembler, OverlongPayloadIsNotAFrame) {
  const Bytes overlong =
      BuildFrame("255.255.255", "1.1.1", 6, 1, Bytes(kMaxRequestPayload + 1, 0x5A));
  FrameAssembler assembler;
  // Only the first and last events are checked, not how many events the overlong bytes turn into.
  const auto events = assembler.Feed(Join({overlong, kRecord1}), Millis{0});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().kind, Kind::Garbage);
  ASSERT_EQ(events.back().kind, Kind::Frame);
  EXPECT_EQ(events.back().bytes, kRecord1);
  // The longest allowed payload is taken.
  const Bytes longest = BuildFrame("255.255.255", "1.1.1", 6, 1, Bytes(kMaxRequestPayload, 7));
  // A payload of exactly kMaxRequestPayload bytes is accepted, so the limit is inclusive.
  EXPECT_EQ(Kinds(FrameAssembler().Feed(longest, Millis{0})), (std::vector<Kind>{Kind::Frame}));
}

}  // namespace
}  // namespace ztv::sim
