/*
 * Appends ok, time, flow speed, temperature, dose rate and the log line to the caller's members.
 * Flow speed and dose rate pass through their text forms into JsonNumber, and temperature through
 * to_string.
 */
#include "ReadingJson.h"

#include "CurrentDataLog.h"
#include "TextOutput.h"

namespace ztv::cli {

std::string ReadingJson(const LoggedReading& reading, JsonObject json) {
  return json.Bool("ok", true)
      .Text("time", IsoDateTime(reading.takenAt))
      .Raw("flowSpeed", JsonNumber(FlowSpeedText(reading.record.flowSpeed)))
      .Raw("temperatureC", std::to_string(TemperatureCelsius(reading.record)))
      .Raw("doseRate", JsonNumber(DoseRateToText(reading.record.doseRate)))
      .Text("line", reading.line)
      .Str();
}

}  // namespace ztv::cli
