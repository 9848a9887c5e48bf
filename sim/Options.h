#pragma once
// The simulator's command line.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Faults.h"
#include "FrameTransport.h"
#include "Instrument.h"

namespace ztv::sim {

struct SimOptions {
  std::string link;  // symlink to the pty's device, empty: none
  DeviceAddress address = kDefaultAddress;
  bool anyAddress = false;
  int baud = 9600;  // 0: no line timing
  double turnaroundMs = 0;
  double byteGapMs = 0;
  double chunkMs = 0;  // 0: no chunks
  std::size_t splitAt = 0;  // --split: bytes handed over before the pause; 0: no split
  double splitGapMs = 0;
  std::string dataFile;
  std::string logFile;
  std::optional<Millis> timeLimit;
  bool quiet = false;
  std::vector<Fault> faults;
  std::uint64_t seed = 1;
  bool help = false;
};

class UsageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The arguments after the program name. "--name value" and "--name=value"
// are both accepted. Throws UsageError.
SimOptions ParseCommandLine(const std::vector<std::string>& arguments);

// "A.B.C" with three decimal numbers 0..255. Throws UsageError.
DeviceAddress ParseAddressOption(const std::string& text);

std::string UsageText();

}  // namespace ztv::sim
