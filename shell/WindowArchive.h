#pragma once
// The main window's side of the archive of readings: the records its
// operations read go in through an ArchiveRecorder, and the chart window
// reads the archive back. Nothing is opened before it is needed: the
// recorder opens the database on the first record it keeps, the chart on
// the first look at its archive tab, so the window starts as fast with a
// big archive as without one. A failure never stops the window's own work;
// it is said once per operation in the window's words.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Archive.h"
#include "ArchiveRecorder.h"

namespace ztv {

// Why the archive could not be used, in the words ztv-cli says it too
// (ArchiveTexts.h): what went wrong, then the database's own message in
// brackets. Without `withMessage`, what went wrong alone: for the status
// line, the whole text in its tooltip.
QString ArchiveProblemText(const ArchiveStatus& status, bool withMessage = true);

// Said in the status line after an operation's own texts ("; " between), or
// alone on an empty line.
inline constexpr const char* kArchiveFailedText = "Архив недоступен: ";
inline constexpr const char* kArchiveFailedAfterText = "; архив недоступен: ";

class WindowArchive {
 public:
  using Opener =
      std::function<ArchiveOpenResult(const std::string& path, const ArchiveOpenOptions& options)>;
  using UtcClockMs = std::function<std::int64_t()>;

  // `path`: the archive's file; `open`: empty for OpenArchive (the
  // recorder opens it to write, the chart read-only); `utcNow`: empty for
  // the system's clock.
  WindowArchive(QString path, Opener open, UtcClockMs utcNow);
  ~WindowArchive();

  QString Path() const { return path_; }

  // Keeps a record the window's operations read, from the instrument at
  // `addressText`.
  void Record(const RecordEvent& event, const std::string& addressText);
  // The first failure since the last call, in the window's words; empty
  // when all went well. `brief`, when given, gets it without the database's
  // message.
  QString TakeFailure(QString* brief = nullptr);
  // Where a damaged archive was moved aside (a new one keeping the
  // readings from then on), once; empty when none was.
  QString TakeNotice();

  // A connection of its own, opened read-only, for a reader on another
  // thread (the chart's queries): safe to call from any thread. Null with
  // the reason in `problem`, or with an empty one while there is no archive
  // file yet.
  std::unique_ptr<IArchive> OpenReader(QString& problem) const;
  // Called before the window's writer connection opens: the other readers
  // close theirs, so a damaged archive can be moved aside.
  void SetCloseReaders(std::function<void()> close) { closeReaders_ = std::move(close); }

 private:
  ArchiveOpenResult Open(bool readOnly) const;

  QString path_;
  Opener open_;
  UtcClockMs utcNow_;
  std::unique_ptr<ArchiveRecorder> recorder_;
  std::function<void()> closeReaders_;
};

}  // namespace ztv
