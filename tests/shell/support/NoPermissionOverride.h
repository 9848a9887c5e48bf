#pragma once
// Makes a file's mode bits hold for the calling thread, the superuser
// included: drops the capabilities that override them (CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH) from the thread's effective set while it lives and
// raises them again when it goes. Tests run as root in CI, where a device
// with mode 000 would otherwise open all the same. Linux only; the open that
// is to fail must happen on the thread that made the object.

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace ztv::test {

class NoPermissionOverride {
 public:
  NoPermissionOverride() {
    dropped_ = SetOverride(false);
    active_ = ModeBitsHold();
  }
  ~NoPermissionOverride() {
    if (dropped_) SetOverride(true);
  }
  NoPermissionOverride(const NoPermissionOverride&) = delete;
  NoPermissionOverride& operator=(const NoPermissionOverride&) = delete;

  // Whether a file with mode 000 now refuses this thread.
  bool Active() const { return active_; }

 private:
  static bool SetOverride(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
      auto& effective = data[cap / 32].effective;
      const auto bit = 1u << (cap % 32);
      if (on) {
        effective |= bit & data[cap / 32].permitted;
      } else {
        effective &= ~bit;
      }
    }
    return syscall(SYS_capset, &header, data) == 0;
  }

  static bool ModeBitsHold() {
    char path[] = "/tmp/ztv-mode-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    close(fd);
    chmod(path, 0);
    const int again = open(path, O_RDWR);
    const bool refused = again < 0 && errno == EACCES;
    if (again >= 0) close(again);
    unlink(path);
    return refused;
  }

  bool dropped_ = false;
  bool active_ = false;
};

}  // namespace ztv::test
