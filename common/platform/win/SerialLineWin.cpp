#include "SerialLineWin.h"

namespace ztv::win {

DCB WithoutDsrWatching(DCB settings) {
  settings.fOutxDsrFlow = FALSE;
  settings.fDsrSensitivity = FALSE;
  return settings;
}

bool TurnOffDsrWatching(HANDLE port) {
  DCB settings{};
  settings.DCBlength = sizeof(settings);
  if (!GetCommState(port, &settings)) return false;
  if (!settings.fOutxDsrFlow && !settings.fDsrSensitivity) return true;
  DCB changed = WithoutDsrWatching(settings);
  return SetCommState(port, &changed) != FALSE;
}

}  // namespace ztv::win
