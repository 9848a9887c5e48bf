#pragma once
// Files and folders on this system as both front ends use them, with Qt
// Core: new files that never replace one, whether a folder takes a new file,
// the user's documents folder and the log file's place.

#include <string>

#include "NewFile.h"

namespace ztv {

// Makes `path` (UTF-8) as a new, empty file: false when a file of that name
// is there; throws Exception "не удалось создать файл <path>: <reason>"
// otherwise.
bool MakeNewFile(const std::string& path);

// ReserveNewFile of NewFile.h on the disk: "name.ext", "name (2).ext", ...
std::string ReserveNewFile(const std::string& folder, const std::string& baseName,
                           const std::string& extension);

// Whether a new file can be made in the folder (made first when missing):
// tried with a file of our own, which is what the system's permissions,
// read-only media and immutable folders all answer to.
bool CanMakeFileIn(const std::string& folder);

// The user's documents folder, with the system's separators; empty when the
// system names none.
std::string UserDocumentsFolder();

// The log file "ZTV.txt" of the window: in the program's folder `appDir`
// (ending in a separator), or in `documentsDir` when only that takes a new
// file (LogFolder in AppDir.h).
std::string LogFilePath(const std::string& appDir, const std::string& documentsDir);

}  // namespace ztv
