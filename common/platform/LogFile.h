#pragma once
// The log file on disk: opened for one line at a time, created when missing,
// never truncated or replaced; each line lands whole or not at all.

#include <memory>
#include <string>

#include "OperationInterfaces.h"

namespace ztv {

// `path` is UTF-8. Lines are written in the system's encoding for text files:
// the ANSI code page on Windows, the locale's character set elsewhere.
std::unique_ptr<ILogFile> MakeLogFile(const std::string& path);

}  // namespace ztv
