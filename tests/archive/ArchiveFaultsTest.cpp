// The archive when things go wrong: a writer killed in the middle of an
// export, two writers at once, a full disk, a folder that cannot be written.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ArchiveFixture.h"
#include "ArchiveRecorder.h"

namespace ztv {
namespace {

using test::ArchiveFolder;
using test::BankReading;
using test::SqlInt;

// A child process that stores bank records one commit at a time, as the
// recorder does, from `first` on, and writes the count committed to `report`
// after each. Ends with 0 once it stored `count`, with 1 on a failure.
pid_t StartWriter(const std::string& path, int first, int count, int report) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  auto opened = OpenArchive(path);
  if (!opened.status.Ok()) _exit(1);
  for (int i = 0; i < count; ++i) {
    const auto stored = opened.archive->Store({BankReading(first + i, first + i)});
    if (!stored.status.Ok() || stored.added != 1) _exit(1);
    const int done = i + 1;
    if (report >= 0 && write(report, &done, sizeof done) != sizeof done) _exit(1);
  }
  opened.archive.reset();
  _exit(0);
}

int ExitCode(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Another program that stores one bank record and ends: this test program
// run again with ZTV_ARCHIVE_STORE=PATH and ZTV_ARCHIVE_POSITION=N. A fresh
// process (not a fork) because a fork would share this process's idea of
// which SQLite locks it holds.
const bool kStoreAndExit = [] {
  const char* path = std::getenv("ZTV_ARCHIVE_STORE");
  const char* position = std::getenv("ZTV_ARCHIVE_POSITION");
  if (!path || !position) return false;
  auto opened = OpenArchive(path);
  if (!opened.status.Ok()) _exit(1);
  const int n = std::atoi(position);
  const auto stored = opened.archive->Store({BankReading(n, n)});
  opened.archive.reset();
  _exit(stored.status.Ok() && stored.added == 1 ? 0 : 1);
}();

// Another user reading the archive: this test program run again with
// ZTV_ARCHIVE_READ=PATH, as "nobody" when run by root. It prints what it met:
// "open <kind> readings <n> intact <0|1> store <kind> writer <kind>", the
// kinds as numbers (0 Ok).
const bool kReadAndExit = [] {
  const char* path = std::getenv("ZTV_ARCHIVE_READ");
  if (!path) return false;
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
  ArchiveOpenOptions options;
  options.readOnly = true;
  auto opened = OpenArchive(path, options);
  std::int64_t readings = -1;
  int intact = -1;
  int store = -1;
  if (opened.archive) {
    std::vector<ArchiveInstrumentSummary> instruments;
    if (opened.archive->Instruments(instruments).Ok()) {
      readings = 0;
      for (const auto& i : instruments) readings += i.readings;
    }
    intact = opened.archive->Check().intact ? 1 : 0;
    store = static_cast<int>(opened.archive->Store({BankReading(9999, 1)}).status.kind);
  }
  const auto writer = OpenArchive(path);
  std::printf("open %d readings %lld intact %d store %d writer %d\n",
              static_cast<int>(opened.status.kind), static_cast<long long>(readings), intact,
              store, static_cast<int>(writer.status.kind));
  std::fflush(stdout);
  _exit(0);
}();

// What kReadAndExit printed.
std::string ReadAsAnotherUser(const std::string& path) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeEnds[1], 1);
    close(pipeEnds[0]);
    setenv("ZTV_ARCHIVE_READ", path.c_str(), 1);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    execv(self, argv);
    _exit(127);
  }
  close(pipeEnds[1]);
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  close(pipeEnds[0]);
  const int code = ExitCode(pid);
  if (code != 0) out += "exit " + std::to_string(code);
  return out;
}

int StoreInAnotherProcess(const std::string& path, int position) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("ZTV_ARCHIVE_STORE", path.c_str(), 1);
    setenv("ZTV_ARCHIVE_POSITION", std::to_string(position).c_str(), 1);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    execv(self, argv);
    _exit(127);
  }
  return ExitCode(pid);
}

