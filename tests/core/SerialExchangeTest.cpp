#include "SerialExchange.h"

#include <gtest/gtest.h>

#include "Errors.h"
#include "Fakes.h"
#include "FrameTransport.h"
#include "PortChoice.h"

namespace ztv {
namespace {

using test::FakeEscape;
using test::FakeStatus;
using test::ScriptedPort;
using test::ScriptedRead;
using test::VirtualClock;

class SerialExchangeTest : public ::testing::Test {
 protected:
  Bytes Request() { return BuildFrame("255.255.255", "1.1.1", 6, 1, Bytes{0x01, 0x00}); }
  Bytes GoodReply() { return BuildFrame("1.1.1", "255.255.255", 6, 1, Bytes(13, 0x21)); }
  // Runs one exchange and returns the reply and how long it took.
  std::pair<Bytes, Millis> Exchange() {
    exchange.OpenComPort();
    const Millis start = clock.now;
    Bytes reply = exchange.SendCommand(Request());
    const Millis took = clock.now - start;
    exchange.CloseComPort();
    return {reply, took};
  }

  VirtualClock clock;
  ScriptedPort port{clock};
  FakeEscape escape;
  FakeStatus status;
  PortBoxChoice choice{0, "COM1"};
  SerialExchange exchange{port, clock, escape, status, [this] { return choice; }};
};

TEST_F(SerialExchangeTest, SilentInstrumentGetsSixSendsThenNoReply) {
  const auto [reply, took] = Exchange();
  EXPECT_TRUE(reply.empty());
  ASSERT_EQ(port.sends.size(), 6u);
  for (const auto& s : port.sends) EXPECT_EQ(s.frame, Request());
  // Five 1-second windows: each ends after the read that passes 1 s, so the
  // next send follows 1 to 1.5 s later; the last window is 2 s long.
  for (int i = 1; i < 6; ++i) {
    const Millis gap = port.sends[i].at - port.sends[i - 1].at;
    EXPECT_GT(gap, Millis{1000}) << i;
    EXPECT_LE(gap, Millis{1600}) << i;
  }
  const Millis afterLast = clock.now - port.sends[5].at;
  EXPECT_GT(afterLast, Millis{2000});
  EXPECT_LE(afterLast, Millis{2600});
  EXPECT_GE(took, Millis{7000});
  EXPECT_LE(took, Millis{10000});
  EXPECT_TRUE(status.history.empty());
}

TEST_F(SerialExchangeTest, ReplyInFirstWindowEndsTheSending) {
  port.Script(GoodReply());
  const auto [reply, took] = Exchange();
  EXPECT_EQ(reply, GoodReply());
  EXPECT_EQ(port.sends.size(), 1u);
  EXPECT_EQ(port.reads, 1);
  EXPECT_LT(took, Millis{600});
}

TEST_F(SerialExchangeTest, ReadThatEndsEarlyNearTheWindowsEndIsNotFollowedByOneAfterIt) {
  port.Script(ScriptedRead{{}, Millis{501}});  // silence
  port.Script(ScriptedRead{{}, Millis{400}});  // back early, 99 ms before the window ends
  port.Script(GoodReply());
  const auto [reply, took] = Exchange();
  EXPECT_EQ(reply, GoodReply());
  // The early read sleeps out the window and ends it: the reply is read after
  // the next send, in the next window.
  ASSERT_EQ(port.sends.size(), 2u);
  EXPECT_GT(port.sends[1].at - port.sends[0].at, Millis{1000});
  EXPECT_LE(port.sends[1].at - port.sends[0].at, Millis{1002});
  EXPECT_EQ(port.reads, 3);
}

TEST_F(SerialExchangeTest, EscapeAtLaterWindowStartCancelsEvenWithAReplyHeld) {
  port.Script(GoodReply());
  escape.downAtSample = [](int sample) { return sample == 3; };
  exchange.OpenComPort();
  try {
    exchange.SendCommand(Request());
    FAIL() << "no cancel";
  } catch (const EProtocolCancel& e) {
    EXPECT_STREQ(e.what(), "Отменено пользователем");
  }
  EXPECT_EQ(status.text, "Отменено пользователем");
  EXPECT_EQ(port.sends.size(), 1u);
  EXPECT_EQ(escape.samples, 3);
}

TEST_F(SerialExchangeTest, EscapeHeldAtStartSendsNothing) {
  escape.downAtSample = [](int) { return true; };
  exchange.OpenComPort();
  EXPECT_THROW(exchange.SendCommand(Request()), EProtocolCancel);
  EXPECT_TRUE(port.sends.empty());
  EXPECT_EQ(status.text, "Отменено пользователем");
}

TEST_F(SerialExchangeTest, BadChecksumBlockKeepsReadingInTheSameWindow) {
  Bytes corrupt = GoodReply();
  corrupt[20] ^= 0xFF;
  port.Script(corrupt);
  port.Script(GoodReply());
  const auto [reply, took] = Exchange();
  EXPECT_EQ(reply, GoodReply());
  EXPECT_EQ(port.sends.size(), 1u);
  EXPECT_EQ(port.reads, 2);
}

TEST_F(SerialExchangeTest, ShortBlockEndsTheWindowAndTheNextOneSendsAgain) {
  port.Script(Bytes(5, 0x55));
  port.Script(GoodReply());
  const auto [reply, took] = Exchange();
  EXPECT_EQ(reply, GoodReply());
  ASSERT_EQ(port.sends.size(), 2u);
  // Window 1 ended right after the short block, long before its second.
  EXPECT_LT(port.sends[1].at - port.sends[0].at, Millis{600});
}

TEST_F(SerialExchangeTest, LateReplyToAnEarlierSendIsTaken) {
  // Nothing in window 1; the reply arrives during window 2.
  port.Script(ScriptedRead{Bytes{}, Millis{501}});
  port.Script(ScriptedRead{Bytes{}, Millis{501}});
  port.Script(GoodReply());
  const auto [reply, took] = Exchange();
  EXPECT_EQ(reply, GoodReply());
  EXPECT_EQ(port.sends.size(), 2u);
}

TEST_F(SerialExchangeTest, TwoRepliesInOneBlockAreNoReply) {
  Bytes two = GoodReply();
  const Bytes one = GoodReply();
  two.insert(two.end(), one.begin(), one.end());
  port.Script(two);
  const auto [reply, took] = Exchange();
  EXPECT_TRUE(reply.empty());
  EXPECT_EQ(port.sends.size(), 6u);
}

TEST_F(SerialExchangeTest, PortThatCannotBeOpenedRunsNoReplyWindows) {
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast exchange" : "normal exchange");
    VirtualClock time;
    ScriptedPort closed{time};
    FakeEscape key;
    FakeStatus line;
    SerialExchange link{closed, time, key, line, [] { return PortBoxChoice{2, "COM3"}; }};
    link.SetFastExchange(fast);
    closed.openable = false;
    closed.openError = "Permission denied";
    link.OpenComPort();
    const Millis start = time.now;
    EXPECT_TRUE(link.SendCommand(Request()).empty());
    link.CloseComPort();
    // Nothing can be sent or received: no window runs, no time passes. The
    // first window's Escape check still does.
    EXPECT_EQ(time.now - start, Millis{0});
    EXPECT_TRUE(closed.sends.empty());
    EXPECT_EQ(closed.reads + closed.readAvailables, 0);
    EXPECT_EQ(key.samples, 1);
    EXPECT_TRUE(line.history.empty());
    ASSERT_TRUE(link.PortFailure().has_value());
    EXPECT_EQ(link.PortFailure()->port, ComDeviceName(3));
    EXPECT_EQ(link.PortFailure()->reason, "Permission denied");
  }
}

TEST_F(SerialExchangeTest, EscapeStillCancelsWhenThePortCannotBeOpened) {
  port.openable = false;
  escape.downAtSample = [](int) { return true; };
  exchange.OpenComPort();
  EXPECT_THROW(exchange.SendCommand(Request()), EProtocolCancel);
  EXPECT_EQ(status.text, "Отменено пользователем");
}

TEST_F(SerialExchangeTest, PortFailureLastsUntilTheNextOpenThatWorks) {
  EXPECT_FALSE(exchange.PortFailure().has_value()) << "nothing before the first open";
  port.openable = false;
  port.openError = "No such file or directory";
  exchange.OpenComPort();
  exchange.CloseComPort();
  ASSERT_TRUE(exchange.PortFailure().has_value()) << "kept after the close";
  EXPECT_EQ(exchange.PortFailure()->reason, "No such file or directory");
  port.openable = true;
  exchange.OpenComPort();
  EXPECT_FALSE(exchange.PortFailure().has_value());
}

// Another program holds the port: the opening tries again every 100 ms until
// the port is free or the wait's bound has passed, and nothing is sent while
// it waits. A port the system refuses is not waited for.
TEST_F(SerialExchangeTest, BusyPortIsTriedAgainUntilItIsFreeOrTheWaitIsOver) {
  struct Case {
    const char* name;
    std::optional<Millis> bound;  // none: the exchange's own (the reply windows' time)
    Millis heldFor;               // from the first try on
    bool opens;
    Millis waited;  // from the first try to the last
  } cases[] = {
      {"free within the reply windows' time", std::nullopt, Millis{2450}, true, Millis{2500}},
      {"free at the last try", std::nullopt, Millis{7000}, true, Millis{7000}},
      {"busy past the reply windows' time", std::nullopt, Millis{7001}, false, Millis{7000}},
      {"free within a wait of a minute", Millis{60000}, Millis{45000}, true, Millis{45000}},
      {"busy past a wait of a minute", Millis{60000}, Millis{60001}, false, Millis{60000}},
      {"busy with no wait at all", Millis{0}, Millis{1}, false, Millis{0}},
  };
  EXPECT_EQ(SerialExchange::kDefaultPortWait, Millis{7000});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualClock time;
    ScriptedPort held{time};
    FakeEscape key;
    FakeStatus line;
    SerialExchange link{held, time, key, line, [] { return PortBoxChoice{4, "COM5"}; }};
    if (c.bound) link.SetPortWait({*c.bound, {}});
    const Millis start = time.now;
    held.heldUntil = start + c.heldFor;
    held.Script(GoodReply());

    link.OpenComPort();
    EXPECT_EQ(time.now - start, c.waited);
    EXPECT_EQ(held.opens, static_cast<int>(c.waited / SerialExchange::kPortRetry) + 1);
    for (std::size_t i = 1; i < held.openTimes.size(); ++i) {
      EXPECT_EQ(held.openTimes[i] - held.openTimes[i - 1], SerialExchange::kPortRetry) << i;
    }
    EXPECT_EQ(held.IsOpen(), c.opens);
    const Millis opened = time.now;
    const Bytes reply = link.SendCommand(Request());
    link.CloseComPort();
    if (c.opens) {
      EXPECT_FALSE(link.PortFailure().has_value());
      EXPECT_EQ(reply, GoodReply());
    } else {
      ASSERT_TRUE(link.PortFailure().has_value());
      EXPECT_TRUE(link.PortFailure()->Busy());
      EXPECT_EQ(link.PortFailure()->port, ComDeviceName(5));
      EXPECT_EQ(WithPortFailure(link, "Не удалось прочитать данные №7"),
                "Не удалось прочитать данные №7 (порт " + ComDeviceName(5) +
                    " занят другой программой)");
      // Nothing was sent, so nothing went unanswered, and no window ran.
      EXPECT_TRUE(reply.empty());
      EXPECT_TRUE(held.sends.empty());
      EXPECT_EQ(time.now, opened);
    }
    EXPECT_TRUE(line.history.empty());
  }

