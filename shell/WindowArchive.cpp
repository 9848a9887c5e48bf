#include "WindowArchive.h"

#include <QDateTime>
#include <QFileInfo>

#include "ArchiveTexts.h"
#include "QtText.h"

namespace ztv {

QString ArchiveProblemText(const ArchiveStatus& status, bool withMessage) {
  return ToQString(withMessage ? ArchiveStatusText(status) : ArchiveBriefText(status.kind));
}

WindowArchive::WindowArchive(QString path, Opener open, UtcClockMs utcNow)
    : path_(std::move(path)), open_(std::move(open)), utcNow_(std::move(utcNow)) {
  if (!utcNow_) utcNow_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

WindowArchive::~WindowArchive() = default;

ArchiveOpenResult WindowArchive::Open(bool readOnly) {
  if (path_.isEmpty()) {
    // The system named no folder for the user's data.
    return {{ArchiveStatus::Kind::Failed, kNoArchiveFolderText}, nullptr};
  }
  const std::string path = ToUtf8(path_);
  ArchiveOpenOptions options;
  options.readOnly = readOnly;
  options.mayCreate = !readOnly;
  return open_ ? open_(path, options) : OpenArchive(path, options);
}

void WindowArchive::Record(const RecordEvent& event, const std::string& addressText) {
  // The recorder opens the archive with its first record, not here. The
  // chart's own connection, if it has one, closes first: from then on the
  // chart reads through the recorder's, so that a damaged archive can be
  // moved aside (no connection may have it open then).
  if (!recorder_) {
    recorder_ = std::make_unique<ArchiveRecorder>(
        [this] {
          reader_.reset();
          return Open(false);
        },
        utcNow_);
  }
  recorder_->Record(event, addressText);
}

QString WindowArchive::TakeFailure(QString* brief) {
  if (!recorder_) return {};
  const std::optional<ArchiveStatus> failure = recorder_->TakeFailure();
  if (brief) *brief = failure ? ArchiveProblemText(*failure, false) : QString();
  return failure ? ArchiveProblemText(*failure) : QString();
}

QString WindowArchive::TakeNotice() {
  if (!recorder_) return {};
  const std::optional<std::string> moved = recorder_->TakeDamagedMovedTo();
  if (!moved) return {};
  return ToQString(ArchiveMovedAsideNotice(*moved));
}

IArchive* WindowArchive::ForReading(QString& problem) {
  problem.clear();
  // One archive in the window: the recorder's, once it has one.
  if (recorder_ && recorder_->Archive()) {
    reader_.reset();
    return recorder_->Archive();
  }
  if (reader_) return reader_.get();
  // Looking at the archive must not make one (stat only: opens nothing).
  if (!QFileInfo::exists(path_)) return nullptr;
  ArchiveOpenResult opened = Open(true);
  if (!opened.status.Ok() || !opened.archive) {
    problem = ArchiveProblemText(opened.status);
    if (problem.isEmpty()) problem = ArchiveProblemText({ArchiveStatus::Kind::Failed, {}});
    return nullptr;
  }
  reader_ = std::move(opened.archive);
  return reader_.get();
}

}  // namespace ztv