TEST(ArchiveFaults, AWriterKilledMidExportLeavesAnIntactArchiveWithEveryCommittedRecord) {
  ArchiveFolder folder;
  const std::string path = folder.Path("archive.sqlite");
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t writer = StartWriter(path, 1, 100000, pipeEnds[1]);
  close(pipeEnds[1]);
  int committed = 0;
  while (committed < 150) {
    ASSERT_EQ(read(pipeEnds[0], &committed, sizeof committed), static_cast<ssize_t>(sizeof committed));
  }
  kill(writer, SIGKILL);
  int status = 0;
  waitpid(writer, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  // The counts it wrote before it died.
  int more = 0;
  while (read(pipeEnds[0], &more, sizeof more) == static_cast<ssize_t>(sizeof more)) committed = more;
  close(pipeEnds[0]);

  auto opened = OpenArchive(path);
  ASSERT_TRUE(opened.status.Ok()) << opened.status.message;
  const auto check = opened.archive->Check();
  EXPECT_TRUE(check.intact);
  EXPECT_TRUE(check.problems.empty());
  // Every record it reported committed is there; at most the one committed
  // between its last report and the kill is more.
  EXPECT_GE(check.bankReadings, committed);
  EXPECT_LE(check.bankReadings, committed + 1);
  // And the archive goes on taking records.
  EXPECT_EQ(opened.archive->Store({BankReading(0, 0)}).added, 1);
}

TEST(ArchiveFaults, OpeningTheArchiveAgainInTheProcessKeepsTheLocksOfTheConnectionAlreadyOpen) {
  // The window's recorder holds the archive open; its chart opens it again
  // (and closes it); then another program stores a reading and closes. That
  // program must not take itself for the last one and remove the -wal and
  // -shm under the recorder, whose later readings would then be lost.
  ArchiveFolder folder;
  const std::string path = folder.Path("archive.sqlite");
  auto recorder = OpenArchive(path);
  ASSERT_TRUE(recorder.status.Ok()) << recorder.status.message;
  ASSERT_EQ(recorder.archive->Store({BankReading(1, 1)}).added, 1);
  for (int again = 0; again < 2; ++again) {
    ArchiveOpenOptions options;
    options.mayCreate = false;
    auto chart = OpenArchive(path, options);
    ASSERT_TRUE(chart.status.Ok()) << chart.status.message;
    std::vector<ArchiveInstrumentSummary> instruments;
    EXPECT_TRUE(chart.archive->Instruments(instruments).Ok());
  }
  ASSERT_EQ(StoreInAnotherProcess(path, 2), 0);
  EXPECT_TRUE(std::filesystem::exists(path + "-wal"));
  EXPECT_TRUE(std::filesystem::exists(path + "-shm"));
  for (int n = 3; n <= 5; ++n) {
    EXPECT_EQ(recorder.archive->Store({BankReading(n, n)}).added, 1);
  }
  recorder.archive.reset();
  EXPECT_EQ(SqlInt(path, "SELECT count(*) FROM readings"), 5);
  EXPECT_EQ(SqlInt(path, "SELECT count(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'"), 1);
}

TEST(ArchiveFaults, TwoWritersAtOnceBothSucceed) {
  ArchiveFolder folder;
  const std::string path = folder.Path("archive.sqlite");
  ASSERT_TRUE(OpenArchive(path).status.Ok());
  const pid_t a = StartWriter(path, 1, 300, -1);
  const pid_t b = StartWriter(path, 1001, 300, -1);
  EXPECT_EQ(ExitCode(a), 0);
  EXPECT_EQ(ExitCode(b), 0);
  EXPECT_EQ(SqlInt(path, "SELECT count(*) FROM readings"), 600);
  EXPECT_EQ(SqlInt(path, "SELECT count(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'"), 1);
}

TEST(ArchiveFaults, AStoreWaitsForAnotherWritersTransaction) {
  ArchiveFolder folder;
  const std::string path = folder.Path("archive.sqlite");
  auto opened = OpenArchive(path);
  ASSERT_TRUE(opened.status.Ok());
  // Another program holds the write lock for 300 ms.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread release([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  const auto start = std::chrono::steady_clock::now();
  const auto stored = opened.archive->Store({BankReading(1, 1)});
  const auto waited = std::chrono::steady_clock::now() - start;
  release.join();
  sqlite3_close(other);
  EXPECT_TRUE(stored.status.Ok()) << stored.status.message;
  EXPECT_EQ(stored.added, 1);
  EXPECT_GE(waited, std::chrono::milliseconds(250));
}

TEST(ArchiveFaults, AFullDiskIsReportedAndNothingOfTheCallIsKept) {
  ArchiveFolder folder;
  const std::string path = folder.Path("archive.sqlite");
  // Room for the schema and a few pages of readings only.
  auto opened = OpenArchive(path, {64 * 1024});
  ASSERT_TRUE(opened.status.Ok()) << opened.status.message;
  std::int64_t kept = 0;
  ArchiveStoreResult full;
  for (int batch = 0; batch < 100 && full.status.Ok(); ++batch) {
    std::vector<ArchivedReading> readings;
    for (int i = 0; i < 50; ++i) readings.push_back(BankReading(batch * 50 + i, i));
    full = opened.archive->Store(readings);
    kept += full.added;
  }
  EXPECT_EQ(full.status.kind, ArchiveStatus::Kind::DiskFull) << full.status.message;
  EXPECT_EQ(full.added, 0);
  EXPECT_GT(kept, 0);
  opened.archive.reset();
  EXPECT_EQ(SqlInt(path, "SELECT count(*) FROM readings"), kept);
}

TEST(ArchiveFaults, TheRecorderReportsAFullDiskAndGoesOn) {
  ArchiveFolder folder;
  const std::string path = folder.Path("archive.sqlite");
  ArchiveRecorder recorder([&] { return OpenArchive(path, {40 * 1024}); },
                           [] { return std::int64_t{0}; });
  RecordEvent event;
  event.source = RecordSource::BankExport;
  event.bank = 1;
  event.record = {0, 0, 10, 10, 3, 26, 1234, 293, 0x0C7B};
  std::optional<ArchiveStatus> failure;
  for (int p = 1; p <= 2000 && !failure; ++p) {
    event.position = p;
    event.record.index = static_cast<std::uint16_t>(p);
    event.stamp = ArchiveStampFromMs(ArchiveStampMs({2026, 3, 10, 0, 0, 0, 0}) + p * 60000LL);
    recorder.Record(event, "255.255.255");
    failure = recorder.TakeFailure();
  }
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, ArchiveStatus::Kind::DiskFull);
  EXPECT_GT(recorder.Added(), 0);
}