  // Refused for good (no such device): one try, no wait, not busy.
  port.openable = false;
  const Millis start = clock.now;
  exchange.OpenComPort();
  EXPECT_EQ(clock.now, start);
  EXPECT_EQ(port.opens, 1);
  ASSERT_TRUE(exchange.PortFailure().has_value());
  EXPECT_FALSE(exchange.PortFailure()->Busy());
}

// The wait for a busy port is part of the exchange: Escape held down cancels
// it as it cancels a reply window; the operation's own cancel (the `stop` of
// the wait) ends it, leaving the port busy and nothing sent.
TEST_F(SerialExchangeTest, EscapeOrTheOperationsCancelEndsTheWaitForABusyPort) {
  port.heldUntil = clock.now + Millis{3600000};
  exchange.SetPortWait({Millis{60000}, {}});
  escape.downAtSample = [](int sample) { return sample == 4; };
  Millis start = clock.now;
  EXPECT_THROW(exchange.OpenComPort(), EExchangeCancelled);
  EXPECT_EQ(status.text, "Отменено пользователем");
  EXPECT_EQ(clock.now - start, Millis{300}) << "tries at 0, 100, 200 and 300 ms";
  EXPECT_EQ(port.opens, 4);
  EXPECT_TRUE(port.sends.empty());

  escape.downAtSample = nullptr;
  int asked = 0;
  exchange.SetPortWait({Millis{60000}, [&] { return ++asked == 3; }});
  port.opens = 0;
  start = clock.now;
  exchange.OpenComPort();
  EXPECT_EQ(clock.now - start, Millis{200});
  EXPECT_EQ(port.opens, 3);
  ASSERT_TRUE(exchange.PortFailure().has_value());
  EXPECT_TRUE(exchange.PortFailure()->Busy());
  EXPECT_TRUE(exchange.SendCommand(Request()).empty());
  EXPECT_TRUE(port.sends.empty());
}

