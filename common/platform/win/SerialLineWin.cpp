/*
 * Turns off a COM port's DSR watching and tells whether a port refusal comes from another program
 * holding it. TurnOffDsrWatching reads the port's device control block, clears the two DSR flags
 * through WithoutDsrWatching and writes the block back; ComPortHeldElsewhere probes the port with
 * an exclusive open.
 */
#include "SerialLineWin.h"

#include "WinText.h"

namespace ztv::win {

DCB WithoutDsrWatching(DCB settings) {
  settings.fOutxDsrFlow = FALSE;
  settings.fDsrSensitivity = FALSE;
  return settings;
}

bool TurnOffDsrWatching(HANDLE port) {
  DCB settings{};
  // GetCommState needs the block's length set before it fills the block in.
  settings.DCBlength = sizeof(settings);
  if (!GetCommState(port, &settings)) return false;
  // Nothing to change, so the block is not written back.
  if (!settings.fOutxDsrFlow && !settings.fDsrSensitivity) return true;
  DCB changed = WithoutDsrWatching(settings);
  return SetCommState(port, &changed) != FALSE;
}

bool ComPortHeldElsewhere(const std::string& path) {
  const std::wstring name = Utf8ToWide(path);
  const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    // Free now: whatever refused the port before, it was not another program.
    CloseHandle(handle);
    return false;
  }
  const DWORD error = GetLastError();
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

}  // namespace ztv::win