// What a user without the right to write meets: a folder that may not be
// written, an archive file that may not be written. Empty when all is as
// it should be, else what was not.
std::string PermissionFaults(const std::string& base) {
  std::string faults;
  struct Folder {
    std::string Path(const std::string& name) const { return base + "/" + name; }
    std::string base;
  } folder{base};
  const std::string locked = folder.Path("locked");
  std::filesystem::create_directory(locked);
  chmod(locked.c_str(), 0555);
  auto opened = OpenArchive(locked + "/archive.sqlite");
  if (opened.status.kind != ArchiveStatus::Kind::ReadOnly) {
    faults += "locked folder: " + opened.status.message + "; ";
  }
  const std::string path = folder.Path("archive.sqlite");
  if (!OpenArchive(path).status.Ok()) return faults + "no archive made";
  test::SqlExec(path, "PRAGMA journal_mode = DELETE");
  chmod(path.c_str(), 0444);
  opened = OpenArchive(path);
  const auto kind = opened.status.Ok() ? opened.archive->Store({BankReading(1, 1)}).status.kind
                                       : opened.status.kind;
  if (kind != ArchiveStatus::Kind::ReadOnly) faults += "read-only file: not reported as such; ";
  return faults;
}

TEST(ArchiveFaults, AFolderThatCannotBeMadeOrWrittenIsReadOnly) {
  ArchiveFolder folder;
  // A file where the folder should be: even root cannot make it.
  std::ofstream(folder.Path("plain-file")) << "x";
  auto opened = OpenArchive(folder.Path("plain-file/ztv/archive.sqlite"));
  EXPECT_EQ(opened.status.kind, ArchiveStatus::Kind::ReadOnly) << opened.status.message;
  EXPECT_FALSE(opened.archive);

  if (geteuid() != 0) {
    EXPECT_EQ(PermissionFaults(folder.Path("")), "");
    return;
  }
  // Root writes into any folder: the permission cases run as "nobody" in a
  // child process, in a folder it may write.
  const std::string theirs = folder.Path("nobody");
  std::filesystem::create_directory(theirs);
  chmod(folder.Root().c_str(), 0711);
  chmod(theirs.c_str(), 0777);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    std::string faults;
    try {
      faults = PermissionFaults(theirs);
    } catch (const std::exception& e) {
      faults = e.what();
    }
    if (write(pipeEnds[1], faults.data(), faults.size()) < 0) _exit(4);
    _exit(faults.empty() ? 0 : 1);
  }
  close(pipeEnds[1]);
  std::string faults;
  char buffer[256];
  ssize_t n;
  while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) faults.append(buffer, static_cast<std::size_t>(n));
  close(pipeEnds[0]);
  EXPECT_EQ(ExitCode(child), 0) << faults;
  EXPECT_EQ(faults, "");
}

}  // namespace
}  // namespace ztv

