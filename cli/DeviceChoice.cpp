/*
 * Chooses the port and address for a device command. ChooseDevice reads the window's saved
 * settings only when an option is missing, and maps the port text to a device through the system's
 * ports. It then hands the address to ChooseAddress, which checks an --address against the strict
 * form and tests any address by building a request frame. Each failure prints on Err and returns
 * nothing before a port is opened. PortChoiceText and SourceText say where the port came from.
 */
#include "DeviceChoice.h"

#include <algorithm>
#include <cctype>

#include "Commands.h"
#include "Errors.h"
#include "FrameTransport.h"

namespace ztv::cli {

// A system port whose name matches the text in any letter case replaces it with its device; a port
// with an empty device is skipped. For example, "com5" beside {"COM5", "\\.\COM5"} passes
// "\\.\COM5" on. With no match, the text itself goes to ChosenPortName.
std::optional<std::string> PortDevice(const std::string& text,
                                      const std::vector<SystemPort>& systemPorts,
                                      PortNaming naming) {
  std::string chosen = text;
  for (const SystemPort& port : systemPorts) {
    const bool same = port.name.size() == text.size() &&
                      std::equal(port.name.begin(), port.name.end(), text.begin(),
                                 [](unsigned char a, unsigned char b) {
                                   return std::tolower(a) == std::tolower(b);
                                 });
    if (same && !port.device.empty()) chosen = port.device;
  }
  return ChosenPortName(-1, chosen, naming);
}

WindowChoice SavedWindowChoice(ISettingsKey* key) {
  WindowChoice choice;
  if (!key) return choice;
  // Any exception from reading leaves the default in place. The return value tells whether a value
  // was read, and only the port uses it, to set portSaved.
  const auto read = [&](const char* name, std::string& into) {
    try {
      if (const auto value = key->Read(name)) {
        into = TrimBlanks(*value);
        return true;
      }
    } catch (...) {
      // A value the window could not read is not used.
    }
    return false;
  };
  read(kDeviceAddressSetting, choice.address);
  choice.portSaved = read(kComPortSetting, choice.port);
  return choice;
}

bool IsStrictAddress(const std::string& text) {
  int parts = 0;
  std::size_t at = 0;
  // Each pass reads one number and then expects a dot. "10.0.255" passes, and so does "001.2.3".
  // "1.2" fails because it ends with two parts. "1.2.3." fails on a dot after the third part.
  // "256.1.1" and "0001.1.1" fail on value and digit count.
  while (true) {
    std::size_t digits = 0;
    int value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      if (++digits > 3) return false;
      value = value * 10 + (text[at] - '0');
      ++at;
    }
    if (digits == 0 || value > 255) return false;
    ++parts;
    if (at == text.size()) return parts == 3;
    if (text[at] != '.' || parts == 3) return false;
    ++at;
  }
}

namespace {

// "--port", "window" or "default" as the messages say it.
std::string SourceText(PortSource source) {
  switch (source) {
    case PortSource::Option:
      return "задан параметром --port";
    case PortSource::WindowSetting:
      return "выбран в окне ZTV, из его сохранённых настроек";
    case PortSource::Default:
      break;
  }
  return std::string("— порт по умолчанию: в окне ZTV порт не выбран; другой задаёт --port");
}

}  // namespace

std::string PortChoiceText(const DeviceChoice& device) {
  std::string text = "Порт ";
  text += device.portText;
  // The device appears in parentheses only when it differs from the text, as with COM5 opened as
  // /dev/ttyS4.
  if (device.device != device.portText) {
    text += " (";
    text += device.device;
    text += ")";
  }
  text += " ";
  text += SourceText(device.portSource);
  return text;
}

std::optional<DeviceChoice> ChooseDevice(const Options& options, ICommandEnvironment& env) {
  WindowChoice saved;
  // When both options are given, the settings are never read and saved keeps the defaults.
  if (!options.port || !options.address) {
    const std::unique_ptr<ISettingsKey> key = env.WindowSettings();
    saved = SavedWindowChoice(key.get());
  }
  const std::string portText = options.port.value_or(saved.port);
  const PortSource source = options.port      ? PortSource::Option
                            : saved.portSaved ? PortSource::WindowSetting
                                              : PortSource::Default;
  std::vector<SystemPort> systemPorts;
  for (const SerialPortInfo& port : env.SerialPorts()) {
    systemPorts.push_back({port.name, port.device});
  }
  const auto device = PortDevice(portText, systemPorts);
  if (!device) {
    // A port given by --port needs no source in the message.
    UsageError(env, "порт «" + portText + "» не найден" +
                        (options.port ? "" : " (" + SourceText(source) + ")") +
                        "; порты системы: ztv-cli ports");
    return std::nullopt;
  }
  const std::optional<std::string> address = ChooseAddress(options, saved, env);
  if (!address) return std::nullopt;
  return DeviceChoice{*device, *address, portText, source};
}

std::optional<std::string> ChooseAddress(const Options& options, const WindowChoice& saved,
                                         ICommandEnvironment& env) {
  const std::string address = options.address.value_or(saved.address);
  const auto malformed = [&](const std::string& message) {
    PrintLine(env.Err(), message + " (" + (options.address ? "" : "из настроек окна: ") + "«" +
                             address + "»)");
  };
  // The option is held to the exact form; the saved value is read as the
  // window reads it.
  if (options.address && !IsStrictAddress(address)) {
    malformed(text::kBadDeviceAddress);
    return std::nullopt;
  }
  // The rule every request applies; a malformed address stops us before the
  // port is opened or a file is made.
  try {
    // A frame with an empty payload applies each request's address rule. Only EFormatError is
    // caught here.
    BuildFrame(address, kOwnAddress, kReadRecordCommand, kRequestFlag, {});
  } catch (const EFormatError& error) {
    malformed(error.Message());
    return std::nullopt;
  }
  return address;
}

}  // namespace ztv::cli
