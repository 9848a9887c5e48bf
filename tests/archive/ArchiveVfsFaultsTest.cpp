// The archive when the disk fails under SQLite: an I/O error, a full disk or
// a short write at the Nth write, an I/O error at the Nth sync, for every N
// of a run that makes an archive and stores readings into it as the
// recorder does. Each fault is one clear failure of the call it hit, the
// file stays whole, and exactly the readings reported kept are in it.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "ArchiveFixture.h"
#include "FaultVfs.h"

namespace ztv {
namespace {

using test::ArchiveFolder;
using test::BankReading;
using test::FaultVfs;
using test::SqlInt;

constexpr int kStores = 12;
constexpr int kPerStore = 3;

struct StoreRun {
  std::set<int> kept;                 // positions reported kept
  std::vector<ArchiveStatus> failed;  // every call that failed, as it said
  bool opened = false;
};

// Opens (again after a failure, as the recorder does with its next record)
// and stores kStores batches, closing at the end.
StoreRun StoreReadings(const std::string& path) {
  StoreRun run;
  std::unique_ptr<IArchive> archive;
  for (int s = 0; s < kStores; ++s) {
    if (!archive) {
      ArchiveOpenResult opened = OpenArchive(path);
      if (!opened.status.Ok()) {
        run.failed.push_back(opened.status);
        continue;
      }
      archive = std::move(opened.archive);
      run.opened = true;
    }
    std::vector<ArchivedReading> batch;
    for (int i = 0; i < kPerStore; ++i) batch.push_back(BankReading(s * kPerStore + i + 1, s));
    const ArchiveStoreResult stored = archive->Store(batch);
    if (!stored.status.Ok()) {
      run.failed.push_back(stored.status);
      continue;
    }
    EXPECT_EQ(stored.added, kPerStore);
    for (const auto& r : batch) run.kept.insert(r.position);
  }
  return run;
}

std::set<int> PositionsInFile(const std::string& path) {
  std::set<int> positions;
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT position FROM readings", -1, &s, nullptr) == SQLITE_OK) {
    while (sqlite3_step(s) == SQLITE_ROW) positions.insert(sqlite3_column_int(s, 0));
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return positions;
}

TEST(ArchiveVfsFaults, EachFaultIsOneClearFailureAndNoReadingReportedKeptIsLost) {
  // The writes and syncs of a run without faults: the range of N.
  int writes = 0;
  int syncs = 0;
  {
    ArchiveFolder folder;
    FaultVfs vfs;
    vfs.Arm(FaultVfs::Fault::None, 0);
    const StoreRun clean = StoreReadings(folder.Path("archive.sqlite"));
    ASSERT_TRUE(clean.failed.empty());
    ASSERT_EQ(clean.kept.size(), static_cast<std::size_t>(kStores * kPerStore));
    writes = vfs.Writes();
    syncs = vfs.Syncs();
  }
  ASSERT_GT(writes, kStores);
  ASSERT_GT(syncs, 0);

  const struct {
    FaultVfs::Fault fault;
    const char* name;
    ArchiveStatus::Kind said;
    int runs;
  } faults[] = {
      {FaultVfs::Fault::WriteIoError, "I/O error on write", ArchiveStatus::Kind::Failed, writes},
      {FaultVfs::Fault::WriteDiskFull, "full disk", ArchiveStatus::Kind::DiskFull, writes},
      {FaultVfs::Fault::ShortWrite, "short write", ArchiveStatus::Kind::DiskFull, writes},
      {FaultVfs::Fault::SyncIoError, "I/O error on sync", ArchiveStatus::Kind::Failed, syncs},
  };
  for (const auto& f : faults) {
    for (int n = 1; n <= f.runs; ++n) {
      const std::string at = std::string(f.name) + " at " + std::to_string(n);
      ArchiveFolder folder;
      const std::string path = folder.Path("archive.sqlite");
      StoreRun run;
      {
        FaultVfs vfs;
        vfs.Arm(f.fault, n);
        run = StoreReadings(path);
        ASSERT_TRUE(vfs.Fired()) << at;
      }
      // One fault, one failed call at most, saying what happened; a fault
      // in a checkpoint (after a commit, or at the close) fails no call.
      EXPECT_LE(run.failed.size(), 1u) << at;
      for (const ArchiveStatus& status : run.failed) {
        EXPECT_EQ(status.kind, f.said) << at << ": " << status.message;
        EXPECT_FALSE(status.message.empty()) << at;
      }
      // With SQLite's own VFS again: whole, and holding exactly what was
      // reported kept; never taken for damaged and moved aside.
      EXPECT_EQ(SqlInt(path, "SELECT count(*) FROM pragma_integrity_check WHERE "
                             "integrity_check = 'ok'"),
                1)
          << at;
      EXPECT_EQ(PositionsInFile(path), run.kept) << at;
      for (const auto& entry : std::filesystem::directory_iterator(folder.Root())) {
        EXPECT_EQ(entry.path().filename().string().find(".damaged-"), std::string::npos) << at;
      }
      auto reopened = OpenArchive(path);
      EXPECT_TRUE(reopened.status.Ok()) << at << ": " << reopened.status.message;
    }
  }
}

}  // namespace
}  // namespace ztv
