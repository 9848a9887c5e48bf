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

ArchiveOpenResult WindowArchive::Open(bool readOnly) const {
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
  // readers' connections close first, so that a damaged archive can be
  // moved aside (no connection may have it open then); they open again
  // when next they read.
  if (!recorder_) {
    recorder_ = std::make_unique<ArchiveRecorder>(
        [this] {
          if (closeReaders_) closeReaders_();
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

std::unique_ptr<IArchive> WindowArchive::OpenReader(QString& problem) const {
  problem.clear();
  if (!QFileInfo::exists(path_)) return nullptr;  // reading never makes one
  ArchiveOpenResult opened = Open(true);
  if (!opened.status.Ok() || !opened.archive) {
    problem = ArchiveProblemText(opened.status);
    if (problem.isEmpty()) problem = ArchiveProblemText({ArchiveStatus::Kind::Failed, {}});
    return nullptr;
  }
  return std::move(opened.archive);
}

}  // namespace ztv
