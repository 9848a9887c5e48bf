// The ztv-sim program itself on a pseudo-terminal, driven with plain POSIX
// I/O as a client would. Every wait is bounded.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Faults.h"
#include "Instrument.h"
#include "RecordStore.h"
#include "SimProcess.h"

namespace ztv::sim {
namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const Bytes kReadRecord1 =
    BytesFromHex("FF FF FF 01 01 01 06 01 02 00 2F 46 74 80 01 00 00 01 00 00");
const Bytes kSetClock20051231 =
    BytesFromHex("FF FF FF 01 01 01 08 01 07 00 2F 83 75 80 01 00 59 23 31 12 05 25 90 05 00");

std::string TempDir() {
  std::string pattern = ::testing::TempDir() + "ztv-sim-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return ::testing::TempDir();
  return pattern;
}

using test::SimProcess;

// The device that the first line of a started simulator names.
std::string DeviceLine(SimProcess& sim) {
  const auto line = sim.OutputLine();
  const std::string prefix = "ztv-sim: ";
  if (!line || line->rfind(prefix, 0) != 0) return {};
  return line->substr(prefix.size());
}

struct Received {
  Bytes bytes;
  milliseconds lastByteAfter{0};       // from the end of the write
  std::vector<milliseconds> arrivals;  // of each read that brought bytes
};

// Opens the device, writes the request, collects bytes until `quiet` passes
// without one (at most 3 s), closes the device.
Received Exchange(const std::string& device, const Bytes& request,
                  milliseconds quiet = milliseconds{300}) {
  Received received;
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return received;
  const bool written =
      write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size());
  const auto sent = SteadyClock::now();
  const auto deadline = sent + milliseconds{3000};
  while (written && SteadyClock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
    std::uint8_t buffer[256];
    const ssize_t size = read(fd, buffer, sizeof buffer);
    if (size <= 0) break;
    received.bytes.insert(received.bytes.end(), buffer, buffer + size);
    received.lastByteAfter = std::chrono::duration_cast<milliseconds>(SteadyClock::now() - sent);
    received.arrivals.push_back(received.lastByteAfter);
  }
  close(fd);
  return received;
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream input(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(input, line);) lines.push_back(line);
  return lines;
}

TEST(SimProcess, AnswersOnItsLinkLogsAndEndsOnSigterm) {
  const std::string dir = TempDir();
  const std::string link = dir + "/ztv0";
  const std::string log = dir + "/sim.log";
  SimProcess sim;
  ASSERT_TRUE(sim.Launch({"--baud", "0", "--link", link, "--log", log, "--quiet"}));
  const std::string device = DeviceLine(sim);
  ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
  EXPECT_EQ(sim.OutputLine(), "ztv-sim: link " + link);
  char target[256] = {};
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), device);

  const Bytes expected =
      ReplyFrame({1, 1, 1}, kDefaultAddress, 6, RecordPayload(1, BuiltInSample().At(1)));
  EXPECT_EQ(Exchange(link, kReadRecord1).bytes, expected);
  EXPECT_EQ(Exchange(device, kSetClock20051231).bytes,
            BytesFromHex("01 01 01 FF FF FF 08 01 00 00 20 7C 11 13"));
  // A request for another address: no answer, but a log line.
  EXPECT_TRUE(Exchange(device, ReadRecordRequest("1.2.3", 1)).bytes.empty());

  const auto lines = Lines(log);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(" ms | rx " + HexText(kReadRecord1) +
                          " | cmd 6 | record 1 | data record | faults - | tx " + HexText(expected)),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("| cmd 8 | record - | ack: clock set to 2005-12-31 23:59 |"),
            std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find("| no reply: for address 1.2.3 |"), std::string::npos) << lines[2];
  const long long t0 = std::stoll(lines[0]);
  const long long t1 = std::stoll(lines[1]);
  EXPECT_LE(t0, t1);

  ASSERT_EQ(kill(sim.Pid(), SIGTERM), 0);
  EXPECT_EQ(sim.WaitExit(milliseconds{3000}), 0);
  struct stat info {};
  EXPECT_NE(lstat(link.c_str(), &info), 0) << "link left behind";
}

TEST(SimProcess, LineTimingAndFaults) {
  SimProcess sim;
  ASSERT_TRUE(sim.Launch({"--quiet", "--fault", FaultText(FaultKind::Delay, 200, "record=2"),
                          "--fault", FaultText(FaultKind::BadHeader, "record=3")}));
  const std::string device = DeviceLine(sim);
  ASSERT_FALSE(device.empty());
  // 20 + 31 bytes at 9600 bit/s, 10 bits a byte: 53 ms.
  const Received plain = Exchange(device, ReadRecordRequest("255.255.255", 1));
  ASSERT_EQ(plain.bytes.size(), kRecordReplySize);
  EXPECT_GE(plain.lastByteAfter.count(), 50);
  EXPECT_LT(plain.lastByteAfter.count(), 250);
  const Received delayed = Exchange(device, ReadRecordRequest("255.255.255", 2));
  ASSERT_EQ(delayed.bytes.size(), kRecordReplySize);
  EXPECT_GE(delayed.lastByteAfter.count(), 250);
  EXPECT_LT(delayed.lastByteAfter.count(), 600);
  const Received bad = Exchange(device, ReadRecordRequest("255.255.255", 3));
  ASSERT_EQ(bad.bytes.size(), kRecordReplySize);
  EXPECT_TRUE(AcceptReply(bad.bytes).empty());
  // A request written in two pieces is still one request.
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  const Bytes request = ReadRecordRequest("255.255.255", 4);
  ASSERT_EQ(write(fd, request.data(), 7), 7);
  std::this_thread::sleep_for(milliseconds{50});
  close(fd);
  EXPECT_EQ(Exchange(device, Bytes(request.begin() + 7, request.end())).bytes.size(),
            kRecordReplySize);
}

