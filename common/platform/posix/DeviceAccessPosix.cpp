#include "DeviceAccess.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "DeviceAccessAdvice.h"

namespace ztv {

namespace {

// Calls `lookup(buffer, size)` with a buffer that grows while it answers
// ERANGE; true when the entry was found.
template <typename Lookup>
bool LookUp(Lookup lookup) {
  for (std::size_t size = 16384; size <= (std::size_t{1} << 22); size *= 4) {
    std::vector<char> buffer(size);
    const int error = lookup(buffer.data(), buffer.size());
    if (error != ERANGE) return error == 0;
  }
  return false;
}

}  // namespace

std::string DeviceAccessHint(const std::string& path) {
  // Judged with the effective user, groups and capabilities, as open() is.
  if (faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0 || errno != EACCES) {
    return {};
  }
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {};

  DeviceAccessFacts facts;
  facts.mode = static_cast<unsigned>(info.st_mode) & 0777u;
  facts.owner = std::to_string(info.st_uid);
  facts.group = std::to_string(info.st_gid);

  // The user this process runs as, and the device's owner.
  std::string userName;
  gid_t userGroup = static_cast<gid_t>(-1);
  LookUp([&](char* buffer, std::size_t size) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int error = getpwuid_r(geteuid(), &entry, buffer, size, &found);
    if (error == 0 && found) {
      userName = found->pw_name ? found->pw_name : "";
      userGroup = found->pw_gid;
    }
    return error;
  });
  LookUp([&](char* buffer, std::size_t size) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int error = getpwuid_r(info.st_uid, &entry, buffer, size, &found);
    if (error == 0 && found && found->pw_name) facts.owner = found->pw_name;
    return error;
  });
  // The device's group, and whether the group database lists the user in it.
  facts.userListedInGroup = userGroup == info.st_gid;
  LookUp([&](char* buffer, std::size_t size) {
    struct group entry {};
    struct group* found = nullptr;
    const int error = getgrgid_r(info.st_gid, &entry, buffer, size, &found);
    if (error == 0 && found) {
      if (found->gr_name) facts.group = found->gr_name;
      for (char** member = found->gr_mem; member && *member; ++member) {
        if (!userName.empty() && userName == *member) facts.userListedInGroup = true;
      }
    }
    return error;
  });

  // The groups this process has now.
  facts.processInGroup = getegid() == info.st_gid;
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = getgroups(count, groups.data());
    if (got > 0 &&
        std::find(groups.begin(), groups.begin() + got, info.st_gid) != groups.begin() + got) {
      facts.processInGroup = true;
    }
  }
  return DeviceAccessAdvice(facts);
}

}  // namespace ztv
