// The tool's link end to end: QtSerialPort, SerialExchange and SteadyClock
// in real time on a pseudo-terminal, against ztv-sim or a pty of our own.
// Each case is its own CTest test, so `ctest -j` overlaps the slow ones.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Faults.h"
#include "FrameTransport.h"
#include "Instrument.h"
#include "LinkHarness.h"
#include "NoPermissionOverride.h"
#include "RecordStore.h"
#include "Records.h"
#include "SimProcess.h"

namespace ztv::e2e {
namespace {

using sim::FaultKind;
using sim::FaultText;
using test::SimProcess;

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
  std::vector<std::string> args;
  if (c.sampleFile) {
    args.push_back("--data");
    args.push_back(ZTV_SIM_SAMPLE_DATA);
  }
  SimProcess sim;
  ASSERT_TRUE(sim.Start(args, 20));
  const std::string log = sim.LogPath();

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
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--fault", FaultText(FaultKind::Silence)}, 30));
  const std::string log = sim.LogPath();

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
    EXPECT_TRUE(Contains(line, "| faults " + FaultText(FaultKind::Silence) + " | tx -")) << line;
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
  FaultKind fault;
  const char* scope;
  std::size_t sends;
  double minSeconds;
  double maxSeconds;
  friend void PrintTo(const BadBlockCase& c, std::ostream* os) { *os << c.name; }
};

class BadBlockThenGood : public ::testing::TestWithParam<BadBlockCase> {};

TEST_P(BadBlockThenGood, ReturnsTheGoodReplyAfterTheExpectedSends) {
  const BadBlockCase c = GetParam();
  const std::string fault = FaultText(c.fault, c.scope);
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--fault", fault}, 30));
  const std::string log = sim.LogPath();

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
    EXPECT_TRUE(Contains(lines[i], "| faults " + fault + " |")) << lines[i];
  EXPECT_TRUE(Contains(lines.back(), "| faults - | tx " + HexText(good))) << lines.back();
  for (const auto& line : lines) EXPECT_TRUE(Contains(line, "| rx " + HexText(request) + " |"));
  EXPECT_GE(got.wall, c.minSeconds);
  EXPECT_LE(got.wall, c.maxSeconds);
}

// Timing at 9600 bit/s: a bad 31-byte block keeps window 1 for ~1.05 s, the
// good reply then takes ~0.55 s; a 5-byte block ends window 1 after ~0.53 s.
INSTANTIATE_TEST_SUITE_P(
    Faults, BadBlockThenGood,
    ::testing::Values(
        BadBlockCase{"BadPayloadOnce", FaultKind::BadPayload, "first=1", 2, 1.55, 2.2},
        BadBlockCase{"BadHeaderOnce", FaultKind::BadHeader, "first=1", 2, 1.55, 2.2},
        BadBlockCase{"TwoRepliesInOneBlockOnce", FaultKind::Double, "first=1", 2, 1.55, 2.2},
        BadBlockCase{"TrailingBytesOnce", FaultKind::Trailing, "first=1", 2, 1.55, 2.2},
        BadBlockCase{"ShortBlockOnce", FaultKind::Short, "first=1", 2, 1.05, 1.5},
        BadBlockCase{"BadPayloadTwice", FaultKind::BadPayload, "first=2", 3, 2.6, 3.4},
        BadBlockCase{"ShortBlockTwice", FaultKind::Short, "first=2", 3, 1.6, 2.1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A port that cannot be opened: no reply window runs (nothing can be sent or
// received), and the exchange tells the port's name and the system's reason.

struct UnopenableCase {
  const char* name;
  int kind;  // 0: no such path, 1: a plain file, 2: a folder, 3: no permission, 4: busy
  friend void PrintTo(const UnopenableCase& c, std::ostream* os) { *os << c.name; }
};

class UnopenablePort : public ::testing::TestWithParam<UnopenableCase> {};

TEST_P(UnopenablePort, NoReplyAtOnceWithThePortsNameAndTheReason) {
  const std::string dir = TestTempDir();
  std::string path = dir + "/no-such-device";
  std::string reason = "No such file or directory";
  int master = -1;
  int slave = -1;
  std::unique_ptr<test::NoPermissionOverride> noOverride;
  std::unique_ptr<QtSerialPort> holder;
  if (GetParam().kind == 1) {
    path = dir + "/plain-file";
    std::ofstream(path) << "not a terminal\n";
    reason = "Inappropriate ioctl for device";
  } else if (GetParam().kind == 2) {
    path = dir;
    reason = "Is a directory";
  } else if (GetParam().kind >= 3) {
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    path = name;
  }
  if (GetParam().kind == 3) {
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    noOverride = std::make_unique<test::NoPermissionOverride>();
    if (!noOverride->Active()) GTEST_SKIP() << "the mode bits cannot be made to hold here";
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // No group would help with no bits at all: the device is not open to us.
    const passwd* user = getpwuid(info.st_uid);
    const group* owner = getgrgid(info.st_gid);
    reason =
        "Permission denied; устройство закрыто для чтения и записи этому пользователю "
        "(владелец ";
    reason += user ? user->pw_name : std::to_string(info.st_uid);
    reason += ", группа ";
    reason += owner ? owner->gr_name : std::to_string(info.st_gid);
    reason += ", права ---------)";
  } else if (GetParam().kind == 4) {
    // Another program holds the port: its permissions are no reason.
    holder = std::make_unique<QtSerialPort>();
    holder->SetPortName(path);
    ASSERT_TRUE(holder->Open()) << holder->LastOpenError();
    reason = "Permission error while locking the device";
  }

  RealLink link(path);
  const TimedExchange got = RunExchange(link, ReadRecordRequest(kDefaultAddressText, 1));
  noOverride.reset();
  holder.reset();
  if (master >= 0) close(master);
  if (slave >= 0) close(slave);
  EXPECT_FALSE(got.opened);
  EXPECT_TRUE(got.reply.empty()) << HexText(got.reply);
  EXPECT_LT(got.wall, 0.1);
  EXPECT_EQ(link.Port().LastOpenError(), reason);
  const auto failure = link.Exchange().PortFailure();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->port, path);
  EXPECT_EQ(failure->reason, reason);
  EXPECT_EQ(WithPortFailure(link.Exchange(), "От прибора нет ответа"),
            "От прибора нет ответа (порт " + path + " не открыт: " + reason + ")");
}

INSTANTIATE_TEST_SUITE_P(Paths, UnopenablePort,
                         ::testing::Values(UnopenableCase{"MissingDevice", 0},
                                           UnopenableCase{"PlainFile", 1},
                                           UnopenableCase{"Folder", 2},
                                           UnopenableCase{"DeviceWithoutPermission", 3},
                                           UnopenableCase{"DeviceHeldByAnotherProgram", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Another program's lock file seen in passing: the program may let the port
// go, or may not yet have written its number into the file, just as our
// opening is refused. The refusal is looked into again before it counts: a
// port let go is opened, a lock that comes to name a running program is a
// busy port, never the system's refusal.

struct PassingLockCase {
  const char* name;
  bool letGo;  // the lock file goes away; else the holder's number is written
  friend void PrintTo(const PassingLockCase& c, std::ostream* os) { *os << c.name; }
};

class PassingLock : public ::testing::TestWithParam<PassingLockCase> {};

TEST_P(PassingLock, IsLookedIntoAgainBeforeTheRefusalCounts) {
  int master = -1;
  int slave = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  const std::string path = name;
  // Where the serial port keeps its lock files here: where it put one.
  std::string lock;
  {
    QtSerialPort first;
    first.SetPortName(path);
    ASSERT_TRUE(first.Open()) << first.LastOpenError();
    std::string file = path.substr(5);
    std::replace(file.begin(), file.end(), '/', '_');
    for (const char* folder : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                               "/tmp", "/var/tmp", "/var/lock/lockdev", "/run/lock"}) {
      const std::string candidate = std::string(folder) + "/LCK.." + file;
      if (access(candidate.c_str(), F_OK) == 0) lock = candidate;
    }
  }
  ASSERT_FALSE(lock.empty()) << "no lock file of " << path;
  ASSERT_NE(access(lock.c_str(), F_OK), 0) << "the lock outlived its port";

  // The other program has just made its lock file and not yet written to it.
  { std::ofstream created(lock); }
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (GetParam().letGo) {
      std::remove(lock.c_str());
    } else {
      // Qt's lock file: the process, its program, the host, a line each.
      // The program must be the process's own, or the lock counts as stale.
      const std::string process = "/proc/" + std::to_string(getppid()) + "/exe";
      char program[4096] = {};
      if (readlink(process.c_str(), program, sizeof program - 1) < 0) return;
      std::ofstream(lock) << getppid() << '\n' << program << "\n\n";
    }
  });
  QtSerialPort port;
  port.SetPortName(path);
  const bool opened = port.Open();
  other.join();
  const bool busy = port.LastOpenBusy();
  const std::string error = port.LastOpenError();
  port.Close();
  std::remove(lock.c_str());
  close(master);
  close(slave);
  if (GetParam().letGo) {
    EXPECT_TRUE(opened) << error;
  } else {
    EXPECT_FALSE(opened);
    EXPECT_TRUE(busy) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(Refusals, PassingLock,
                         ::testing::Values(PassingLockCase{"LetGo", true},
                                           PassingLockCase{"NumberWrittenLate", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The real port on a pty of our own: the line settings it leaves on the
// device, pending input at the open, and the two reads of the fast exchange.

// A pty whose other side (the master) the test writes and reads itself.
class OwnPty {
 public:
  OwnPty() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) == 0) device_ = name;
  }
  ~OwnPty() {
    CloseMaster();
    if (slave_ >= 0) close(slave_);
  }
  const std::string& Device() const { return device_; }
  int Slave() const { return slave_; }
  bool Write(const Bytes& bytes) {
    return write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string device_;
};

// The device's settings after the open: 9600 bit/s in both directions, one
// stop bit, no flow control of either kind, raw. (A pty keeps 8 data bits and
// no parity whatever it is told, so those two cannot be told apart here.)
TEST(RealPort, LeavesTheDeviceAt9600OneStopBitWithoutFlowControl) {
  OwnPty pty;
  ASSERT_FALSE(pty.Device().empty());
  termios odd{};
  ASSERT_EQ(tcgetattr(pty.Slave(), &odd), 0);
  cfsetispeed(&odd, B300);
  cfsetospeed(&odd, B300);
  odd.c_cflag |= CSTOPB | CRTSCTS;
  odd.c_iflag |= IXON | IXOFF | IXANY;
  odd.c_lflag |= ICANON | ECHO;
  ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &odd), 0);

  QtSerialPort port;
  port.SetPortName(pty.Device());
  ASSERT_TRUE(port.Open()) << port.LastOpenError();
  termios t{};
  ASSERT_EQ(tcgetattr(pty.Slave(), &t), 0);
  EXPECT_EQ(cfgetispeed(&t), speed_t{B9600});
  EXPECT_EQ(cfgetospeed(&t), speed_t{B9600});
  EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t{CS8});
  EXPECT_EQ(t.c_cflag & PARENB, 0u);
  EXPECT_EQ(t.c_cflag & CSTOPB, 0u) << "two stop bits";
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u) << "hardware flow control";
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), 0u) << "software flow control";
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u) << "not raw";
  EXPECT_NE(t.c_cflag & CREAD, 0u) << "the receiver is off";
}

