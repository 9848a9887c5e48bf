/*
 * Turns the program's arguments into SimOptions, checking each value's form and range as it is
 * read and reporting every problem as a UsageError that names the option. ParseCommandLine walks
 * the arguments once, taking each value either after '=' or from the next argument, and hands
 * addresses, numbers and faults to the helpers below. UsageText builds the help from fixed text
 * and the wrapped fault list.
 */
#include "Options.h"

#include <charconv>
#include <cmath>

namespace ztv::sim {

namespace {

// The whole text must be the number: from_chars stops at the first non-digit, so '12x' leaves ptr
// short of end and is refused, as is a value outside low..high.
long long WholeNumber(const std::string& option, const std::string& text, long long low,
                      long long high) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) {
    throw UsageError(option + ": '" + text + "' is not a whole number");
  }
  if (value < low || value > high) {
    throw UsageError(option + ": " + text + " is not in " + std::to_string(low) + ".." +
                     std::to_string(high));
  }
  return value;
}

// Milliseconds, fractions allowed, from 0 to 10 s.
double Milliseconds(const std::string& option, const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  // Only fixed notation is read, so '1e3' stops at 'e' and is refused; !(value >= 0) turns away
  // negatives and a NaN alike.
  if (text.empty() || ec != std::errc() || ptr != end || !(value >= 0) || value > 10000) {
    throw UsageError(option + ": '" + text + "' is not a number of milliseconds in 0..10000");
  }
  return value;
}

// `text` broken at blanks into lines of at most `width` characters, each
// indented by `indent` blanks and ended with a newline.
std::string Wrapped(const std::string& text, std::size_t indent, std::size_t width) {
  std::string out;
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // A word joins the line unless indent, line, one blank and the word would pass width: with
    // indent 22 and width 78 a line holds at most 56 characters, and a single longer word still
    // gets a line of its own.
    if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
      out += std::string(indent, ' ') + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
  return out;
}

}  // namespace

DeviceAddress ParseAddressOption(const std::string& text) {
  DeviceAddress address{};
  std::size_t start = 0;
  for (int k = 0; k < 3; ++k) {
    const std::size_t dot = k < 2 ? text.find('.', start) : text.size();
    if (dot == std::string::npos) {
      throw UsageError("--address: '" + text + "' is not of the form A.B.C");
    }
    const std::string part = text.substr(start, dot - start);
    unsigned value = 0;
    const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || ec != std::errc() || ptr != part.data() + part.size() || value > 255) {
      throw UsageError("--address: '" + text + "' needs three numbers 0..255 separated by dots");
    }
    address[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value);
    start = dot + 1;
  }
  return address;
}

