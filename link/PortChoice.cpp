#include "PortChoice.h"

#include "PlainText.h"

namespace ztv {

std::string ComDeviceName(int number, PortNaming naming) {
  if (naming == PortNaming::Windows) return "\\\\.\\COM" + std::to_string(number);
  return "/dev/ttyS" + std::to_string(number - 1);
}

std::string InitialPortName(PortNaming naming) {
  return ComDeviceName(2, naming);
}

bool IsDevicePath(const std::string& text, PortNaming naming) {
  const std::string t = TrimBlanks(text);
  if (naming == PortNaming::Windows) return t.rfind("\\\\.\\", 0) == 0;
  return t.rfind("/", 0) == 0;
}

int ComPortNumber(const std::string& text) {
  const std::string t = TrimBlanks(text);
  if (t.size() < 4 || t.size() > 6) return 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if ((t[i] | 0x20) != "com"[i]) return 0;
  }
  const int number = ParseDecimalInt(std::string_view(t).substr(3), Sign::NotAllowed).value_or(0);
  return number >= 1 && number <= 256 ? number : 0;
}

std::optional<std::string> ChosenPortName(int itemIndex, const std::string& text,
                                          PortNaming naming) {
  if (IsDevicePath(text, naming)) return TrimBlanks(text);
  // The name decides, not the entry's place: a box that lists COM1 to COM4
  // and then the system's ports never opens COM5 for a "COM7" entry.
  if (const int number = ComPortNumber(text)) return ComDeviceName(number, naming);
  if (itemIndex >= 0 && itemIndex <= 7) return ComDeviceName(itemIndex + 1, naming);
  return std::nullopt;
}

}  // namespace ztv
