#pragma once
// What to tell the user when the system refuses a serial device by its
// permissions. POSIX systems only: there a device belongs to a group (often
// "dialout" or "uucp"), and a user outside it may not open it.

#include <string>

namespace ztv {

// When this process may not read and write the device at `path` by its
// permissions: what to do about it (DeviceAccessAdvice), e.g. "пользователь
// должен входить в группу dialout, которой принадлежит устройство" where
// joining the group would help. Empty when the permissions let this process
// in (a device that is busy, or gone) or when the device cannot be looked at.
std::string DeviceAccessHint(const std::string& path);

}  // namespace ztv
