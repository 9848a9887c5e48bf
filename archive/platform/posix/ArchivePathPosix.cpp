// The per-user archive on Linux and other free systems: the XDG data folder.

#include <cstdlib>

#include "Archive.h"

namespace ztv {

std::string DefaultArchivePath() {
  // An XDG variable that is not an absolute path is to be ignored.
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string folder;
  if (data && data[0] == '/') {
    folder = data;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    folder = std::string(home) + "/.local/share";
  }
  return folder + "/ztv/archive.sqlite";
}

}  // namespace ztv
