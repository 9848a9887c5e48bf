#pragma once
// What the Qt serial port leaves of a COM port's settings as another program
// set them: whether the line watches DSR. The link never watches CTS or DSR.

#include <windows.h>

namespace ztv::win {

// The device control block without any watching of DSR: no DSR output flow
// control and no DSR sensitivity. Everything else stays as it is.
DCB WithoutDsrWatching(DCB settings);

// Applies that to an open COM port; false when the port refuses it.
bool TurnOffDsrWatching(HANDLE port);

}  // namespace ztv::win
