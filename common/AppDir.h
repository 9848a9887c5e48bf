#pragma once
// AppDir: the directory that holds the executable, always ending with a
// separator, fixed once at start-up; and the folder of the log file, which is
// AppDir while the program may write there.

#include <functional>
#include <string>

namespace ztv {

// The directory part of an absolute executable path (UTF-8), with its
// trailing backslash: "C:\ZTV.exe" gives "C:\", "C:\Tools\ZTV.exe" gives
// "C:\Tools\". One is appended when the directory part lacks it; a result
// shorter than two characters (a bare name, an empty path) becomes ".\".
std::string AppDirFromExecutablePath(const std::string& executablePath);

// AppDir on any system: a path with a backslash or a drive ("C:...") as
// AppDirFromExecutablePath gives it; a path with "/" only gives its directory
// part with the trailing "/" ("/usr/bin/ZTV" gives "/usr/bin/", "/ZTV" gives
// "/"), and a bare name "./".
std::string ProgramFolderFromExecutablePath(const std::string& executablePath);

// The folder of the log file "ZTV.txt", with its trailing separator: the
// program's folder `appDir` when `canWrite` says a file can be made there;
// otherwise (an installed program: /usr/bin, /opt, "Program Files") the user's
// documents folder when a file can be made there, so readings are not lost;
// otherwise, with no documents folder either, `appDir` (each reading then
// reports that it could not be written). The documents folder gets the
// separator `appDir` ends with.
std::string LogFolder(const std::string& appDir, const std::string& documentsDir,
                      const std::function<bool(const std::string& folder)>& canWrite);

}  // namespace ztv
