#pragma once
// What the Qt serial port leaves of a COM port's settings as another program
// set them: whether the line watches DSR. The link never watches CTS or DSR.

#include <windows.h>

#include <string>

namespace ztv::win {

// The device control block without any watching of DSR: no DSR output flow
// control and no DSR sensitivity. Everything else stays as it is.
DCB WithoutDsrWatching(DCB settings);

// Applies that to an open COM port; false when the port refuses it.
bool TurnOffDsrWatching(HANDLE port);

// Whether the COM port at `path` (UTF-8, "\\.\COM5") is open in another
// program: Windows gives a COM port to one handle at a time and refuses a
// second one with ERROR_ACCESS_DENIED (or ERROR_SHARING_VIOLATION).
bool ComPortHeldElsewhere(const std::string& path);

}  // namespace ztv::win
