#pragma once
// AppDir: the directory that holds the executable, always ending with a
// backslash. Fixed once at start-up; the log file lives there.

#include <string>

namespace ztv {

// The directory part of an absolute executable path (UTF-8), with its
// trailing backslash: "C:\ZTV.exe" gives "C:\", "C:\Tools\ZTV.exe" gives
// "C:\Tools\". One is appended when the directory part lacks it; a result
// shorter than two characters (a bare name, an empty path) becomes ".\".
std::string AppDirFromExecutablePath(const std::string& executablePath);

#ifdef _WIN32
// AppDir of the running process: its module file name made absolute.
std::string ProcessAppDir();
#endif

}  // namespace ztv
