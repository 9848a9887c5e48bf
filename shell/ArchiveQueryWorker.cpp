/*
 * Runs the chart's archive queries on one worker thread. AskInstruments and AskReadings store at
 * most one waiting request of each kind under the mutex and wake the thread. The thread takes one
 * request at a time, opens its own connection when it has none, runs the query outside the lock
 * and hands the answer to the deliver callback. Close and the destructor use the same mutex and
 * wake: Close drops the connection, and the destructor ends the thread.
 */
#include "ArchiveQueryWorker.h"

#include "WindowArchive.h"

namespace ztv {

ArchiveQueryWorker::ArchiveQueryWorker(Opener open, Deliver deliver)
    : open_(std::move(open)), deliver_(std::move(deliver)), thread_([this] { Run(); }) {}

ArchiveQueryWorker::~ArchiveQueryWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  // Run breaks at its next wake and leaves any waiting request unrun; join waits for a query that
  // is already running.
  thread_.join();
}

void ArchiveQueryWorker::AskInstruments(std::uint64_t generation) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    instruments_ = generation;
  }
  wake_.notify_all();
}

void ArchiveQueryWorker::AskReadings(std::uint64_t generation, const ArchiveQuery& query) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    readings_.emplace(generation, query);
  }
  wake_.notify_all();
}

void ArchiveQueryWorker::Close() {
  std::unique_lock<std::mutex> lock(mutex_);
  close_ = true;
  wake_.notify_all();
  // Run clears close_ after it drops the connection. stop_ also ends this wait, because Run resets
  // the connection and notifies closed_ on its way out.
  closed_.wait(lock, [this] { return !close_ || stop_; });
}

void ArchiveQueryWorker::Run() {
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return stop_ || close_ || instruments_ || readings_; });
    if (stop_) break;
    if (close_) {
      archive_.reset();
      close_ = false;
      closed_.notify_all();
      continue;
    }
    auto answer = std::make_shared<Answer>();
    std::optional<ArchiveQuery> query;
    // The list first: a period is asked of the instrument it names.
    if (instruments_) {
      answer->kind = Kind::Instruments;
      answer->generation = *instruments_;
      instruments_.reset();
    } else {
      answer->kind = Kind::Readings;
      answer->generation = readings_->first;
      query = readings_->second;
      readings_.reset();
    }
    // Unlocked while the archive reads, so a newer request can replace a waiting one in the
    // meantime.
    lock.unlock();

    if (!archive_) {
      // A failed opening is tried again with the next request.
      archive_ = open_ ? open_(answer->problem) : nullptr;
    }
    if (!archive_) {
      answer->noArchive = true;
    } else {
      const ArchiveStatus status = query ? archive_->Readings(*query, answer->readings)
                                         : archive_->Instruments(answer->instruments);
      if (!status.Ok()) answer->problem = ArchiveProblemText(status);
    }
    deliver_(std::move(answer));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  archive_.reset();
  closed_.notify_all();
}

}  // namespace ztv