TEST(RealPort, OpenDiscardsWhatArrivedBeforeIt) {
  OwnPty pty;
  ASSERT_FALSE(pty.Device().empty());
  ASSERT_TRUE(pty.Write(BytesFromHex("55 AA 55 AA")));  // waits in the device
  std::this_thread::sleep_for(milliseconds{50});
  QtSerialPort port;
  port.SetPortName(pty.Device());
  ASSERT_TRUE(port.Open()) << port.LastOpenError();
  ASSERT_TRUE(pty.Write(BytesFromHex("01 02 03")));
  EXPECT_EQ(port.Read(kMaxBlockSize), BytesFromHex("01 02 03"));
}

TEST(RealPort, ReadAvailableTakesWhatHasArrivedAtOnceAndWaitsOnlyForTheFirstBytes) {
  OwnPty pty;
  ASSERT_FALSE(pty.Device().empty());
  QtSerialPort port;
  port.SetPortName(pty.Device());
  ASSERT_TRUE(port.Open()) << port.LastOpenError();

  // Nothing there: waits the whole wait, returns nothing, costs no CPU.
  CpuWallMeter idle;
  EXPECT_TRUE(port.ReadAvailable(kMaxBlockSize, milliseconds{200}).empty());
  idle.Stop();
  EXPECT_GE(idle.Wall(), 0.195);
  EXPECT_LT(idle.Wall(), 0.4);
  EXPECT_LT(idle.Ratio(), 0.05);

  // Bytes already there come at once, at most as many as asked for.
  ASSERT_TRUE(pty.Write(BytesFromHex("01 02 03 04 05")));
  std::this_thread::sleep_for(milliseconds{50});
  const auto start = Steady::now();
  EXPECT_EQ(port.ReadAvailable(3, milliseconds{500}), BytesFromHex("01 02 03"));
  EXPECT_EQ(port.ReadAvailable(kMaxBlockSize, milliseconds{500}), BytesFromHex("04 05"));
  EXPECT_LT(SecondsSince(start), 0.05);

  // Bytes that come during the wait end it.
  std::thread late([&] {
    std::this_thread::sleep_for(milliseconds{100});
    pty.Write(BytesFromHex("06"));
  });
  const auto waited = Steady::now();
  EXPECT_EQ(port.ReadAvailable(kMaxBlockSize, milliseconds{2000}), BytesFromHex("06"));
  late.join();
  EXPECT_GE(SecondsSince(waited), 0.09);
  EXPECT_LT(SecondsSince(waited), 0.5);
}

