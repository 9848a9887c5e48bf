#include "CurrentDataLog.h"

#include "FrameTransport.h"

namespace ztv {

std::string LogLine(const DateTime& now, const DeviceRecord& record,
                    const RegionalFormats& formats) {
  return DateTimeText(now, formats) + " " + FlowSpeedText(record.flowSpeed) + " " +
         std::to_string(static_cast<int>(record.temperature) - 273) + " " +
         DoseRateToText(record.doseRate);
}

CurrentDataLogger::CurrentDataLogger(IFrontEnd& face, ILocalClock& clock,
                                     const IRegionalSettings& regional, ILogFile& log,
                                     std::function<void(const std::string&)> setClockLabel)
    : face_(face),
      clock_(clock),
      regional_(regional),
      log_(log),
      setClockLabel_(std::move(setClockLabel)) {}

void CurrentDataLogger::Tick(const TickInputs& inputs) {
  if (setClockLabel_) setClockLabel_(DateTimeText(clock_.Now(), regional_.Current()));
  ++counter_;
  if (!inputs.loggingOn) return;
  // While the user is still typing the field may read below 1 for a moment.
  const long long n = inputs.interval < 1 ? 1 : inputs.interval;
  if (counter_ % n != 0) return;
  ReadAndLog();
}

void CurrentDataLogger::ReadAndLog() {
  PortOpenScope port(face_.Link());
  const Bytes frame = ReadRecordRequest(face_.DeviceAddressText(), kCurrentDataRecord);
  const Bytes reply = face_.Link().SendCommand(frame);

  const DecodedReply decoded = DecodeRecord(reply);
  if (std::holds_alternative<NotARecord>(decoded)) {
    face_.Status().SetText(WithPortFailure(face_.Link(), kLogNotReadText));
    return;
  }
  if (const auto* empty = std::get_if<EmptyRecord>(&decoded)) {
    face_.Status().SetText(kNoDataText + std::to_string(empty->index));
    return;
  }
  const auto& record = std::get<DeviceRecord>(decoded);
  if (!log_.OpenForAppend()) {
    face_.Status().SetText(kLogNotWrittenText);
    return;
  }
  std::string line;
  DateTime now;
  try {
    now = clock_.Now();
    line = LogLine(now, record, regional_.Current());
    log_.WriteLine(line + "\r\n");
  } catch (...) {
    try {
      log_.Close();
    } catch (...) {
      // The first error is the one the user needs to see.
    }
    throw;
  }
  log_.Close();
  if (onLogged_) onLogged_(LoggedReading{now, record, line});
  face_.Status().SetText(kLogUpdatedText + line);
}

}  // namespace ztv
