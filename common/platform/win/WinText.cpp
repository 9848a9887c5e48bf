/*
 * Converts between UTF-8 and UTF-16 with the usual two calls to the Windows conversion functions.
 * The first call gets the length and the second fills a buffer of that length. SystemErrorText
 * gives a system error's text in UTF-8.
 */
#include "WinText.h"

#include <cstdio>

namespace ztv::win {

std::wstring Utf8ToWide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
  return wide;
}

std::string WideToUtf8(const wchar_t* wide, std::size_t length) {
  if (!wide || length == 0) return {};
  const int size = static_cast<int>(length);
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide, size, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

std::string WideToUtf8(const std::wstring& wide) {
  return WideToUtf8(wide.data(), wide.size());
}

std::string SystemErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  // Language 0 lets the system choose the language. With ALLOCATE_BUFFER the system allocates the
  // text, and LocalFree releases it below.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n > 0 && buffer ? std::wstring(buffer, n) : std::wstring();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.pop_back();
  }
  // The system has no text for the code, so the code is shown in eight hex digits: 0x1234 gives
  // 0x00001234.
  if (text.empty()) {
    char number[32];
    std::snprintf(number, sizeof number, "Ошибка 0x%08lX", static_cast<unsigned long>(code));
    return number;
  }
  return WideToUtf8(text);
}

}  // namespace ztv::win
