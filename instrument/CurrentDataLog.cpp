/*
 * The one-second timer's work: each Tick refreshes the clock label and counts itself. When logging
 * is on and the count falls on the interval, it reads the current-data record over the front end's
 * link and appends a line for it to the log. ReadAndLog sorts the exchange into busy port, not
 * read, empty record, file not opened or logged, and sets a status text for each. A logged reading
 * also goes to the front end's RecordRead, and any exception ends the tick as Ended.
 */
#include "CurrentDataLog.h"

#include "FrameTransport.h"

namespace ztv {

int TemperatureCelsius(const DeviceRecord& record) {
  // Any fraction of the kelvins is dropped by the cast before 273 is taken off.
  return static_cast<int>(record.temperature) - 273;
}

std::string LogLine(const DateTime& now, const DeviceRecord& record,
                    const RegionalFormats& formats) {
  return DateTimeText(now, formats) + " " + FlowSpeedText(record.flowSpeed) + " " +
         std::to_string(TemperatureCelsius(record)) + " " + DoseRateToText(record.doseRate);
}

CurrentDataLogger::CurrentDataLogger(IFrontEnd& face, ILocalClock& clock,
                                     const IRegionalSettings& regional, ILogFile& log,
                                     std::function<void(const std::string&)> setClockLabel)
    : face_(face),
      clock_(clock),
      regional_(regional),
      log_(log),
      setClockLabel_(std::move(setClockLabel)) {}

TickResult CurrentDataLogger::Tick(const TickInputs& inputs) {
  if (setClockLabel_) setClockLabel_(DateTimeText(clock_.Now(), regional_.Current()));
  // The count goes on while logging is off. Starting from 1, with an interval of 5 the fourth call
  // brings it to 5 and reads, then every fifth call after that.
  ++counter_;
  if (!inputs.loggingOn) return {};
  // While the user is still typing the field may read below 1 for a moment.
  const long long n = inputs.interval < 1 ? 1 : inputs.interval;
  if (counter_ % n != 0) return {};
  return ReadAndLog();
}

TickResult CurrentDataLogger::ReadAndLog() {
  TickResult result;
  try {
    PortOpenScope port(face_.Link());
    const Bytes frame = ReadRecordRequest(face_.DeviceAddressText(), kCurrentDataRecord);
    const Bytes reply = face_.Link().SendCommand(frame);
    result.portFailure = face_.Link().PortFailure();
    // A busy port returns before decoding, so an empty reply there is never reported as the
    // instrument's silence.
    if (result.portFailure && result.portFailure->Busy()) {
      // Nothing was asked: said as a busy port, not as the instrument's silence.
      result.outcome = TickResult::Outcome::PortBusy;
      face_.Status().SetText(WithPortFailure(result.portFailure, kLogNotReadText));
      return result;
    }

    // Only a reply that is neither NotARecord nor EmptyRecord reaches the std::get below, so it
    // cannot throw there.
    const DecodedReply decoded = DecodeRecord(reply);
    if (std::holds_alternative<NotARecord>(decoded)) {
      result.outcome = TickResult::Outcome::NotRead;
      face_.Status().SetText(WithPortFailure(face_.Link(), kLogNotReadText));
      return result;
    }
    if (const auto* empty = std::get_if<EmptyRecord>(&decoded)) {
      result.outcome = TickResult::Outcome::Empty;
      result.emptyIndex = empty->index;
      face_.Status().SetText(kNoDataText + std::to_string(empty->index));
      return result;
    }
    const auto& record = std::get<DeviceRecord>(decoded);
    // The log is opened only after a record has been decoded, so a failed read never touches the
    // file.
    if (!log_.OpenForAppend()) {
      result.outcome = TickResult::Outcome::FileNotOpened;
      face_.Status().SetText(kLogNotWrittenText);
      return result;
    }
    std::string line;
    DateTime now;
    // A failure here closes the file first and then rethrows to the outer catch, which reports the
    // tick as Ended.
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
    // A Close that throws also lands in the outer catch, so the tick ends even though the line was
    // written.
    log_.Close();
    result.outcome = TickResult::Outcome::Logged;
    result.reading = LoggedReading{now, record, line};
    // The current data has no bank or position, so -1 and 0 are passed; the stamp is the
    // computer's time of the reading.
    face_.RecordRead({RecordSource::CurrentData, -1, 0, kCurrentDataRecord, record, now, {}});
    face_.Status().SetText(kLogUpdatedText + line);
  } catch (...) {
    result.outcome = TickResult::Outcome::Ended;
    result.end = EndedByCurrentError();
  }
  return result;
}

}  // namespace ztv