// In a port session (the fast exchange's bank operations) a busy port is
// waited for at its first opening; once open it stays open to the end.
TEST_F(SerialExchangeTest, PortSessionWaitsForABusyPortOnceAndThenHoldsIt) {
  exchange.SetFastExchange(true);
  port.heldUntil = clock.now + Millis{1000};
  ASSERT_TRUE(exchange.BeginPortSession());
  exchange.OpenComPort();
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.opens, 11);
  exchange.CloseComPort();
  exchange.OpenComPort();
  EXPECT_EQ(port.opens, 11) << "held open across the exchanges";
  exchange.EndPortSession();
  EXPECT_FALSE(port.IsOpen());
}

TEST(WithPortFailure, AddsThePortAndTheReasonToTheOperationsOwnText) {
  VirtualClock clock;
  ScriptedPort port{clock};
  FakeEscape escape;
  FakeStatus status;
  std::string device = kHostPortNaming == PortNaming::Windows ? "\\\\.\\COM12" : "/dev/ttyUSB0";
  SerialExchange exchange{port, clock, escape, status, [&] { return PortBoxChoice{-1, device}; }};
  struct Case {
    bool openable;
    std::string reason;
    std::string expected;
  } cases[] = {
      {true, "", "От прибора нет ответа"},
      {false, "Permission denied",
       "От прибора нет ответа (порт " + device + " не открыт: Permission denied)"},
      {false,
       "Permission denied; пользователь должен входить в группу dialout, которой "
       "принадлежит устройство",
       "От прибора нет ответа (порт " + device +
           " не открыт: Permission denied; пользователь должен входить в группу dialout, "
           "которой принадлежит устройство)"},
      {false, "", "От прибора нет ответа (порт " + device + " не открыт)"},
  };
  for (const auto& c : cases) {
    port.openable = c.openable;
    port.openError = c.reason;
    exchange.OpenComPort();
    EXPECT_EQ(WithPortFailure(exchange, "От прибора нет ответа"), c.expected);
    exchange.CloseComPort();
  }
}

