#pragma once
// The commands of ztv-cli: each drives the same operation as the window does,
// through the console's implementations of its interfaces.

#include <cstdio>

#include "Arguments.h"

namespace ztv::cli {

struct Console {
  std::FILE* out = stdout;    // data
  std::FILE* err = stderr;    // outcomes, errors, the progress line
  bool progressLine = false;  // `err` is a terminal: long operations show their progress
};

// Runs the command of a good command line; returns the exit status.
int RunCommand(const Options& options, const Console& console);

}  // namespace ztv::cli
