// The tool's link end to end: QtSerialPort, SerialExchange and SteadyClock
// in real time on a pseudo-terminal, against ztv-sim or a pty of our own.
// Each case is its own CTest test, so `ctest -j` overlaps the slow ones.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "FrameTransport.h"
#include "Instrument.h"
#include "LinkHarness.h"
#include "RecordStore.h"
#include "Records.h"

namespace ztv::e2e {
namespace {

constexpr DeviceAddress kOwn{1, 1, 1};
constexpr const char* kDefaultAddressText = "255.255.255";

std::string TestTempDir() {
  const std::string dir = MakeTempDir(::testing::TempDir());
  return dir.empty() ? MakeTempDir("") : dir;
}

// The milliseconds at the start of a simulator log line ("356 ms | ...").
long long LogMillis(const std::string& line) {
  return std::atoll(line.c_str());
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ---------------------------------------------------------------------------
// An answered read-record request returns the simulator's exact record frame.

struct AnsweredCase {
  const char* name;
  bool sampleFile;  // --data sim/sample-data.txt, else the built-in sample
  std::uint16_t record;
  friend void PrintTo(const AnsweredCase& c, std::ostream* os) { *os << c.name; }
};

class AnsweredRead : public ::testing::TestWithParam<AnsweredCase> {};

TEST_P(AnsweredRead, ReturnsTheRecordFrameAfterOneSend) {
  const AnsweredCase c = GetParam();
  const sim::RecordStore store =
      c.sampleFile ? sim::LoadDataFile(ZTV_SIM_SAMPLE_DATA) : sim::BuiltInSample();
  const std::string dir = TestTempDir();
  const std::string log = dir + "/sim.log";
  std::vector<std::string> args{"--log", log};
  if (c.sampleFile) {
    args.push_back("--data");
    args.push_back(ZTV_SIM_SAMPLE_DATA);
  }
  SimProcess sim(ZTV_SIM_PATH, args, 20);
  ASSERT_FALSE(sim.Device().empty());

  RealLink link(sim.Device());
  const Bytes request = ReadRecordRequest(kDefaultAddressText, c.record);
  const TimedExchange got = RunExchange(link, request);
  sim.Stop();
  EXPECT_TRUE(got.opened) << link.Port().LastOpenError();
  EXPECT_FALSE(link.Port().IsOpen()) << "the port stays open after the exchange";

  // The exact frame: our address, the instrument's, command 6, flag 1,
  // 13 payload bytes, both checksums good.
  ASSERT_EQ(got.reply.size(), kRecordReplySize) << HexText(got.reply);
  EXPECT_EQ(got.reply, sim::ReplyFrame(kOwn, sim::kDefaultAddress, kReadRecordCommand,
                                       sim::RecordPayload(c.record, store.At(c.record))));
  EXPECT_EQ(Bytes(got.reply.begin(), got.reply.begin() + kHeaderSize),
            BytesFromHex("01 01 01 FF FF FF 06 01 0D 00"));
  EXPECT_EQ(AcceptReply(got.reply), got.reply);

  // Decoded, it is the record the simulator holds.
  const DecodedReply decoded = DecodeRecord(got.reply);
  if (const auto& stored = store.At(c.record)) {
    const auto* record = std::get_if<DeviceRecord>(&decoded);
    ASSERT_NE(record, nullptr) << "not decoded as a record with data";
    EXPECT_EQ(record->index, c.record);
    EXPECT_EQ(record->yearSince2000, stored->year - 2000);
    EXPECT_EQ(record->month, stored->month);
    EXPECT_EQ(record->day, stored->day);
    EXPECT_EQ(record->hour, stored->hour);
    EXPECT_EQ(record->minute, stored->minute);
    EXPECT_EQ(record->flowSpeed, stored->flowSpeed);
    EXPECT_EQ(record->temperature, stored->temperature);
    EXPECT_EQ(record->doseRate, stored->doseRate);
  } else {
    const auto* empty = std::get_if<EmptyRecord>(&decoded);
    ASSERT_NE(empty, nullptr) << "not decoded as an empty record";
    EXPECT_EQ(empty->index, c.record);
  }

  // Answered in the first window: one send, and the read ends 500 ms after
  // the last byte (request and reply take 53 ms on the line at 9600 bit/s).
  const auto lines = FileLines(log);
  ASSERT_EQ(lines.size(), 1u) << "sends seen by the instrument";
  EXPECT_TRUE(Contains(lines[0], "| rx " + HexText(request) + " |")) << lines[0];
  EXPECT_GE(got.wall, 0.55);
  EXPECT_LT(got.wall, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Records, AnsweredRead,
                         ::testing::Values(AnsweredCase{"BuiltInFirstOfBank0", false, 1},
                                           AnsweredCase{"BuiltInFirstOfBank3", false, 865},
                                           AnsweredCase{"BuiltInEmptyBank5", false, 5 * 288 + 7},
                                           AnsweredCase{"FileBank0Record3", true, 3},
                                           AnsweredCase{"FileBank4AcrossMidnight", true, 1153 + 30},
                                           AnsweredCase{"FileEmptyRecord", true, 2 * 288 + 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A silent instrument: six sends, five 1-second windows and a 2-second one.

TEST(SilentInstrument, SixSendsThenNoReplyWithinSevenToTenSeconds) {
  const std::string dir = TestTempDir();
  const std::string log = dir + "/sim.log";
  SimProcess sim(ZTV_SIM_PATH, {"--log", log, "--fault", "silence"}, 30);
  ASSERT_FALSE(sim.Device().empty());

  RealLink link(sim.Device());
  const Bytes request = ReadRecordRequest(kDefaultAddressText, 1);
  const TimedExchange got = RunExchange(link, request);
  sim.Stop();
  EXPECT_TRUE(got.opened) << link.Port().LastOpenError();

  EXPECT_TRUE(got.reply.empty()) << HexText(got.reply);
  EXPECT_GE(got.wall, 7.0);
  EXPECT_LE(got.wall, 10.0);
  EXPECT_LT(got.cpu / got.wall, 0.05) << "cpu " << got.cpu << " s of " << got.wall << " s";

  const auto lines = FileLines(log);
  ASSERT_EQ(lines.size(), 6u) << "sends seen by the instrument";
  for (const auto& line : lines) {
    EXPECT_TRUE(Contains(line, "| rx " + HexText(request) + " |")) << line;
    EXPECT_TRUE(Contains(line, "| faults silence | tx -")) << line;
  }
  // A silent 1-second window reads two or three times 500 ms: the next send
  // follows 1 to 1.5 s later (plus scheduling).
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const long long gap = LogMillis(lines[i]) - LogMillis(lines[i - 1]);
    EXPECT_GE(gap, 950) << "between send " << i << " and " << i + 1;
    EXPECT_LE(gap, 1650) << "between send " << i << " and " << i + 1;
  }
}

// ---------------------------------------------------------------------------
// A block that is no reply, then a good reply. A block that fails a checksum
// or length rule keeps the window reading until its second is up (the next
// read hears 500 ms of silence); a block of 5 bytes ends the window at once.
// Either way the next window sends again and gets the good reply.

struct BadBlockCase {
  const char* name;
  const char* fault;
  std::size_t sends;
  double minSeconds;
  double maxSeconds;
  friend void PrintTo(const BadBlockCase& c, std::ostream* os) { *os << c.name; }
};

class BadBlockThenGood : public ::testing::TestWithParam<BadBlockCase> {};

TEST_P(BadBlockThenGood, ReturnsTheGoodReplyAfterTheExpectedSends) {
  const BadBlockCase c = GetParam();
  const std::string dir = TestTempDir();
  const std::string log = dir + "/sim.log";
  SimProcess sim(ZTV_SIM_PATH, {"--log", log, "--fault", c.fault}, 30);
  ASSERT_FALSE(sim.Device().empty());

  RealLink link(sim.Device());
  const std::uint16_t record = 2;
  const Bytes request = ReadRecordRequest(kDefaultAddressText, record);
  const TimedExchange got = RunExchange(link, request);
  sim.Stop();
  EXPECT_TRUE(got.opened) << link.Port().LastOpenError();

  const Bytes good = sim::ReplyFrame(kOwn, sim::kDefaultAddress, kReadRecordCommand,
                                     sim::RecordPayload(record, sim::BuiltInSample().At(record)));
  EXPECT_EQ(got.reply, good) << HexText(got.reply);

  const auto lines = FileLines(log);
  ASSERT_EQ(lines.size(), c.sends) << "sends seen by the instrument";
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    EXPECT_TRUE(Contains(lines[i], std::string("| faults ") + c.fault + " |")) << lines[i];
  EXPECT_TRUE(Contains(lines.back(), "| faults - | tx " + HexText(good))) << lines.back();
  for (const auto& line : lines) EXPECT_TRUE(Contains(line, "| rx " + HexText(request) + " |"));
  EXPECT_GE(got.wall, c.minSeconds);
  EXPECT_LE(got.wall, c.maxSeconds);
}

// Timing at 9600 bit/s: a bad 31-byte block keeps window 1 for ~1.05 s, the
// good reply then takes ~0.55 s; a 5-byte block ends window 1 after ~0.53 s.
INSTANTIATE_TEST_SUITE_P(
    Faults, BadBlockThenGood,
    ::testing::Values(BadBlockCase{"BadPayloadOnce", "bad-payload@first=1", 2, 1.55, 2.2},
                      BadBlockCase{"BadHeaderOnce", "bad-header@first=1", 2, 1.55, 2.2},
                      BadBlockCase{"TwoRepliesInOneBlockOnce", "double@first=1", 2, 1.55, 2.2},
                      BadBlockCase{"TrailingBytesOnce", "trailing@first=1", 2, 1.55, 2.2},
                      BadBlockCase{"ShortBlockOnce", "short@first=1", 2, 1.05, 1.5},
                      BadBlockCase{"BadPayloadTwice", "bad-payload@first=2", 3, 2.6, 3.4},
                      BadBlockCase{"ShortBlockTwice", "short@first=2", 3, 1.6, 2.1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A port that cannot be opened: every send writes nothing, every read returns
// at once; the windows run out in 7 s without spinning.

struct UnopenableCase {
  const char* name;
  int kind;  // 0: no such path, 1: a plain file, 2: a folder
  friend void PrintTo(const UnopenableCase& c, std::ostream* os) { *os << c.name; }
};

class UnopenablePort : public ::testing::TestWithParam<UnopenableCase> {};

TEST_P(UnopenablePort, NoReplyAfterSevenSecondsWithoutSpinning) {
  const std::string dir = TestTempDir();
  std::string path = dir + "/no-such-device";
  if (GetParam().kind == 1) {
    path = dir + "/plain-file";
    std::ofstream(path) << "not a terminal\n";
  } else if (GetParam().kind == 2) {
    path = dir;
  }
  RealLink link(path);
  const TimedExchange got = RunExchange(link, ReadRecordRequest(kDefaultAddressText, 1));
  EXPECT_FALSE(got.opened);
  EXPECT_TRUE(got.reply.empty()) << HexText(got.reply);
  EXPECT_GE(got.wall, 6.95);
  EXPECT_LE(got.wall, 7.6);
  EXPECT_LT(got.cpu / got.wall, 0.02) << "cpu " << got.cpu << " s of " << got.wall << " s";
}

INSTANTIATE_TEST_SUITE_P(Paths, UnopenablePort,
                         ::testing::Values(UnopenableCase{"MissingDevice", 0},
                                           UnopenableCase{"PlainFile", 1},
                                           UnopenableCase{"Folder", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The device goes away in the middle of an exchange: the instrument side of a
// pty of our own (its master) is closed.

// A pty whose master is played by a thread. It counts the 20-byte requests it
// receives; on the `hangUpAt`-th it writes `replyBytes` of `reply` (all of
// them when answering) and, when hanging up, closes the master.
class PtyInstrument {
 public:
  PtyInstrument(std::size_t hangUpAt, bool hangUp, Bytes reply, std::size_t replyBytes)
      : hangUpAt_(hangUpAt), hangUp_(hangUp), reply_(std::move(reply)), replyBytes_(replyBytes) {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    device_ = name;
    thread_ = std::thread([this] { Run(); });
  }
  ~PtyInstrument() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  const std::string& Device() const { return device_; }
  std::size_t Requests() const { return requests_; }
  bool HungUp() const { return hungUp_; }

 private:
  void Run() {
    const auto deadline = Steady::now() + milliseconds{15000};
    std::size_t pending = 0;
    while (!stop_ && master_ >= 0 && Steady::now() < deadline) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      std::uint8_t buffer[256];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) {
        std::this_thread::sleep_for(milliseconds{20});
        continue;
      }
      pending += static_cast<std::size_t>(n);
      while (pending >= 20) {
        pending -= 20;
        if (++requests_ != hangUpAt_) continue;
        if (replyBytes_ > 0 && write(master_, reply_.data(), replyBytes_) < 0) return;
        if (hangUp_) {
          // Let the bytes reach the other side, then go away.
          std::this_thread::sleep_for(milliseconds{100});
          close(master_);
          master_ = -1;
          hungUp_ = true;
          return;
        }
      }
    }
  }

  std::size_t hangUpAt_;
  bool hangUp_;
  Bytes reply_;
  std::size_t replyBytes_;
  int master_ = -1;
  int slave_ = -1;
  std::string device_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> requests_{0};
  std::atomic<bool> hungUp_{false};
};

struct DeviceGoneCase {
  const char* name;
  std::size_t hangUpAt;  // the request after which the master closes
  std::size_t partialReply;
  double minSeconds;
  double maxSeconds;
  friend void PrintTo(const DeviceGoneCase& c, std::ostream* os) { *os << c.name; }
};

class DeviceGone : public ::testing::TestWithParam<DeviceGoneCase> {};

TEST_P(DeviceGone, NoReplyNoSpinThenANewPtyWorks) {
  const DeviceGoneCase c = GetParam();
  const Bytes request = ReadRecordRequest(kDefaultAddressText, 4);
  const Bytes good = BuildFrame("1.1.1", kDefaultAddressText, kReadRecordCommand, 1,
                                BytesFromHex("04 00 20 06 20 05 24 96 00 20 01 64 E4"));
  ASSERT_EQ(good.size(), kRecordReplySize);

  RealLink link("");
  {
    PtyInstrument instrument(c.hangUpAt, true, good, c.partialReply);
    ASSERT_FALSE(instrument.Device().empty());
    link.SetDevice(instrument.Device());
    const TimedExchange got = RunExchange(link, request);
    EXPECT_TRUE(got.opened) << link.Port().LastOpenError();
    EXPECT_TRUE(instrument.HungUp());
    EXPECT_EQ(instrument.Requests(), c.hangUpAt);
    EXPECT_TRUE(got.reply.empty()) << HexText(got.reply);
    EXPECT_GE(got.wall, c.minSeconds);
    EXPECT_LE(got.wall, c.maxSeconds);
    EXPECT_LT(got.cpu / got.wall, 0.05) << "cpu " << got.cpu << " s of " << got.wall << " s";
  }
  // The same port object, a new device: the next exchange is answered.
  PtyInstrument instrument(1, false, good, good.size());
  ASSERT_FALSE(instrument.Device().empty());
  link.SetDevice(instrument.Device());
  const TimedExchange again = RunExchange(link, request);
  EXPECT_TRUE(again.opened) << link.Port().LastOpenError();
  EXPECT_EQ(again.reply, good) << HexText(again.reply);
  EXPECT_EQ(instrument.Requests(), 1u);
  EXPECT_LT(again.wall, 1.0);
}

// Once the device has gone, every send fails and every read returns at once;
// the windows still run their full length. Window 1 lasts ~1 s after a silent
// first request or a hang-up, and ~0.1 s when 10 bytes of a reply (a block too
// short to be a frame) arrive before the hang-up.
INSTANTIATE_TEST_SUITE_P(HangUps, DeviceGone,
                         ::testing::Values(DeviceGoneCase{"AfterFirstRequest", 1, 0, 6.95, 7.6},
                                           DeviceGoneCase{"InTheMiddleOfTheReply", 1, 10, 6.05,
                                                          6.6},
                                           DeviceGoneCase{"AfterSecondRequest", 2, 0, 6.95, 8.1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ztv::e2e
