// The simulator's command line.

#include "Options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace ztv::sim {
namespace {

// Tests of ParseCommandLine and UsageText. An empty argument list must yield the listed defaults.
// Every option must be read the same whether written as "--name value" or as "--name=value". Bad
// input must throw UsageError with a message that contains a given phrase. The help text must name
// each option and must list the fault kinds within lines of at most 80 characters.
// ParseCommandLine is called on a fresh vector each time, so the tests share no state.
TEST(CommandLine, Defaults) {
  const SimOptions options = ParseCommandLine({});
  EXPECT_EQ(options.address, kDefaultAddress);
  EXPECT_FALSE(options.anyAddress);
  EXPECT_EQ(options.baud, 9600);
  EXPECT_EQ(options.turnaroundMs, 0);
  EXPECT_EQ(options.byteGapMs, 0);
  EXPECT_EQ(options.chunkMs, 0);
  EXPECT_TRUE(options.link.empty());
  EXPECT_TRUE(options.dataFile.empty());
  EXPECT_TRUE(options.logFile.empty());
  EXPECT_FALSE(options.timeLimit.has_value());
  EXPECT_FALSE(options.quiet);
  EXPECT_TRUE(options.faults.empty());
  EXPECT_FALSE(options.help);
}

TEST(CommandLine, EveryOptionInBothSpellings) {
  // The same settings are parsed twice, once per spelling: add("--baud", "0") pushes "--baud", "0"
  // on the first pass and "--baud=0" on the second.
  for (bool joined : {false, true}) {
    SCOPED_TRACE(joined ? "--name=value" : "--name value");
    std::vector<std::string> args;
    const auto add = [&](const std::string& name, const std::string& value) {
      if (joined) {
        args.push_back(name + "=" + value);
      } else {
        args.push_back(name);
        args.push_back(value);
      }
    };
    add("--link", "/tmp/ztv0");
    add("--address", "10.0.255");
    // Zero is accepted here even though "--baud 20" is rejected below as too slow, so zero is not
    // held to the low-rate limit.
    add("--baud", "0");
    add("--turnaround", "35");
    add("--byte-gap", "0.5");
    add("--chunk", "16");
    // The single N:MS value fills two fields, splitAt and splitGapMs.
    add("--split", "31:64");
    add("--data", "d.txt");
    add("--log", "l.txt");
    // The value is in seconds and may be fractional: 2.5 must come back as Millis{2500}.
    add("--time-limit", "2.5");
    // Repeated --fault options add up in order. FaultText builds each value, so the test does not
    // spell out the fault syntax itself.
    add("--fault", FaultText(FaultKind::Silence, "first=1"));
    add("--fault", FaultText(FaultKind::Delay, 30));
    add("--seed", "99");
    // Flags take no value in either spelling, because "--quiet=1" is rejected.
    args.push_back("--quiet");
    const SimOptions options = ParseCommandLine(args);
    EXPECT_EQ(options.link, "/tmp/ztv0");
    EXPECT_EQ(options.address, (DeviceAddress{10, 0, 255}));
    EXPECT_EQ(options.baud, 0);
    EXPECT_EQ(options.turnaroundMs, 35);
    EXPECT_EQ(options.byteGapMs, 0.5);
    EXPECT_EQ(options.chunkMs, 16);
    EXPECT_EQ(options.splitAt, 31u);
    EXPECT_EQ(options.splitGapMs, 64);
    EXPECT_EQ(options.dataFile, "d.txt");
    EXPECT_EQ(options.logFile, "l.txt");
    EXPECT_EQ(options.timeLimit, Millis{2500});
    ASSERT_EQ(options.faults.size(), 2u);
    EXPECT_EQ(options.faults[0].kind, FaultKind::Silence);
    EXPECT_EQ(options.faults[1].delay, Millis{30});
    EXPECT_EQ(options.seed, 99u);
    EXPECT_TRUE(options.quiet);
  }
  // These flags are tested alone; --any-address together with --address is rejected as a case
  // below.
  EXPECT_TRUE(ParseCommandLine({"--any-address"}).anyAddress);
  EXPECT_TRUE(ParseCommandLine({"-h"}).help);
  EXPECT_TRUE(ParseCommandLine({"--help"}).help);
}

// Each case must throw UsageError. A case passes when the message contains the expected phrase
// anywhere, not only when it matches in full.
TEST(CommandLine, RejectedWithAReason) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-q"}, "unknown option '-q'"},
      {{"stray"}, "unexpected argument 'stray'"},
      {{"--link"}, "--link needs a value"},
      {{"--link="}, "--link: the path is empty"},
      {{"--quiet=1"}, "--quiet takes no value"},
      {{"--address", "1.2"}, "is not of the form A.B.C"},
      {{"--address", "1.2.256"}, "three numbers 0..255"},
      {{"--address", "1.2.3.4"}, "three numbers 0..255"},
      {{"--address", "1..3"}, "three numbers 0..255"},
      {{"--address", "-1.2.3"}, "three numbers 0..255"},
      {{"--address", "1.2.3", "--any-address"}, "exclude each other"},
      {{"--baud", "fast"}, "--baud: 'fast' is not a whole number"},
      {{"--baud", "20"}, "--baud: 20 is too slow"},
      {{"--baud", "-9600"}, "--baud: -9600 is not in 0..4000000"},
      {{"--time-limit", "0"}, "--time-limit: '0' is not a positive number"},
      {{"--turnaround", "-1"}, "--turnaround: '-1' is not a number of milliseconds in 0..10000"},
      {{"--byte-gap", "2ms"}, "--byte-gap: '2ms' is not a number of milliseconds"},
      {{"--chunk", "10001"}, "--chunk: '10001' is not a number of milliseconds in 0..10000"},
      {{"--chunk"}, "--chunk needs a value"},
      {{"--split", "31"}, "--split: '31' is not N:MS"},
      {{"--split", "0:64"}, "--split: 0 is not in 1..1000"},
      {{"--split", "31:x"}, "--split: 'x' is not a number of milliseconds"},
      {{"--time-limit", "1s"}, "--time-limit: '1s' is not a positive number"},
      {{"--fault", "noise"}, "bad --fault 'noise': unknown kind"},
      {{"--fault"}, "--fault needs a value"},
      {{"--seed", "x"}, "--seed: 'x' is not a whole number"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    // The trace shows the failing argument list joined by spaces.
    SCOPED_TRACE(joined);
    try {
      ParseCommandLine(c.args);
      // Reached only when parsing returned normally. An exception of another type is not caught
      // and fails the test on its own.
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

TEST(CommandLine, HelpNamesEveryOption) {
  const std::string help = UsageText();
  for (const char* option :
       {"--link", "--address", "--any-address", "--baud", "--turnaround", "--byte-gap", "--chunk",
        "--split", "--data", "--log", "--time-limit", "--fault", "--seed", "--quiet", "--help"}) {
    // A plain substring search, so an option counts as named wherever it appears in the text.
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

// The help lists every fault kind, wrapped like the rest of it.
TEST(CommandLine, HelpNamesEveryFaultKind) {
  std::istringstream help(UsageText());
  std::string joined;
  // The leading spaces of each line are stripped and the lines are joined with single spaces, so a
  // list wrapped across lines reads as one line. For example, "KIND: a," followed by "   b."
  // becomes " KIND: a, b.".
  for (std::string line; std::getline(help, line);) {
    EXPECT_LE(line.size(), 80u) << line;
    // Lines that are empty or hold only spaces add nothing to the joined text.
    const std::size_t words = line.find_first_not_of(' ');
    if (words != std::string::npos) {
      joined += ' ';
      joined += line.substr(words);
    }
  }
  EXPECT_NE(joined.find("KIND: " + FaultKindList() + "."), std::string::npos) << joined;
}

}  // namespace
}  // namespace ztv::sim
