#include "DeviceAccess.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace ztv {

std::string DeviceAccessHint(const std::string& path) {
  // Judged with the effective user, groups and capabilities, as open() is.
  if (faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0 || errno != EACCES) {
    return {};
  }
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {};
  std::string group = std::to_string(info.st_gid);
  for (std::size_t size = 16384; size <= (std::size_t{1} << 20); size *= 4) {
    std::vector<char> buffer(size);
    struct group entry {};
    struct group* found = nullptr;
    const int error = getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE) continue;
    if (error == 0 && found != nullptr && found->gr_name != nullptr) group = found->gr_name;
    break;
  }
  return "пользователь должен входить в группу " + group + ", которой принадлежит устройство";
}

}  // namespace ztv
