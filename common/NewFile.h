#pragma once
// New files that never replace anything: "name.ext", else "name (2).ext",
// "name (3).ext" and so on, each tried by making it as a new, empty file, so
// the name is ours before anything is written. The window's workbooks and
// ztv-cli's bank files alike. Plain C++; the file itself is made by the
// caller's function (MakeNewFile in FileSystem.h on the real disk).

#include <functional>
#include <string>

namespace ztv {

// Makes `path` as a new, empty file: true when it did, false when a file of
// that name is there already; throws Exception naming the file and the
// system's reason for anything else.
using MakeNewFileFunction = std::function<bool(const std::string& path)>;

// "name.ext" for n = 1, "name (n).ext" from 2 on.
std::string NumberedFileName(const std::string& baseName, int n, const std::string& extension);

// The path of `name` in `folder`: the name alone for "" and ".", else the
// folder, a "/" unless it ends in a separator already, and the name.
std::string PathInFolder(const std::string& folder, const std::string& name);

// The folder a file's path lies in: "." for a bare name, "/" for a file at
// the root. "/" separates folders everywhere, "\\" too on Windows.
std::string FolderOfPath(const std::string& path);

// The first of `folder`/`baseName``extension`, `baseName` (2)`extension`, ...
// that `makeNewFile` could make, now an empty file. Throws what
// `makeNewFile` throws, or Exception when no number up to 9999 is free.
std::string ReserveNewFile(const std::string& folder, const std::string& baseName,
                           const std::string& extension, const MakeNewFileFunction& makeNewFile);

}  // namespace ztv
