#pragma once
// Which device a port box choice opens.
//
// A choice whose text is a device path (a USB adapter, a pseudo-terminal,
// "\\.\COM12") opens that path. A text "COMn" (n from 1 to 256, any case)
// opens COMn: "\\.\COMn" on Windows, the traditional /dev/ttyS(n-1)
// elsewhere. Otherwise entries 0 to 7 are COM1 to COM8, and any other choice,
// notably no selected entry, leaves the port name as it was.

#include <optional>
#include <string>

namespace ztv {

enum class PortNaming { Windows, Posix };

#ifdef _WIN32
inline constexpr PortNaming kHostPortNaming = PortNaming::Windows;
#else
inline constexpr PortNaming kHostPortNaming = PortNaming::Posix;
#endif

// The device name of COMn (n from 1).
std::string ComDeviceName(int number, PortNaming naming = kHostPortNaming);

// The port name in force before any choice has been made: COM2.
std::string InitialPortName(PortNaming naming = kHostPortNaming);

// True for a text that names a device directly.
bool IsDevicePath(const std::string& text, PortNaming naming = kHostPortNaming);

// n for a text "COMn" with n from 1 to 256 (blanks around and any letter case
// allowed), 0 for any other text.
int ComPortNumber(const std::string& text);

// The port name for the port box's selected entry index (-1 for none) and its
// text, or nothing when the name is to stay unchanged.
std::optional<std::string> ChosenPortName(int itemIndex, const std::string& text,
                                          PortNaming naming = kHostPortNaming);

}  // namespace ztv
