// When the simulator hands each byte of a reply to the client: line speed,
// turnaround, gaps between bytes and chunked delivery.

#include "LineTiming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ztv::sim {
namespace {

constexpr double kByteMs = 10000.0 / 9600;  // 1.0417 ms at 9600 bit/s

std::vector<double> Deliveries(const LineTiming& line, double start, std::size_t n) {
  std::vector<double> at;
  for (std::size_t i = 0; i < n; ++i) at.push_back(line.Delivery(start, i));
  return at;
}

TEST(LineTiming, PlainLineHandsEachByteOverAsItGoesOut) {
  LineTiming line{kByteMs, 0, 0, 0};
  // A 20-byte request complete at 100 ms: its own line time, then the reply.
  const double start = line.ReplyStart(100, 20, 0, 0);
  EXPECT_DOUBLE_EQ(start, 100 + 20 * kByteMs);
  EXPECT_DOUBLE_EQ(line.Delivery(start, 0), start);
  EXPECT_DOUBLE_EQ(line.Delivery(start, 30), start + 30 * kByteMs);
  EXPECT_DOUBLE_EQ(line.LineFree(start, 31), start + 31 * kByteMs);
  // Without line timing everything goes at once.
  LineTiming instant{};
  EXPECT_DOUBLE_EQ(instant.ReplyStart(100, 20, 0, 0), 100);
  EXPECT_EQ(Deliveries(instant, 100, 3), (std::vector<double>{100, 100, 100}));
}

// A relay that splits every reply in two chunks: the bytes before the split
// together once the last of them has been received, the rest after the pause.
TEST(LineTiming, SplitHandsAReplyOverInTwoChunks) {
  LineTiming line{kByteMs, 0, 0, 0, 31, 64};
  const std::vector<double> at = Deliveries(line, 100, 62);
  const double first = 100 + 31 * kByteMs;  // byte 30 received whole
  for (std::size_t i = 0; i < 31; ++i) EXPECT_DOUBLE_EQ(at[i], first) << i;
  for (std::size_t i = 31; i < 62; ++i) EXPECT_DOUBLE_EQ(at[i], first + 64) << i;
  // A reply shorter than the split is one chunk.
  EXPECT_DOUBLE_EQ(line.Delivery(100, 0, 14), 100 + 14 * kByteMs);
  EXPECT_DOUBLE_EQ(line.Delivery(100, 13, 14), 100 + 14 * kByteMs);
  // On a chunked line the pause follows the chunk that holds the split.
  LineTiming chunked{kByteMs, 0, 0, 16, 20, 8};
  EXPECT_DOUBLE_EQ(chunked.Delivery(0, 0), 32);  // byte 19 whole at 20.8 ms: the 32 ms chunk
  EXPECT_DOUBLE_EQ(chunked.Delivery(0, 19), 32);
  EXPECT_DOUBLE_EQ(chunked.Delivery(0, 20), 40);
  EXPECT_DOUBLE_EQ(chunked.Delivery(0, 30), 48);  // byte 30 whole at 32.3 ms: the 48 ms chunk
}

TEST(LineTiming, TurnaroundDelayAndABusyLinePostponeTheReply) {
  LineTiming line{kByteMs, 30, 0, 0};
  EXPECT_DOUBLE_EQ(line.ReplyStart(100, 20, 0, 0), 100 + 20 * kByteMs + 30);
  EXPECT_DOUBLE_EQ(line.ReplyStart(100, 20, 1200, 0), 100 + 20 * kByteMs + 30 + 1200);
  // A reply still on the line goes first.
  EXPECT_DOUBLE_EQ(line.ReplyStart(100, 20, 0, 500), 500);
}

TEST(LineTiming, GapsBetweenBytesButNotAfterTheLast) {
  LineTiming line{kByteMs, 0, 2, 0};
  EXPECT_DOUBLE_EQ(line.Delivery(50, 0), 50);
  EXPECT_DOUBLE_EQ(line.Delivery(50, 1), 50 + kByteMs + 2);
  EXPECT_DOUBLE_EQ(line.Delivery(50, 30), 50 + 30 * (kByteMs + 2));
  EXPECT_DOUBLE_EQ(line.LineFree(50, 31), 50 + 31 * kByteMs + 30 * 2);
  EXPECT_DOUBLE_EQ(line.LineFree(50, 0), 50);
}

TEST(LineTiming, ChunksGoAtWholeMultiplesOfThePeriodWithEveryByteReceivedByThen) {
  LineTiming line{kByteMs, 0, 0, 16};
  // A 31-byte reply from 100 ms: bytes are whole at 100 + (i + 1) * 1.04 ms.
  const std::vector<double> at = Deliveries(line, 100, 31);
  for (std::size_t i = 0; i < at.size(); ++i) {
    const double whole = 100 + (i + 1) * kByteMs;
    EXPECT_GE(at[i], whole) << i;                        // never before it is received
    EXPECT_LT(at[i], whole + 16) << i;                   // at the next boundary
    EXPECT_DOUBLE_EQ(at[i] / 16, int(at[i] / 16)) << i;  // on a boundary
  }
  // Whole at 101.04 .. 132.29 ms: chunks at 112 (bytes 1 to 11, whole by
  // 111.46), 128 (12 to 26, by 127.08) and 144 (the last 5).
  EXPECT_EQ(std::count(at.begin(), at.end(), 112.0), 11);
  EXPECT_EQ(std::count(at.begin(), at.end(), 128.0), 15);
  EXPECT_EQ(std::count(at.begin(), at.end(), 144.0), 5);
  // A byte whole exactly on a boundary goes with that chunk.
  LineTiming exact{1, 0, 0, 16};
  EXPECT_DOUBLE_EQ(exact.Delivery(15, 0), 16);
  EXPECT_DOUBLE_EQ(exact.Delivery(15, 1), 32);
}

TEST(LineTiming, ChunksOfAnInstantLineStillWaitForTheBoundary) {
  LineTiming line{0, 0, 0, 16};
  EXPECT_EQ(Deliveries(line, 20, 3), (std::vector<double>{32, 32, 32}));
}

}  // namespace
}  // namespace ztv::sim