TEST(RealPort, DiscardInputDropsWhatWasReceived) {
  OwnPty pty;
  ASSERT_FALSE(pty.Device().empty());
  QtSerialPort port;
  port.SetPortName(pty.Device());
  ASSERT_TRUE(port.Open()) << port.LastOpenError();
  ASSERT_TRUE(pty.Write(BytesFromHex("11 22 33 44")));
  std::this_thread::sleep_for(milliseconds{50});
  // Part of it already in the port's own buffer, the rest in the driver.
  EXPECT_EQ(port.ReadAvailable(1, milliseconds{100}), BytesFromHex("11"));
  port.DiscardInput();
  EXPECT_TRUE(port.ReadAvailable(kMaxBlockSize, milliseconds{100}).empty());
  ASSERT_TRUE(pty.Write(BytesFromHex("55")));
  EXPECT_EQ(port.ReadAvailable(kMaxBlockSize, milliseconds{500}), BytesFromHex("55"));
}

TEST(RealPort, ReadAvailableReturnsAtOnceWhenClosedOrTheDeviceHasGone) {
  OwnPty pty;
  ASSERT_FALSE(pty.Device().empty());
  QtSerialPort port;
  port.SetPortName(pty.Device());
  CpuWallMeter closed;
  EXPECT_TRUE(port.ReadAvailable(kMaxBlockSize, milliseconds{500}).empty());
  closed.Stop();
  EXPECT_LT(closed.Wall(), 0.05);

  ASSERT_TRUE(port.Open()) << port.LastOpenError();
  pty.CloseMaster();
  CpuWallMeter gone;
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(port.ReadAvailable(kMaxBlockSize, milliseconds{500}).empty());
  }
  gone.Stop();
  EXPECT_LT(gone.Wall(), 0.5);
}

