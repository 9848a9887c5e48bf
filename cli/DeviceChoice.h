#pragma once
// Which port and which address a device command uses: the options, else what
// the window last kept, else the window's defaults (COM1, 255.255.255); both
// checked before anything is sent or made.

#include <optional>
#include <string>
#include <vector>

#include "Arguments.h"
#include "CommandEnvironment.h"
#include "FormStorage.h"
#include "PortChoice.h"

namespace ztv::cli {

// A serial port the system reports: its name ("ttyUSB0", "COM5") and its
// device ("/dev/ttyUSB0", "\\.\COM5").
struct SystemPort {
  std::string name;
  std::string device;
};

// The device that a port text opens, by the port box's rules (a device path,
// or COMn), or the device of a port the system reports under that name (any
// letter case). Nothing when the text names no port.
std::optional<std::string> PortDevice(const std::string& text,
                                      const std::vector<SystemPort>& systemPorts,
                                      PortNaming naming = kHostPortNaming);

// Port and address as the window last kept them, else the window's defaults.
struct WindowChoice {
  std::string port = kDefaultComPort;
  std::string address = kDefaultDeviceAddress;
  bool portSaved = false;  // the port is the window's, not the default
};

// Read as the window reads them, blanks trimmed; a value that is missing or
// cannot be read leaves the default. Without a key (null), the defaults.
WindowChoice SavedWindowChoice(ISettingsKey* key);

// Where the port's choice came from.
enum class PortSource { Option, WindowSetting, Default };

struct DeviceChoice {
  std::string device;   // the device path to open
  std::string address;  // xxx.yyy.zzz, well-formed
  std::string portText = kDefaultComPort;  // the port as given ("COM5", "ttyUSB0", a path)
  PortSource portSource = PortSource::Default;
};

// Which port a command used and where its choice came from, for a failure:
// "Порт /dev/ttyUSB0 задан параметром --port", "Порт COM5 (/dev/ttyS4) выбран
// в окне ZTV, из его сохранённых настроек", "Порт COM1 (/dev/ttyS0) — порт по
// умолчанию: в окне ZTV порт не выбран; другой задаёт --port".
std::string PortChoiceText(const DeviceChoice& device);

// An --address as the command line takes it: exactly three decimal numbers
// 0..255 of one to three digits, separated by dots, nothing else.
bool IsStrictAddress(const std::string& text);

// The address for the options: --address held to the exact form, else the
// window's saved one read as the window reads it, else 255.255.255; either
// must make a request. Nothing, with the error printed on the environment's
// Err, when it is malformed.
std::optional<std::string> ChooseAddress(const Options& options, const WindowChoice& saved,
                                         ICommandEnvironment& env);

// The port and address for the options. Nothing, with the error printed on
// the environment's Err, when the port names no port or the address is
// malformed: nothing has been sent or made then.
std::optional<DeviceChoice> ChooseDevice(const Options& options, ICommandEnvironment& env);

}  // namespace ztv::cli