TEST_F(SerialExchangeTest, ReadErrorIsAbsorbedAsNoReply) {
  port.onSend = [](const Bytes&) { throw std::runtime_error("device gone"); };
  const auto [reply, took] = Exchange();
  EXPECT_TRUE(reply.empty());
  EXPECT_EQ(port.sends.size(), 6u);  // every window sends again
}

TEST_F(SerialExchangeTest, OpenComPortFollowsThePortBox) {
  choice = {2, "COM3"};
  exchange.OpenComPort();
  EXPECT_EQ(port.PortName(), ComDeviceName(3));
  exchange.CloseComPort();
  // No entry selected: the name stays what it was.
  choice = {-1, "whatever"};
  exchange.OpenComPort();
  EXPECT_EQ(port.PortName(), ComDeviceName(3));
  exchange.CloseComPort();
  // A device path opens that path (in the host's own form).
  const std::string device = kHostPortNaming == PortNaming::Windows ? "\\\\.\\COM12" : "/dev/pts/7";
  choice = {-1, " " + device + " "};
  exchange.OpenComPort();
  EXPECT_EQ(port.PortName(), device);
  // While open, a new choice is ignored.
  choice = {0, "COM1"};
  exchange.OpenComPort();
  EXPECT_EQ(port.PortName(), device);
  EXPECT_EQ(port.opens, 4);
}

