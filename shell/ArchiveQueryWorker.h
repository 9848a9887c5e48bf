#pragma once
// The chart's archive queries, run on a thread of their own so the window
// keeps handling input while the archive reads. The thread has its own
// connection to the archive, opened read-only when first needed; the
// window's writer connection never crosses threads.
//
// At most one request of each kind waits: a newer one replaces the one
// waiting (never run), and every answer carries its request's generation so
// the window drops an answer to a request it has since replaced.

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Archive.h"

namespace ztv {

class ArchiveQueryWorker {
 public:
  // Opens a connection for reading, on the worker's thread: null with the
  // reason in `problem`, or with an empty one while there is no archive.
  using Opener = std::function<std::unique_ptr<IArchive>(QString& problem)>;

  enum class Kind { Instruments, Readings };
  struct Answer {
    Kind kind = Kind::Readings;
    std::uint64_t generation = 0;
    bool noArchive = false;  // nothing to read (no archive, or it did not open)
    QString problem;         // why it could not be read; empty when it was
    std::vector<ArchiveInstrumentSummary> instruments;
    std::vector<ArchivedReading> readings;
  };
  // Called on the worker's thread with each answer.
  using Deliver = std::function<void(std::shared_ptr<Answer>)>;

  ArchiveQueryWorker(Opener open, Deliver deliver);
  // Waits for a query running to end; a waiting one is not run.
  ~ArchiveQueryWorker();
  ArchiveQueryWorker(const ArchiveQueryWorker&) = delete;
  ArchiveQueryWorker& operator=(const ArchiveQueryWorker&) = delete;

  void AskInstruments(std::uint64_t generation);
  void AskReadings(std::uint64_t generation, const ArchiveQuery& query);
  // Closes the worker's connection (waiting for a query running to end); the
  // next request opens it again.
  void Close();

 private:
  void Run();

  Opener open_;
  Deliver deliver_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable closed_;
  std::optional<std::uint64_t> instruments_;  // a waiting request, by generation
  std::optional<std::pair<std::uint64_t, ArchiveQuery>> readings_;
  bool close_ = false;
  bool stop_ = false;
  std::unique_ptr<IArchive> archive_;  // the worker's own connection
  std::thread thread_;
};

}  // namespace ztv
