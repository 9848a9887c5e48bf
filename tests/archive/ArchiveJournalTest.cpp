// The journal of readings kept (ZTV_ARCHIVE_JOURNAL), which the crash harness
// checks the archive against: a line per reading of each Store that
// committed, naming it as the archive keys it; nothing for a Store that
// failed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "ArchiveFixture.h"

namespace ztv::test {

namespace {

// ZTV_ARCHIVE_JOURNAL set for one test, as it was after.
class JournalVariable {
 public:
  explicit JournalVariable(const std::string& path) {
    if (const char* old = std::getenv(kName)) {
      old_ = old;
      hadOld_ = true;
    }
    setenv(kName, path.c_str(), 1);
  }
  ~JournalVariable() {
    if (hadOld_) {
      setenv(kName, old_.c_str(), 1);
    } else {
      unsetenv(kName);
    }
  }

 private:
  static constexpr const char* kName = "ZTV_ARCHIVE_JOURNAL";
  std::string old_;
  bool hadOld_ = false;
};

struct JournalLine {
  long long pid = 0, address = 0, stamp = 0;
  int source = 0;
};

std::vector<JournalLine> JournalLines(const std::string& path) {
  std::vector<JournalLine> lines;
  std::istringstream in(FileBytes(path));
  std::string text;
  while (std::getline(in, text)) {
    JournalLine line;
    std::istringstream fields(text);
    EXPECT_TRUE(fields >> line.pid >> line.address >> line.source >> line.stamp) << text;
    lines.push_back(line);
  }
  return lines;
}

const ArchiveAddress kAddress{10, 20, 30};
constexpr long long kPacked = 10 * 65536 + 20 * 256 + 30;

std::vector<ArchivedReading> TwoReadings() {
  ArchivedReading bank = BankReading(3, 2019);
  bank.address = kAddress;
  ArchivedReading logged = LogReading({2026, 3, 10, 14, 5, 9, 250}, 150, 288, 0x0C7B);
  logged.address = kAddress;
  return {bank, logged};
}

}  // namespace

TEST(ArchiveJournal, NamesEachReadingOfACommittedStoreAsTheArchiveHoldsIt) {
  ArchiveFolder folder;
  const std::string journal = folder.Path("journal.txt");
  const std::string path = folder.Path("archive.sqlite");
  JournalVariable variable(journal);
  ArchiveOpenResult opened = OpenArchive(path);
  ASSERT_TRUE(opened.status.Ok()) << opened.status.message;
  const std::vector<ArchivedReading> readings = TwoReadings();
  ASSERT_TRUE(opened.archive->Store(readings).status.Ok());

  std::vector<JournalLine> lines = JournalLines(journal);
  ASSERT_EQ(lines.size(), 2u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].pid, getpid());
    EXPECT_EQ(lines[i].address, kPacked);
    EXPECT_EQ(lines[i].source, static_cast<int>(readings[i].source));
    EXPECT_EQ(lines[i].stamp, ArchiveStampMs(readings[i].stamp));
  }
  // What the lines name is there: the bank record at its stamp, the logged
  // reading in its second (the archive keeps it to the second).
  EXPECT_EQ(SqlInt(path, "SELECT count(*) FROM readings WHERE address = " +
                             std::to_string(kPacked) + " AND source = 1 AND stamp = " +
                             std::to_string(lines[0].stamp)),
            1);
  EXPECT_EQ(SqlInt(path, "SELECT count(*) FROM readings WHERE address = " +
                             std::to_string(kPacked) + " AND source = 2 AND stamp = " +
                             std::to_string(lines[1].stamp - lines[1].stamp % 1000)),
            1);

  // Readings the archive already held are kept as well: named again.
  const ArchiveStoreResult again = opened.archive->Store(readings);
  ASSERT_TRUE(again.status.Ok());
  EXPECT_EQ(again.duplicates, 2);
  EXPECT_EQ(JournalLines(journal).size(), 4u);
}

TEST(ArchiveJournal, AStoreThatFailsNamesNothing) {
  ArchiveFolder folder;
  const std::string journal = folder.Path("journal.txt");
  const std::string path = folder.Path("archive.sqlite");
  JournalVariable variable(journal);
  // Room for the schema and a few pages of readings: batches go in until
  // the disk is full.
  ArchiveOpenResult opened = OpenArchive(path, {64 * 1024});
  ASSERT_TRUE(opened.status.Ok()) << opened.status.message;
  std::size_t committed = 0;
  ArchiveStoreResult stored;
  for (int batch = 0; batch < 100 && stored.status.Ok(); ++batch) {
    std::vector<ArchivedReading> readings;
    for (int i = 0; i < 50; ++i) readings.push_back(BankReading(batch * 50 + i, i));
    stored = opened.archive->Store(readings);
    if (stored.status.Ok()) committed += readings.size();
  }
  ASSERT_EQ(stored.status.kind, ArchiveStatus::Kind::DiskFull) << stored.status.message;
  ASSERT_GT(committed, 0u);
  // The batches that went in, and not the one that did not.
  EXPECT_EQ(JournalLines(journal).size(), committed);
  opened.archive.reset();
  EXPECT_EQ(SqlInt(path, "SELECT count(*) FROM readings"), static_cast<long long>(committed));
}

}  // namespace ztv::test