TEST(PortChoice, Names) {
  EXPECT_EQ(ComDeviceName(2, PortNaming::Windows), "\\\\.\\COM2");
  EXPECT_EQ(ComDeviceName(1, PortNaming::Posix), "/dev/ttyS0");
  EXPECT_EQ(InitialPortName(PortNaming::Posix), "/dev/ttyS1");
  EXPECT_EQ(ChosenPortName(7, "COM8", PortNaming::Windows), "\\\\.\\COM8");
  EXPECT_EQ(ChosenPortName(8, "x", PortNaming::Windows), std::nullopt);
  EXPECT_EQ(ChosenPortName(-1, "\\\\.\\COM12", PortNaming::Windows), "\\\\.\\COM12");
  EXPECT_EQ(ChosenPortName(4, "/dev/ttyUSB0", PortNaming::Posix), "/dev/ttyUSB0");
}

TEST(PortChoice, TypedOrListedComNameOpensThatPort) {
  struct Case {
    int index;
    const char* text;
    std::optional<std::string> windows;
    std::optional<std::string> posix;
  };
  const Case cases[] = {
      {-1, "COM7", "\\\\.\\COM7", "/dev/ttyS6"},        // typed, not in the list
      {4, "COM7", "\\\\.\\COM7", "/dev/ttyS6"},         // listed after COM1..COM4
      {-1, " com12\t", "\\\\.\\COM12", "/dev/ttyS11"},  // blanks and case
      {-1, "COM256", "\\\\.\\COM256", "/dev/ttyS255"},  // the last one
      {2, "COM257", "\\\\.\\COM3", "/dev/ttyS2"},       // too high: the entry decides
      {-1, "COM257", std::nullopt, std::nullopt},      {-1, "COM0", std::nullopt, std::nullopt},
      {-1, "COM", std::nullopt, std::nullopt},         {-1, "COM1a", std::nullopt, std::nullopt},
      {-1, "COM+1", std::nullopt, std::nullopt},       {0, "COM1", "\\\\.\\COM1", "/dev/ttyS0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChosenPortName(c.index, c.text, PortNaming::Windows), c.windows) << c.text;
    EXPECT_EQ(ChosenPortName(c.index, c.text, PortNaming::Posix), c.posix) << c.text;
  }
  EXPECT_EQ(ComPortNumber("COM5"), 5);
  EXPECT_EQ(ComPortNumber("LPT1"), 0);
}

}  // namespace
}  // namespace ztv
