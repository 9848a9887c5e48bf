#pragma once
// The front end of one device command, as the operations see it: the address
// chosen, a status line, and the exchange the environment makes for the
// chosen device, with Ctrl+C as its Escape key. Records read reach whoever
// the command asks (a title that needs the first record's date).

#include <functional>
#include <memory>
#include <string>

#include "ArchiveRecorder.h"
#include "CommandEnvironment.h"
#include "ConsoleAdapters.h"
#include "DeviceChoice.h"

namespace ztv::cli {

class CommandSession final : public IFrontEnd {
 public:
  // `escapeAfter`: the Ctrl+C press from which on an exchange that waits for
  // its reply is cancelled (1: the first; 2: the first one only ends the
  // operation between requests).
  CommandSession(ICommandEnvironment& env, const DeviceChoice& device, bool fast, int escapeAfter);

  std::string DeviceAddressText() override { return address_; }
  IStatusLine& Status() override { return status_; }
  IDeviceExchange& Link() override { return watched_; }
  void RecordRead(const RecordEvent& event) override {
    if (archive_) archive_->Record(event, address_);
    if (onRecordRead_) onRecordRead_(event);
  }

  // The requests that got no reply accepted: the latest ones in a row, and
  // all of them.
  int UnansweredInARow() const { return watched_.UnansweredInARow(); }
  int Unanswered() const { return watched_.Unanswered(); }
  // The count in a row starts anew (a new operation on the same session).
  void RestartUnansweredRun() { watched_.RestartRun(); }

  // From now on an opening waits up to `bound` for a port that another
  // program holds, and gives the wait up at the first Ctrl+C (the operation
  // then ends as Ctrl+C ends it).
  void WaitForBusyPort(Millis bound);

  // The archive that keeps every record read from now on, beside whoever
  // OnRecordRead names; null: none.
  void KeepInArchive(std::unique_ptr<ArchiveRecorder> archive) { archive_ = std::move(archive); }
  ArchiveRecorder* Archive() { return archive_.get(); }
  // The archive's latest failure in ztv-cli's words, when it has one and
  // its words differ from the last ones said; else empty.
  std::string ArchiveWarning();

  // Who hears of each record read from now on; an empty function: no one.
  void OnRecordRead(std::function<void(const RecordEvent&)> handler) {
    onRecordRead_ = std::move(handler);
  }

 private:
  std::string address_;
  ConsoleStatusLine status_;
  InterruptProbe escape_;
  ICommandEnvironment& env_;
  std::unique_ptr<IDeviceExchange> exchange_;
  WatchedExchange watched_;
  std::function<void(const RecordEvent&)> onRecordRead_;
  std::unique_ptr<ArchiveRecorder> archive_;
  std::string archiveWarning_;
};

}  // namespace ztv::cli
