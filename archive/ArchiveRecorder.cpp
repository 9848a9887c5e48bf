/*
 * Turns the records an operation reports into archived readings and stores each one at once
 * through an archive that is opened only when first needed. ToArchivedReading filters and converts
 * one RecordEvent. ArchiveRecorder::Record calls it, opens the archive through the Opener on the
 * first record that converts, stores the reading, and adds up the counts. It also keeps the first
 * failure and the name a damaged archive was moved to until the front end takes them. While
 * opening fails, archive_ stays null, so each later record tries to open again.
 */
#include "ArchiveRecorder.h"

#include "ChartDescription.h"
#include "FrameTransport.h"

namespace ztv {

std::optional<ArchivedReading> ToArchivedReading(const RecordEvent& event,
                                                 const std::string& deviceAddressText,
                                                 std::int64_t readAtUtcMs) {
  // The bank list reads each bank's first record only to name the bank: an
  // export of that bank archives it. A record without a valid date has no
  // place in time.
  if (event.source == RecordSource::BankList || !event.dateError.empty()) return std::nullopt;
  ArchivedReading reading;
  try {
    // Only the first kAddressTextWidth characters are parsed. If the parse throws, the record is
    // dropped silently rather than reported as a failure.
    reading.address = ParseDeviceAddress(
        std::string_view(deviceAddressText).substr(0, kAddressTextWidth));
  } catch (...) {
    return std::nullopt;
  }
  const DeviceRecord& record = event.record;
  if (event.source == RecordSource::BankExport) {
    reading.source = ArchiveSource::BankExport;
    reading.bank = event.bank;
    reading.position = event.position;
  } else {
    reading.source = ArchiveSource::Log;
  }
  reading.stamp = event.stamp;
  reading.recordIndex = record.index;
  reading.raw = std::array<std::uint16_t, 3>{record.flowSpeed, record.temperature, record.doseRate};
  // The values as the chart and the workbook give them.
  const auto& measurements = ChartedMeasurements();
  // The charted measurements are taken by position, so their order must stay the same as that of
  // the raw words: flow speed, temperature, dose rate.
  reading.flowSpeed = measurements[0].Value(record);
  reading.temperature = measurements[1].Value(record);
  reading.doseRate = measurements[2].Value(record);
  reading.readAtUtcMs = readAtUtcMs;
  return reading;
}

ArchiveRecorder::ArchiveRecorder(Opener open, UtcClockMs utcNow)
    : open_(std::move(open)), utcNow_(std::move(utcNow)) {}

void ArchiveRecorder::Record(const RecordEvent& event, const std::string& deviceAddressText) {
  try {
    // utcNow_ is called for every event, even for one that ToArchivedReading then turns away.
    auto reading = ToArchivedReading(event, deviceAddressText, utcNow_());
    if (!reading) return;
    ArchiveStatus status;
    if (!archive_) {
      ArchiveOpenResult opened = open_();
      status = opened.status;
      if (!opened.damagedMovedTo.empty()) damagedMovedTo_ = opened.damagedMovedTo;
      // An Ok result with no archive is treated as a failure, so archive_ is never left null after
      // an Ok open, and the next record tries to open again.
      if (status.Ok() && !opened.archive) status = {ArchiveStatus::Kind::Failed, "no archive"};
      if (status.Ok()) archive_ = std::move(opened.archive);
    }
    if (archive_) {
      const ArchiveStoreResult stored = archive_->Store({*reading});
      status = stored.status;
      if (!stored.damagedMovedTo.empty()) damagedMovedTo_ = stored.damagedMovedTo;
      added_ += stored.added;
      duplicates_ += stored.duplicates;
    }
    // Only the first failure is kept until TakeFailure; later ones, such as a Busy repeated on
    // every record, are dropped while storing goes on.
    if (!status.Ok() && !failure_) failure_ = status;
  } catch (const std::exception& e) {
    if (!failure_) failure_ = ArchiveStatus{ArchiveStatus::Kind::Failed, e.what()};
  } catch (...) {
    if (!failure_) failure_ = ArchiveStatus{ArchiveStatus::Kind::Failed, "unknown error"};
  }
}

// Moving out of an optional leaves it engaged with a moved-from value, so the reset is what makes
// the next call return nothing.
std::optional<ArchiveStatus> ArchiveRecorder::TakeFailure() {
  auto failure = std::move(failure_);
  failure_.reset();
  return failure;
}

std::optional<std::string> ArchiveRecorder::TakeDamagedMovedTo() {
  auto moved = std::move(damagedMovedTo_);
  damagedMovedTo_.reset();
  return moved;
}

}  // namespace ztv
