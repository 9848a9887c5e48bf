#pragma once
// Takes the records that the operations read (IFrontEnd::RecordRead) into the
// archive, one reading per call, committed at once, so a cancelled or failed
// export keeps every record it read. Opens the archive on the first record,
// not before (a front end starts without touching the database). A failure
// never reaches the operation: it is kept for the front end to report, and
// after it the recorder tries again with the next record.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Archive.h"
#include "OperationInterfaces.h"

namespace ztv {

class ArchiveRecorder {
 public:
  using Opener = std::function<ArchiveOpenResult()>;
  using UtcClockMs = std::function<std::int64_t()>;  // milliseconds since 1970, UTC

  ArchiveRecorder(Opener open, UtcClockMs utcNow);

  // Archives a bank export's record or a current-data reading from the
  // instrument at `deviceAddressText` (the address field's text when the
  // operation read it). Bank-list records, records whose date is impossible
  // and addresses that do not parse are not archived.
  void Record(const RecordEvent& event, const std::string& deviceAddressText);

  // The first failure since the last call, once; nothing when all went well.
  std::optional<ArchiveStatus> TakeFailure();
  // Where a damaged archive was moved aside (see OpenArchive), once; nothing
  // when none was.
  std::optional<std::string> TakeDamagedMovedTo();

  // The archive as the recorder has it open; null before its first record
  // and while it cannot be opened. For a reader in the same process to
  // share, rather than open a connection of its own.
  IArchive* Archive() const { return archive_.get(); }

  // Counts since the recorder was made.
  int Added() const { return added_; }
  int Duplicates() const { return duplicates_; }

 private:
  Opener open_;
  UtcClockMs utcNow_;
  std::unique_ptr<IArchive> archive_;
  std::optional<ArchiveStatus> failure_;
  std::optional<std::string> damagedMovedTo_;
  int added_ = 0;
  int duplicates_ = 0;
};

// The reading that `event` becomes, or nothing when it is not archived (see
// ArchiveRecorder::Record).
std::optional<ArchivedReading> ToArchivedReading(const RecordEvent& event,
                                                 const std::string& deviceAddressText,
                                                 std::int64_t readAtUtcMs);

}  // namespace ztv
