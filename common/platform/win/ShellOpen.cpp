/*
 * Opens a file through the shell's "open" verb and turns a failure into the system's own text.
 * ShellOpen converts the UTF-8 path and calls ShellExecuteW, and ShellError maps the small result
 * codes to Win32 errors for SystemErrorText.
 */
#include "ShellOpen.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "WinText.h"

namespace ztv::win {

namespace {

// ShellExecute's own codes (32 and below) as the system errors they stand for.
DWORD ShellError(INT_PTR code) {
  switch (code) {
    // Zero is ShellExecute's out-of-memory result. ERROR_BAD_FORMAT is one of its codes that is
    // already a Win32 error, so it passes through unchanged.
    case 0:
    case SE_ERR_OOM:
      return ERROR_OUTOFMEMORY;
    case SE_ERR_FNF:
      return ERROR_FILE_NOT_FOUND;
    case SE_ERR_PNF:
      return ERROR_PATH_NOT_FOUND;
    case SE_ERR_ACCESSDENIED:
      return ERROR_ACCESS_DENIED;
    case ERROR_BAD_FORMAT:
      return ERROR_BAD_FORMAT;
    case SE_ERR_SHARE:
      return ERROR_SHARING_VIOLATION;
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC:
      return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
      return ERROR_DDE_FAIL;
    case SE_ERR_DLLNOTFOUND:
      return ERROR_DLL_NOT_FOUND;
    default:
      return ERROR_GEN_FAILURE;
  }
}

}  // namespace

std::string ShellOpen(const std::string& path) {
  std::wstring wide = Utf8ToWide(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  const auto code = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // A result above 32 means success; 32 or below is an error code.
  if (code > 32) return {};
  return SystemErrorText(ShellError(code));
}

}  // namespace ztv::win
