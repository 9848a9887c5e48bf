#include "PortChoice.h"

namespace ztv {

namespace {
std::string Trimmed(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return text.substr(b, e - b);
}
}  // namespace

std::string ComDeviceName(int number, PortNaming naming) {
  if (naming == PortNaming::Windows) return "\\\\.\\COM" + std::to_string(number);
  return "/dev/ttyS" + std::to_string(number - 1);
}

std::string InitialPortName(PortNaming naming) {
  return ComDeviceName(2, naming);
}

bool IsDevicePath(const std::string& text, PortNaming naming) {
  const std::string t = Trimmed(text);
  if (naming == PortNaming::Windows) return t.rfind("\\\\.\\", 0) == 0;
  return t.rfind("/", 0) == 0;
}

std::optional<std::string> ChosenPortName(int itemIndex, const std::string& text,
                                          PortNaming naming) {
  if (IsDevicePath(text, naming)) return Trimmed(text);
  if (itemIndex >= 0 && itemIndex <= 7) return ComDeviceName(itemIndex + 1, naming);
  return std::nullopt;
}

}  // namespace ztv
