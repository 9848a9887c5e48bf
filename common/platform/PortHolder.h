#pragma once
// Whether a serial device that would not open is held by another program: a
// port that comes free once the other program is done, unlike one the system
// refuses for good (no such device, no permission).

#include <string>

namespace ztv {

// `path`: the device as the port names it ("/dev/ttyUSB0", "\\.\COM5");
// `refusedAccess`: the failed open was reported as a refusal of access, the
// only way a port held elsewhere shows. Looks, changes nothing that another
// program holds.
bool HeldByAnotherProgram(const std::string& path, bool refusedAccess);

// Whether the device's own permissions let this process read and write it:
// then a refusal of access can only have come from another program's hold.
bool PermissionsLetUsIn(const std::string& path);

}  // namespace ztv
