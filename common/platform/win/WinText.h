#pragma once
// Text conversions and system error texts for the Windows platform files.

#include <windows.h>

#include <string>

namespace ztv::win {

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& wide);
std::string WideToUtf8(const wchar_t* wide, std::size_t length);

// The system's text for an error code (a Win32 error or an HRESULT), in
// UTF-8, without its line end; "Ошибка 0x…" when the system has none.
std::string SystemErrorText(DWORD code);

}  // namespace ztv::win
