#include "PortHolder.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace ztv {

namespace {

// Where programs keep the lock files of serial devices ("LCK..ttyUSB0"),
// the Qt serial port among them.
constexpr const char* kLockFolders[] = {
    "/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
    "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock",
};

// The process a lock file names on its first line (as a decimal number,
// possibly padded with blanks), or 0 when there is no such file or number.
pid_t LockOwner(const std::string& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  char text[64] = {};
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  return end != text && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

bool Running(pid_t pid) {
  return kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

bool PermissionsLetUsIn(const std::string& path) {
  return faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

bool HeldByAnotherProgram(const std::string& path, bool refusedAccess) {
  if (!refusedAccess) return false;
  // The device's own permissions keep us out: no other program's doing.
  if (!PermissionsLetUsIn(path)) return false;

  // A lock file of a running process other than this one. The name is the
  // device's path without "/dev/", every "/" made "_", as the serial port
  // names it.
  std::string name = path.rfind("/dev/", 0) == 0 ? path.substr(5) : path;
  std::replace(name.begin(), name.end(), '/', '_');
  for (const char* folder : kLockFolders) {
    const pid_t owner = LockOwner(std::string(folder) + "/LCK.." + name);
    if (owner > 0 && owner != getpid() && Running(owner)) return true;
  }

  // A program that keeps the device to itself (TIOCEXCL) without a lock
  // file: a second opening is refused as busy.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return false;
  }
  return errno == EBUSY;
}

}  // namespace ztv