SimOptions ParseCommandLine(const std::vector<std::string>& arguments) {
  SimOptions options;
  bool addressGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    std::optional<std::string> inlineValue;
    // Only names starting with '--' are split at '=', so '-h=1' stays one name and falls to the
    // unknown-option error.
    if (name.rfind("--", 0) == 0) {
      if (const auto equals = name.find('='); equals != std::string::npos) {
        inlineValue = name.substr(equals + 1);
        name.erase(equals);
      }
    }
    // value() takes the next argument whatever it looks like, so '--log --quiet' logs to a file
    // named '--quiet'; ++i makes the loop skip the argument it used.
    const auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= arguments.size()) throw UsageError(name + " needs a value");
      return arguments[++i];
    };
    // flag() turns down '--quiet=yes' and the like; a flag given as a bare name never reads the
    // next argument.
    const auto flag = [&] {
      if (inlineValue) throw UsageError(name + " takes no value");
    };

    if (name == "--help" || name == "-h") {
      flag();
      options.help = true;
    } else if (name == "--quiet") {
      flag();
      options.quiet = true;
    } else if (name == "--any-address") {
      flag();
      options.anyAddress = true;
    } else if (name == "--link") {
      options.link = value();
      if (options.link.empty()) throw UsageError("--link: the path is empty");
    } else if (name == "--address") {
      options.address = ParseAddressOption(value());
      addressGiven = true;
    } else if (name == "--baud") {
      const std::string text = value();
      options.baud = static_cast<int>(WholeNumber("--baud", text, 0, 4000000));
      // 0 keeps its meaning of no line timing; every other speed must be at least 50.
      if (options.baud != 0 && options.baud < 50) {
        throw UsageError("--baud: " + text + " is too slow (0 or 50..4000000)");
      }
    } else if (name == "--turnaround") {
      options.turnaroundMs = Milliseconds(name, value());
    } else if (name == "--byte-gap") {
      options.byteGapMs = Milliseconds(name, value());
    } else if (name == "--chunk") {
      options.chunkMs = Milliseconds(name, value());
    } else if (name == "--split") {
      // N:MS
      const std::string text = value();
      const auto colon = text.find(':');
      if (colon == std::string::npos) throw UsageError("--split: '" + text + "' is not N:MS");
      // N counts bytes from 1; the text after the colon is read as milliseconds.
      options.splitAt =
          static_cast<std::size_t>(WholeNumber("--split", text.substr(0, colon), 1, 1000));
      options.splitGapMs = Milliseconds(name, text.substr(colon + 1));
    } else if (name == "--data") {
      options.dataFile = value();
      if (options.dataFile.empty()) throw UsageError("--data: the path is empty");
    } else if (name == "--log") {
      options.logFile = value();
      if (options.logFile.empty()) throw UsageError("--log: the path is empty");
    } else if (name == "--time-limit") {
      const std::string text = value();
      double seconds = 0;
      const char* end = text.data() + text.size();
      const auto [ptr, ec] = std::from_chars(text.data(), end, seconds, std::chars_format::fixed);
      if (text.empty() || ec != std::errc() || ptr != end || !(seconds > 0) || seconds > 1e7) {
        throw UsageError("--time-limit: '" + text + "' is not a positive number of seconds");
      }
      // Rounded to the nearest millisecond: 1.5 gives 1500, and 0.0004 passes the check but gives
      // 0.
      options.timeLimit = Millis(std::llround(seconds * 1000));
    } else if (name == "--fault") {
      try {
        options.faults.push_back(ParseFault(value()));
      } catch (const FaultSyntaxError& error) {
        // A bad fault goes out through the same UsageError path as every other option, keeping its
        // own message.
        throw UsageError(error.what());
      }
    } else if (name == "--seed") {
      // The upper bound is the largest long long, so every accepted seed fits before it is cast to
      // unsigned.
      options.seed =
          static_cast<std::uint64_t>(WholeNumber("--seed", value(), 0, 9223372036854775807LL));
    } else if (name.rfind("-", 0) == 0) {
      throw UsageError("unknown option '" + name + "'");
    } else {
      throw UsageError("unexpected argument '" + name + "'");
    }
  }
  // Checked after the loop, so the two options clash in either order.
  if (addressGiven && options.anyAddress) {
    throw UsageError("--address and --any-address exclude each other");
  }
  return options;
}

// The fault description is wrapped at indent 22, the column where every other option's description
// starts, and at width 78.
std::string UsageText() {
  return R"(Usage: ztv-sim [OPTION]...
Simulates a ZTV instrument on a new pseudo-terminal. Prints "ztv-sim: DEVICE"
on the first line of its output, then "ztv-sim: link PATH" when --link is given.

Options:
  --link PATH         make PATH a symbolic link to the device (removed on exit)
  --address A.B.C     the instrument's address (default 255.255.255); requests
                      for other addresses get no reply
  --any-address       answer requests for every address
  --baud N            line speed for the timing of replies (default 9600,
                      10 bits per byte); 0 answers at once
  --turnaround MS     wait MS ms after a request before the reply starts
  --byte-gap MS       leave the line idle MS ms between two bytes of a reply
  --chunk MS          hand reply bytes over in chunks every MS ms, as a
                      USB-serial adapter does (e.g. 16); 0: byte by byte
  --split N:MS        hand the first N bytes of every reply over, the rest MS ms
                      later, as a relay that splits a frame across two chunks
  --data FILE         bank records from FILE instead of the built-in sample
  --log FILE          one line per request received, flushed per line
  --time-limit SEC    end after SEC seconds (fractions allowed)
  --fault KIND[@SCOPE]
)" + Wrapped("misbehave (repeatable). KIND: " + FaultKindList() + ".", 22, 78) +
         R"(                      SCOPE: all (default), record=N[-M][,...], cmd=N,
                      first=K, nth=K, random=P
  --seed S            seed for random=P scopes (default 1)
  --quiet             no messages on standard error
  -h, --help          show this help

Ends on SIGINT or SIGTERM, or after --time-limit, with exit status 0.
Exit status 2: bad command line or data file; 1: the device could not be set up.
)";
}

}  // namespace ztv::sim
