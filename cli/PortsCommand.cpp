// ztv-cli ports: the serial ports the system reports.
#include <algorithm>
#include <cstdio>

#include "Commands.h"
#include "JsonWriter.h"
#include "TextOutput.h"

namespace ztv::cli {

namespace {

// Four lowercase hex digits with leading zeros: 0x403 gives "0403". The 8-byte buffer holds them
// and the terminating NUL.
std::string Hex4(std::uint16_t id) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(id));
  return text;
}

// An id the system did not report becomes JSON null rather than a string.
std::string JsonHex4(const std::optional<std::uint16_t>& id) {
  return id ? JsonString(Hex4(*id)) : "null";
}

}  // namespace

int Ports(const Options& options, ICommandEnvironment& env) {
  std::vector<SerialPortInfo> ports = env.SerialPorts();
  // Sorted by device name so the listing does not follow the system's enumeration order.
  // stable_sort keeps equal names in their reported order.
  std::stable_sort(
      ports.begin(), ports.end(),
      [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.device < b.device; });
  if (options.json) {
    std::vector<std::string> items;
    for (const SerialPortInfo& port : ports) {
      items.push_back(JsonObject()
                          .Text("device", port.device)
                          .Text("name", port.name)
                          .TextOrNull("description", port.description)
                          .TextOrNull("manufacturer", port.manufacturer)
                          .Raw("vendorId", JsonHex4(port.vendorId))
                          .Raw("productId", JsonHex4(port.productId))
                          .TextOrNull("serialNumber", port.serialNumber)
                          .Str());
    }
    // With no ports this still prints an object, with an empty "ports" array.
    PrintLine(env.Out(),
              JsonObject().Text("command", "ports").Raw("ports", JsonArray(items)).Str());
    return kExitOk;
  }
  for (const SerialPortInfo& port : ports) {
    std::string line = port.device;
    if (!port.description.empty()) line += "  " + port.description;
    // The USB pair is printed only when both ids are known.
    if (port.vendorId && port.productId) {
      line += "  USB " + Hex4(*port.vendorId) + ":" + Hex4(*port.productId);
    }
    if (!port.serialNumber.empty()) line += "  серийный номер " + port.serialNumber;
    PrintLine(env.Out(), line);
  }
  // An empty list prints nothing on Out, and the note goes to Err unless --quiet. The exit status
  // is 0 either way.
  if (ports.empty() && !options.quiet) {
    PrintLine(env.Err(), "Система не сообщает ни об одном последовательном порте");
  }
  return kExitOk;
}

}  // namespace ztv::cli