// ---------------------------------------------------------------------------
// The fast exchange against ztv-sim, on a plain line and on the lines of
// real instruments and adapters: the same reply, in a tenth of the time.

struct FastCase {
  const char* name;
  std::vector<std::string> line;  // ztv-sim options
  double atMostSeconds;           // per exchange
  friend void PrintTo(const FastCase& c, std::ostream* os) { *os << c.name; }
};

class FastExchange : public ::testing::TestWithParam<FastCase> {};

TEST_P(FastExchange, AnsweredReadEndsSoonAfterTheReply) {
  const FastCase c = GetParam();
  SimProcess sim;
  ASSERT_TRUE(sim.Start(c.line, 30));
  const std::string log = sim.LogPath();

  RealLink link(sim.Device());
  link.Exchange().SetFastExchange(true);
  // Several records, so that chunk boundaries fall at different places.
  for (std::uint16_t record = 1; record <= 8; ++record) {
    const Bytes request = ReadRecordRequest(kDefaultAddressText, record);
    const TimedExchange got = RunExchange(link, request);
    EXPECT_TRUE(got.opened) << link.Port().LastOpenError();
    EXPECT_EQ(got.reply,
              sim::ReplyFrame(kOwn, sim::kDefaultAddress, kReadRecordCommand,
                              sim::RecordPayload(record, sim::BuiltInSample().At(record))))
        << record;
    EXPECT_LE(got.wall, c.atMostSeconds) << record;
  }
  sim.Stop();
  EXPECT_EQ(FileLines(log).size(), 8u) << "one send each";
}

// The line limit is 53 ms (20 + 31 bytes at 9600 bit/s); turnaround, gaps and
// chunks add their own time, and the quiet time follows what the line shows.
INSTANTIATE_TEST_SUITE_P(Lines, FastExchange,
                         ::testing::Values(FastCase{"PlainLine", {}, 0.25},
                                           FastCase{"TurnaroundAndByteGaps",
                                                    {"--turnaround", "30", "--byte-gap", "2"},
                                                    0.35},
                                           FastCase{"ChunksEvery16ms", {"--chunk", "16"}, 0.3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes after a complete block in the next chunk still reach the acceptance
// rules: an acknowledgement with 3 bytes after it is taken as the normal
// exchange takes it, 17 bytes long, whichever way the chunks cut it.
TEST(FastExchangeOnChunks, TrailingBytesInTheNextChunkAreNotCutOff) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--chunk", "16", "--fault", FaultText(FaultKind::Ack14), "--fault",
                         FaultText(FaultKind::Trailing)},
                        30));
  RealLink link(sim.Device());
  link.Exchange().SetFastExchange(true);
  for (std::uint16_t record = 1; record <= 6; ++record) {
    const TimedExchange got = RunExchange(link, ReadRecordRequest(kDefaultAddressText, record));
    EXPECT_EQ(got.reply.size(), kMinFrameSize + 3) << HexText(got.reply);
  }
}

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
