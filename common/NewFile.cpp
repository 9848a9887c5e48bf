/*
 * Builds names and paths for new files and reserves the first free numbered name. Each candidate
 * goes to the caller's function, which creates it, so an existing file is never chosen or
 * replaced.
 */
#include "NewFile.h"

#include "Errors.h"

namespace ztv {

std::string NumberedFileName(const std::string& baseName, int n, const std::string& extension) {
  // An n of 1 or less gives the bare name. For example, ("log", 3, ".txt") gives "log (3).txt".
  return baseName + (n <= 1 ? std::string() : " (" + std::to_string(n) + ")") + extension;
}

std::string PathInFolder(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  const char last = folder.back();
  return folder + (last == '/' || last == '\\' ? "" : "/") + name;
}

std::string FolderOfPath(const std::string& path) {
#ifdef _WIN32
  const std::size_t slash = path.find_last_of("/\\");
#else
  const std::size_t slash = path.find_last_of('/');
#endif
  if (slash == std::string::npos) return ".";
  // A slash at index 0 keeps the root "/" instead of giving an empty folder.
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string ReserveNewFile(const std::string& folder, const std::string& baseName,
                           const std::string& extension, const MakeNewFileFunction& makeNewFile) {
  // Candidates run from n = 1 to 9999, and the first one the maker creates is returned.
  for (int n = 1; n < 10000; ++n) {
    const std::string path = PathInFolder(folder, NumberedFileName(baseName, n, extension));
    if (makeNewFile(path)) return path;
  }
  throw Exception("не удалось подобрать новое имя файла в " + folder);
}

}  // namespace ztv
