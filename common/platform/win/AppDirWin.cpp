// AppDir of the running process on Windows.
#include <windows.h>

#include <vector>

#include "AppDir.h"
#include "WinText.h"

namespace ztv {

std::string ProcessAppDir() {
  // The module file name, in a buffer grown until the whole name fits.
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return AppDirFromExecutablePath({});
    if (n < name.size()) {
      name.resize(n + 1);
      break;
    }
    name.resize(name.size() * 2);
  }
  // Made absolute (a module name is absolute as a rule; this also tidies it).
  const DWORD full = GetFullPathNameW(name.data(), 0, nullptr, nullptr);
  std::vector<wchar_t> absolute(full > 0 ? full : 1);
  const DWORD got = full > 0 ? GetFullPathNameW(name.data(), full, absolute.data(), nullptr) : 0;
  const std::wstring path =
      got > 0 && got < full ? std::wstring(absolute.data(), got) : std::wstring(name.data());
  return AppDirFromExecutablePath(win::WideToUtf8(path));
}

}  // namespace ztv
