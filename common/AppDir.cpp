#include "AppDir.h"

namespace ztv {

std::string AppDirFromExecutablePath(const std::string& executablePath) {
  // The directory part ends at the last backslash, or at the colon of a bare
  // drive ("C:ZTV.exe"). Both are ASCII, so UTF-8 bytes can be searched.
  const std::size_t cut = executablePath.find_last_of("\\:");
  std::string dir = cut == std::string::npos ? std::string() : executablePath.substr(0, cut + 1);
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  // Ending in a backslash, the result is shorter than two characters only when
  // it is that backslash alone.
  if (dir.size() < 2) dir = ".\\";
  return dir;
}

std::string ProgramFolderFromExecutablePath(const std::string& executablePath) {
  if (executablePath.find_first_of("\\:") != std::string::npos) {
    return AppDirFromExecutablePath(executablePath);
  }
  const std::size_t cut = executablePath.find_last_of('/');
  if (cut == std::string::npos) return "./";
  return executablePath.substr(0, cut + 1);
}

std::string LogFolder(const std::string& appDir, const std::string& documentsDir,
                      const std::function<bool(const std::string& folder)>& canWrite) {
  if (canWrite(appDir) || documentsDir.empty() || !canWrite(documentsDir)) return appDir;
  const char separator = !appDir.empty() && appDir.back() == '\\' ? '\\' : '/';
  const char last = documentsDir.back();
  return last == '/' || last == '\\' ? documentsDir : documentsDir + separator;
}

}  // namespace ztv
