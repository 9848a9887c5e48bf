// The per-user archive on Windows: the local application data folder.

#include <windows.h>

#include <string>

#include "Archive.h"

namespace ztv {

std::string DefaultArchivePath() {
  wchar_t folder[32768];
  const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", folder, 32768);
  // Zero means the variable is unset or could not be read, and 32768 or more is the size the
  // buffer would have needed, so either case returns an empty path.
  if (n == 0 || n >= 32768) return {};
  // With no output buffer this call only counts the UTF-8 bytes, and passing n rather than -1
  // leaves the terminating null out of the string.
  const int size = WideCharToMultiByte(CP_UTF8, 0, folder, static_cast<int>(n), nullptr, 0,
                                       nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, folder, static_cast<int>(n), utf8.data(), size, nullptr,
                      nullptr);
  return utf8 + "\\ZTV\\archive.sqlite";
}

}  // namespace ztv