namespace ztv {
namespace {

TEST(ArchiveFaults, AReadOnlyArchiveOfAnotherUserIsReadAndNeverWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to read as another user";
  ArchiveFolder folder;
  chmod(folder.Root().c_str(), 0755);
  const auto kind = [](ArchiveStatus::Kind k) { return std::to_string(static_cast<int>(k)); };
  const std::string ok = kind(ArchiveStatus::Kind::Ok);
  const std::string readOnly = kind(ArchiveStatus::Kind::ReadOnly);
  // Closed: no -wal or -shm beside it, and the other user can make none.
  for (const char* name : {"closed", "backup"}) {
    const std::string dir = folder.Path(name);
    std::filesystem::create_directory(dir);
    const std::string path = dir + "/archive.sqlite";
    {
      auto opened = OpenArchive(path);
      ASSERT_TRUE(opened.status.Ok()) << opened.status.message;
      ASSERT_EQ(opened.archive->Store({BankReading(1, 1), BankReading(2, 2)}).added, 2);
    }
    ASSERT_FALSE(std::filesystem::exists(path + "-wal"));
    chmod(path.c_str(), 0644);
    // "closed": another user's folder (755); "backup": a folder no one may write (555).
    chmod(dir.c_str(), std::string(name) == "backup" ? 0555 : 0755);
    const auto before = test::FileBytes(path);
    EXPECT_EQ(ReadAsAnotherUser(path), "open " + ok + " readings 2 intact 1 store " + readOnly +
                                           " writer " + readOnly + "\n")
        << name;
    EXPECT_TRUE(test::FileBytes(path) == before) << name;
    EXPECT_FALSE(std::filesystem::exists(path + "-wal")) << name;
  }
  // Open in its owner's program right now, with readings still in its -wal.
  const std::string path = folder.Path("live.sqlite");
  auto owner = OpenArchive(path);
  ASSERT_TRUE(owner.status.Ok()) << owner.status.message;
  ASSERT_EQ(owner.archive->Store({BankReading(1, 1), BankReading(2, 2), BankReading(3, 3)}).added, 3);
  ASSERT_TRUE(std::filesystem::exists(path + "-wal"));
  for (const char* suffix : {"", "-wal", "-shm"}) chmod((path + suffix).c_str(), 0644);
  EXPECT_EQ(ReadAsAnotherUser(path), "open " + ok + " readings 3 intact 1 store " + readOnly +
                                         " writer " + readOnly + "\n");
  EXPECT_EQ(owner.archive->Store({BankReading(4, 4)}).added, 1);
}

}  // namespace
}  // namespace ztv
