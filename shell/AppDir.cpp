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

}  // namespace ztv