// A slow instrument: 100 ms before it answers and 3 ms between its bytes.
TEST(SimProcess, TurnaroundAndGapsBetweenBytes) {
  SimProcess sim;
  ASSERT_TRUE(sim.Launch({"--quiet", "--turnaround", "100", "--byte-gap", "3"}));
  const std::string device = DeviceLine(sim);
  ASSERT_FALSE(device.empty());
  const Received got = Exchange(device, ReadRecordRequest("255.255.255", 1));
  ASSERT_EQ(got.bytes.size(), kRecordReplySize);
  EXPECT_FALSE(AcceptReply(got.bytes).empty());
  // 21 ms of request, 100 ms of turnaround, 31 bytes of 1.04 ms and 30 gaps
  // of 3 ms: 243 ms.
  EXPECT_GE(got.lastByteAfter.count(), 235);
  EXPECT_LT(got.lastByteAfter.count(), 450);
  ASSERT_FALSE(got.arrivals.empty());
  EXPECT_GE(got.arrivals.front().count(), 115) << "the first byte after the turnaround";
  // The bytes come one by one, a gap apart.
  EXPECT_GE(got.arrivals.size(), 10u);
}

// A USB adapter that hands bytes over every 40 ms: the 32 ms reply comes in
// one or two pieces, about 40 ms apart (the reader wakes late now and then);
// a plain line gives it byte by byte.
TEST(SimProcess, ChunkedDelivery) {
  SimProcess chunked;
  ASSERT_TRUE(chunked.Launch({"--quiet", "--chunk", "40"}));
  const std::string device = DeviceLine(chunked);
  ASSERT_FALSE(device.empty());
  for (int i = 0; i < 3; ++i) {
    const Received got = Exchange(device, ReadRecordRequest("255.255.255", 1));
    ASSERT_EQ(got.bytes.size(), kRecordReplySize);
    EXPECT_FALSE(AcceptReply(got.bytes).empty());
    ASSERT_GE(got.arrivals.size(), 1u);
    ASSERT_LE(got.arrivals.size(), 2u);
    if (got.arrivals.size() == 2) {
      const auto gap = got.arrivals[1] - got.arrivals[0];
      EXPECT_GE(gap.count(), 20);
      EXPECT_LE(gap.count(), 80);
    }
  }
  SimProcess plain;
  ASSERT_TRUE(plain.Launch({"--quiet"}));
  const std::string plainDevice = DeviceLine(plain);
  ASSERT_FALSE(plainDevice.empty());
  EXPECT_GT(Exchange(plainDevice, ReadRecordRequest("255.255.255", 1)).arrivals.size(), 2u);
}

long long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> values;
  for (std::string v; fields >> v;) values.push_back(v);
  // Fields 14 and 15 of the file (utime, stime); values start at field 3.
  if (values.size() < 13) return -1;
  return std::stoll(values[11]) + std::stoll(values[12]);
}

TEST(SimProcess, StaysIdleWhileClientsComeAndGo) {
  SimProcess sim;
  ASSERT_TRUE(sim.Launch({"--quiet"}));
  const std::string device = DeviceLine(sim);
  ASSERT_FALSE(device.empty());
  const long long before = CpuTicks(sim.Pid());
  ASSERT_GE(before, 0);
  for (int i = 0; i < 20; ++i) {
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    close(fd);
    std::this_thread::sleep_for(milliseconds{20});
  }
  std::this_thread::sleep_for(milliseconds{500});
  // A spinning loop would burn close to 100 ticks in this second.
  EXPECT_LT(CpuTicks(sim.Pid()) - before, 10);
  // And it still answers.
  EXPECT_EQ(Exchange(device, kReadRecord1).bytes.size(), kRecordReplySize);
}

TEST(SimProcess, TimeLimitAndBadArguments) {
  SimProcess timed;
  ASSERT_TRUE(timed.Launch({"--quiet", "--time-limit", "0.3"}));
  EXPECT_FALSE(DeviceLine(timed).empty());
  EXPECT_EQ(timed.WaitExit(milliseconds{3000}), 0);

  SimProcess wrong;
  ASSERT_TRUE(wrong.Launch({"--fault", "noise"}));
  EXPECT_EQ(wrong.OutputLine(), std::nullopt);  // nothing on stdout
  EXPECT_EQ(wrong.WaitExit(milliseconds{3000}), 2);
}

}  // namespace
}  // namespace ztv::sim
