// An archive of every older schema, made by the statements that version's
// program ran (written out here as they shipped, not taken from today's
// code), is brought up to the current schema keeping every reading, with
// the minute summary made anew exactly from those readings.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ArchiveFixture.h"

namespace ztv {
namespace {

using test::ArchiveFolder;
using test::SqlExec;
using test::SqlInt;

// Version 1: the readings.
constexpr const char kVersion1Schema[] =
    "CREATE TABLE meta(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "INSERT INTO meta VALUES('application', 'ZTV archive of readings');"
    "CREATE TABLE readings("
    "  address INTEGER NOT NULL,"
    "  stamp INTEGER NOT NULL,"
    "  source INTEGER NOT NULL,"
    "  key_index INTEGER NOT NULL,"
    "  key_a INTEGER NOT NULL,"
    "  key_b INTEGER NOT NULL,"
    "  key_c NOT NULL,"
    "  bank INTEGER,"
    "  position INTEGER,"
    "  record_index INTEGER,"
    "  raw_flow INTEGER,"
    "  raw_temperature INTEGER,"
    "  raw_dose INTEGER,"
    "  flow_speed REAL NOT NULL,"
    "  temperature REAL NOT NULL,"
    "  dose_rate REAL NOT NULL,"
    "  read_at INTEGER NOT NULL,"
    "  PRIMARY KEY(address, stamp, source, key_index, key_a, key_b, key_c)"
    ") WITHOUT ROWID;";

// Version 2 added the minutes of both sources together.
constexpr const char kVersion2Minutes[] =
    "CREATE TABLE minutes("
    "  address INTEGER NOT NULL,"
    "  minute INTEGER NOT NULL,"
    "  readings INTEGER NOT NULL,"
    "  first_stamp INTEGER NOT NULL, last_stamp INTEGER NOT NULL,"
    "  low_flow REAL NOT NULL, low_flow_at INTEGER NOT NULL,"
    "  high_flow REAL NOT NULL, high_flow_at INTEGER NOT NULL,"
    "  low_temperature REAL NOT NULL, low_temperature_at INTEGER NOT NULL,"
    "  high_temperature REAL NOT NULL, high_temperature_at INTEGER NOT NULL,"
    "  low_dose REAL NOT NULL, low_dose_at INTEGER NOT NULL,"
    "  high_dose REAL NOT NULL, high_dose_at INTEGER NOT NULL,"
    "  PRIMARY KEY(address, minute)"
    ") WITHOUT ROWID;";

// One row of the readings table as the old programs wrote it.
struct OldReading {
  // Packed as the first part times 65536 plus the second times 256 plus the third, so 1.2.3 is
  // 66051 and 255.255.255 is 0xFFFFFF.
  std::int64_t address = 0;
  // Milliseconds since 1970 as ArchiveStampMs gives them; the summary's minute is this divided by
  // 60000.
  std::int64_t stamp = 0;
  // 1 for a bank record, 2 for a logged reading, as OldReadings sets them and the queries on
  // source expect.
  int source = 1;
  // A bank record's index; OldReadings gives every logged reading -1.
  std::int64_t keyIndex = 0;
  std::int64_t keyA = 0;
  std::int64_t keyB = 0;
  double keyC = 0;  // a bank's raw dose word, a logged reading's dose rate
  // Each empty optional becomes a NULL column; OldReadings sets all three for a bank record and
  // only recordIndex, on even i, for a logged one.
  std::optional<std::int64_t> bank, position, recordIndex;
  // Bound to columns 11 to 13 in order, all three NULL when absent.
  std::optional<std::array<std::int64_t, 3>> raw;
  double flow = 0;
  double temperature = 0;
  double dose = 0;
  std::int64_t readAt = 0;
};

// A minute's summary: (address, minute, source) and what it holds; source
// 0 where a version kept both sources in one row.
struct Minute {
  // first and last are the stamps of the minute's earliest and latest readings.
  std::int64_t address = 0, minute = 0, source = 0, readings = 0, first = 0, last = 0;
  // Index 0 is flow, 1 temperature, 2 dose, the order in which MinutesOf builds its values and the
  // columns are bound and read.
  std::array<double, 3> low{}, high{};
  std::array<std::int64_t, 3> lowAt{}, highAt{};
  // Every field takes part, so the vector comparisons fail on any count, stamp or extreme that
  // differs.
  bool operator==(const Minute&) const = default;
};

// Found by googletest through argument-dependent lookup, so a failed comparison of Minutes prints
// their fields instead of raw bytes.
void PrintTo(const Minute& m, std::ostream* os) {
  *os << "{address " << m.address << ", minute " << m.minute << ", source " << m.source << ": "
      << m.readings << " readings " << m.first << ".." << m.last;
  for (int i = 0; i < 3; ++i) {
    *os << "; low " << m.low[i] << " at " << m.lowAt[i] << ", high " << m.high[i] << " at "
        << m.highAt[i];
  }
  *os << "}";
}

// Three instruments, both sources, several readings a minute over a few
// minutes, with values from small sets so that many readings of a minute
// share its lowest or highest value (the earliest of them is the one
// kept). A bank record and a logged reading of one instrument share a
// stamp.
std::vector<OldReading> OldReadings() {
  // A fixed seed: every run makes the same rows, so the expected minutes are the same on each run.
  std::mt19937 random(20261218);
  const std::int64_t t0 = 1773136800000;  // 2026-03-10 10:00:00.000
  const std::int64_t addresses[] = {255 * 65536 + 255 * 256 + 255, 1 * 65536 + 2 * 256 + 3,
                                    10 * 65536 + 11 * 256 + 12};
  const double doses[] = {0.5, 1.25, 2.0};
  std::vector<OldReading> rows;
  for (const std::int64_t address : addresses) {
    // Forty readings per source, 7 s apart: i = 39 lands 273 s after t0, so each instrument spans
    // five minutes with eight or nine readings per minute and source.
    for (int i = 0; i < 40; ++i) {
      OldReading bank;
      bank.address = address;
      bank.source = 1;
      // Bank stamps lie 100 ms after the logged one of the same i, except at i = 20, where both
      // are t0 + 140000: the shared stamp.
      bank.stamp = t0 + i * 7000 + (i == 20 ? 0 : 100);
      bank.keyIndex = 100 + i;
      // keyA is 100, 150 or 200 (flow 1.0, 1.5 or 2.0) and keyB 290 to 292, so extremes repeat
      // within a minute.
      bank.keyA = 100 + static_cast<std::int64_t>(random() % 3) * 50;
      bank.keyB = 290 + static_cast<std::int64_t>(random() % 3);
      bank.keyC = static_cast<double>(0x0C7B + random() % 2);
      bank.bank = 3;
      bank.position = i + 1;
      bank.recordIndex = bank.keyIndex;
      bank.raw =
          std::array<std::int64_t, 3>{bank.keyA, bank.keyB, static_cast<std::int64_t>(bank.keyC)};
      bank.flow = static_cast<double>(bank.keyA) / 100;
      bank.temperature = static_cast<double>(bank.keyB);
      // The dose follows keyC, so only two dose values occur among bank records.
      bank.dose = bank.keyC == 0x0C7B ? 1230 : 1240;
      bank.readAt = 1773130000000 + i;
      rows.push_back(bank);

      OldReading logged;
      logged.address = address;
      logged.source = 2;
      logged.stamp = t0 + i * 7000;  // whole seconds, as the log line has them
      logged.keyIndex = -1;
      logged.flow = 1.0 + static_cast<double>(random() % 3) * 0.5;
      logged.temperature = 270 + static_cast<double>(random() % 3);
      logged.dose = doses[random() % 3];
      // The keys are derived from the values, e.g. flow 1.5 gives keyA 150 and temperature 271
      // gives keyB 271.
      logged.keyA = static_cast<std::int64_t>(logged.flow * 100);
      logged.keyB = static_cast<std::int64_t>(logged.temperature);
      logged.keyC = logged.dose;
      if (i % 2 == 0) {  // a reading logged with its record; an imported line has none
        logged.recordIndex = i;
        logged.raw = std::array<std::int64_t, 3>{logged.keyA, logged.keyB, 0x0432};
      }
      logged.readAt = 1773130000000 + 1000 + i;
      rows.push_back(logged);
    }
  }
  return rows;
}

// What each minute holds, by the rules of the summary: per source, or both
// together (`perSource` false, source 0).
std::vector<Minute> MinutesOf(std::vector<OldReading> rows, bool perSource) {
  // Sorting puts each minute's readings in time order, with the bank record first at the shared
  // stamp, so `last` ends as the latest stamp and ties keep the earliest.
  std::sort(rows.begin(), rows.end(), [](const OldReading& a, const OldReading& b) {
    return std::tie(a.address, a.stamp, a.source) < std::tie(b.address, b.stamp, b.source);
  });
  std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, Minute> minutes;
  for (const OldReading& r : rows) {
    // With perSource false every reading goes to source 0, so both sources share one row a minute,
    // as version 2 kept them.
    const std::int64_t source = perSource ? r.source : 0;
    const std::array<double, 3> values{r.flow, r.temperature, r.dose};
    // Integer division: t0 = 1773136800000 gives minute 29552280, and every stamp up to t0 + 59999
    // falls in the same one.
    const auto key = std::make_tuple(r.address, r.stamp / 60000, source);
    const auto found = minutes.find(key);
    if (found == minutes.end()) {
      // A minute's first reading is its own lowest, highest, first and last.
      minutes[key] = Minute{r.address,
                            r.stamp / 60000,
                            source,
                            1,
                            r.stamp,
                            r.stamp,
                            values,
                            values,
                            {r.stamp, r.stamp, r.stamp},
                            {r.stamp, r.stamp, r.stamp}};
      continue;
    }
    Minute& m = found->second;
    ++m.readings;
    m.last = r.stamp;
    for (std::size_t i = 0; i < 3; ++i) {
      // Strict comparisons: a later reading equal to the current extreme leaves its stamp alone,
      // so the earliest of the tied readings is kept.
      if (values[i] < m.low[i]) m.low[i] = values[i], m.lowAt[i] = r.stamp;
      if (values[i] > m.high[i]) m.high[i] = values[i], m.highAt[i] = r.stamp;
    }
  }
  std::vector<Minute> out;
  // The map yields keys in ascending address, minute, source order, the same order as
  // StoredMinutes' ORDER BY, so the vectors compare element by element.
  for (const auto& [key, m] : minutes) out.push_back(m);
  return out;
}

// Owns one SQLite handle for a helper's lifetime; copying is deleted so the handle is closed
// exactly once.
class Connection {
 public:
  explicit Connection(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK) << path;
  }
  ~Connection() { sqlite3_close(db_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  sqlite3* Get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

void InsertReadings(const std::string& path, const std::vector<OldReading>& rows) {
  Connection db(path);
  // All rows go in one transaction, committed at the end.
  ASSERT_EQ(sqlite3_exec(db.Get(), "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(db.Get(), "INSERT INTO readings VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                         -1, &s, nullptr),
      SQLITE_OK);
  // Binds the value when present and NULL otherwise, for the nullable columns.
  const auto optional = [s](int i, const std::optional<std::int64_t>& v) {
    if (v) {
      sqlite3_bind_int64(s, i, *v);
    } else {
      sqlite3_bind_null(s, i);
    }
  };
  for (const OldReading& r : rows) {
    sqlite3_bind_int64(s, 1, r.address);
    sqlite3_bind_int64(s, 2, r.stamp);
    sqlite3_bind_int64(s, 3, r.source);
    sqlite3_bind_int64(s, 4, r.keyIndex);
    sqlite3_bind_int64(s, 5, r.keyA);
    sqlite3_bind_int64(s, 6, r.keyB);
    // key_c is declared without a type, so it keeps whatever is bound: an integer word for a bank
    // record, a real dose rate for a logged reading.
    if (r.source == 1) {
      sqlite3_bind_int64(s, 7, static_cast<std::int64_t>(r.keyC));
    } else {
      sqlite3_bind_double(s, 7, r.keyC);
    }
    optional(8, r.bank);
    optional(9, r.position);
    optional(10, r.recordIndex);
    for (int i = 0; i < 3; ++i) {
      optional(11 + i, r.raw ? std::optional<std::int64_t>((*r.raw)[static_cast<std::size_t>(i)])
                             : std::nullopt);
    }
    sqlite3_bind_double(s, 14, r.flow);
    sqlite3_bind_double(s, 15, r.temperature);
    sqlite3_bind_double(s, 16, r.dose);
    sqlite3_bind_int64(s, 17, r.readAt);
    ASSERT_EQ(sqlite3_step(s), SQLITE_DONE) << sqlite3_errmsg(db.Get());
    // Reset and cleared so the statement can run again for the next row.
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
  sqlite3_finalize(s);
  ASSERT_EQ(sqlite3_exec(db.Get(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
}

// Version 2's summary, as its program kept it.
void InsertVersion2Minutes(const std::string& path, const std::vector<Minute>& minutes) {
  Connection db(path);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(db.Get(), "INSERT INTO minutes VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                         -1, &s, nullptr),
      SQLITE_OK);
  for (const Minute& m : minutes) {
    sqlite3_bind_int64(s, 1, m.address);
    sqlite3_bind_int64(s, 2, m.minute);
    sqlite3_bind_int64(s, 3, m.readings);
    sqlite3_bind_int64(s, 4, m.first);
    sqlite3_bind_int64(s, 5, m.last);
    // Four columns per value, starting at 6: low, its stamp, high, its stamp; temperature
    // therefore takes parameters 10 to 13 and dose 14 to 17.
    for (int i = 0; i < 3; ++i) {
      const auto v = static_cast<std::size_t>(i);
      sqlite3_bind_double(s, 6 + 4 * i, m.low[v]);
      sqlite3_bind_int64(s, 7 + 4 * i, m.lowAt[v]);
      sqlite3_bind_double(s, 8 + 4 * i, m.high[v]);
      sqlite3_bind_int64(s, 9 + 4 * i, m.highAt[v]);
    }
    ASSERT_EQ(sqlite3_step(s), SQLITE_DONE) << sqlite3_errmsg(db.Get());
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
}

// The current schema's summary, as the file holds it.
std::vector<Minute> StoredMinutes(const std::string& path) {
  Connection db(path);
  sqlite3_stmt* s = nullptr;
  std::vector<Minute> out;
  EXPECT_EQ(
      sqlite3_prepare_v2(db.Get(),
                         "SELECT address, minute, source, readings, first_stamp, last_stamp,"
                         " low_flow, low_flow_at, high_flow, high_flow_at,"
                         " low_temperature, low_temperature_at, high_temperature,"
                         " high_temperature_at, low_dose, low_dose_at, high_dose, high_dose_at"
                         " FROM minutes ORDER BY address, minute, source",
                         -1, &s, nullptr),
      SQLITE_OK)
      << sqlite3_errmsg(db.Get());
  // Stops at the first result that is not a row, an error included, returning what was read so
  // far.
  while (sqlite3_step(s) == SQLITE_ROW) {
    Minute m;
    m.address = sqlite3_column_int64(s, 0);
    m.minute = sqlite3_column_int64(s, 1);
    m.source = sqlite3_column_int64(s, 2);
    m.readings = sqlite3_column_int64(s, 3);
    m.first = sqlite3_column_int64(s, 4);
    m.last = sqlite3_column_int64(s, 5);
    // Zero-based column indexes; with source in the SELECT they fall on the same numbers as the
    // one-based parameters of the version 2 insert.
    for (int i = 0; i < 3; ++i) {
      const auto v = static_cast<std::size_t>(i);
      m.low[v] = sqlite3_column_double(s, 6 + 4 * i);
      m.lowAt[v] = sqlite3_column_int64(s, 7 + 4 * i);
      m.high[v] = sqlite3_column_double(s, 8 + 4 * i);
      m.highAt[v] = sqlite3_column_int64(s, 9 + 4 * i);
    }
    out.push_back(m);
  }
  sqlite3_finalize(s);
  return out;
}

// The schema's statements, as SQLite keeps them.
std::vector<std::string> SchemaOf(const std::string& path) {
  Connection db(path);
  sqlite3_stmt* s = nullptr;
  std::vector<std::string> out;
  // sql is NULL for indexes SQLite makes itself, hence the coalesce; ordering by type and name
  // makes two files' lists comparable line by line.
  sqlite3_prepare_v2(db.Get(),
                     "SELECT type || ' ' || name || ': ' || coalesce(sql, '') FROM sqlite_master "
                     "ORDER BY type, name",
                     -1, &s, nullptr);
  while (sqlite3_step(s) == SQLITE_ROW) {
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  }
  sqlite3_finalize(s);
  return out;
}

// Rows of one file's readings that the other file lacks, both ways: every
// column compared as SQLite stores it.
long long ReadingsDiffering(const std::string& path, const std::string& other) {
  const std::string attach = "ATTACH '" + other + "' AS other;";
  Connection db(path);
  EXPECT_EQ(sqlite3_exec(db.Get(), attach.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  // Stays -1 when preparing or stepping fails, so a failure cannot pass as zero differing rows.
  long long differing = -1;
  // EXCEPT both ways counts rows found in only one file; the sum is 0 only when each side holds
  // the other's rows.
  if (sqlite3_prepare_v2(db.Get(),
                         "SELECT (SELECT count(*) FROM (SELECT * FROM main.readings EXCEPT "
                         "SELECT * FROM other.readings)) + (SELECT count(*) FROM (SELECT * FROM "
                         "other.readings EXCEPT SELECT * FROM main.readings))",
                         -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW) {
    differing = sqlite3_column_int64(s, 0);
  }
  sqlite3_finalize(s);
  return differing;
}

TEST(ArchiveMigration, EveryOlderSchemaKeepsEveryReadingAndGetsItsMinutesPerSourceAnew) {
  const std::vector<OldReading> rows = OldReadings();
  // The summary the migration must produce: one row per minute and source, whatever minutes table
  // the old file held.
  const std::vector<Minute> expected = MinutesOf(rows, true);
  // 240 rows against 30 minutes (3 instruments, 5 minutes, 2 sources), so the tie and shared-stamp
  // cases are exercised.
  ASSERT_GT(rows.size(), expected.size() * 5);  // several readings a minute and source
  ArchiveFolder folder;

  // Today's schema, as a new archive gets it.
  const std::string fresh = folder.Path("fresh.sqlite");
  // A new archive serves as the reference for what today's schema looks like.
  ASSERT_TRUE(OpenArchive(fresh).status.Ok());

  struct Case {
    int version;
    const char* name;
  } cases[] = {{1, "v1.sqlite"}, {2, "v2.sqlite"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version));
    const std::string path = folder.Path(c.name);
    std::string schema = kVersion1Schema;
    if (c.version >= 2) schema += kVersion2Minutes;
    // 1515476545 is the decimal form of the 0x5A545641 that the check after opening expects;
    // user_version names the schema the opener migrates from.
    SqlExec(path, schema + "PRAGMA application_id = 1515476545; PRAGMA user_version = " +
                      std::to_string(c.version) + ";");
    InsertReadings(path, rows);
    // Version 2's own minutes, both sources together under source 0, which the migration must
    // replace rather than keep.
    if (c.version == 2) InsertVersion2Minutes(path, MinutesOf(rows, false));
    const std::string before = folder.Path(std::string("before-") + c.name);
    // The file before opening, for comparing the readings column by column afterwards.
    std::filesystem::copy_file(path, before);

    auto opened = OpenArchive(path);
    ASSERT_TRUE(opened.status.Ok()) << opened.status.message;
    // The old file must be migrated in place, not taken for damaged and moved aside.
    EXPECT_TRUE(opened.damagedMovedTo.empty());
    EXPECT_EQ(SqlInt(path, "PRAGMA user_version"), kArchiveSchemaVersion);
    EXPECT_EQ(SqlInt(path, "PRAGMA application_id"), 0x5A545641);
    // The whole schema text, tables and indexes, must equal a fresh archive's.
    EXPECT_EQ(SchemaOf(path), SchemaOf(fresh));

    // Every reading as it was, column by column; the summary made from them.
    EXPECT_EQ(SqlInt(path, "SELECT count(*) FROM readings"), static_cast<long long>(rows.size()));
    EXPECT_EQ(ReadingsDiffering(path, before), 0);
    EXPECT_EQ(StoredMinutes(path), expected);

    // What the archive says of them.
    const ArchiveCheckResult check = opened.archive->Check();
    EXPECT_TRUE(check.intact);
    // Each i adds one bank record and one logged reading, so each source holds half of the 240
    // rows.
    EXPECT_EQ(check.bankReadings, static_cast<std::int64_t>(rows.size() / 2));
    EXPECT_EQ(check.logReadings, static_cast<std::int64_t>(rows.size() / 2));
    std::vector<ArchiveInstrumentSummary> instruments;
    ASSERT_TRUE(opened.archive->Instruments(instruments).Ok());
    // Three addresses times two sources, each with its 40 readings.
    ASSERT_EQ(instruments.size(), 6u);
    for (const auto& i : instruments) EXPECT_EQ(i.readings, 40);

    // Today's upsert goes on from the migrated summary: a new lowest flow
    // speed in the first minute of 255.255.255's bank records.
    ArchivedReading lower = test::BankReading(99, 999, {2026, 3, 10, 10, 0, 30, 500});
    // Below 1.0, the lowest bank flow any row of this minute can have, so it becomes the new low.
    lower.flowSpeed = 0.25;
    lower.temperature = 291;  // within the minute's lowest and highest
    // Between the two bank doses, 1230 and 1240, so the dose extremes stay as they were.
    lower.doseRate = 1235;
    const ArchiveStoreResult stored = opened.archive->Store({lower});
    ASSERT_TRUE(stored.status.Ok()) << stored.status.message;
    ASSERT_EQ(stored.added, 1);
    std::vector<Minute> after = expected;
    // The first match in map order is the earliest minute of 255.255.255's bank records, the one
    // the new reading at 10:00:30.500 falls in.
    Minute& first = after[static_cast<std::size_t>(
        std::find_if(after.begin(), after.end(),
                     [](const Minute& m) { return m.address == 0xFFFFFF && m.source == 1; }) -
        after.begin())];
    // First and last stay: the minute's bank stamps run from t0 + 100 to t0 + 56100, and 30500 ms
    // lies between them.
    ++first.readings;
    first.low[0] = 0.25;
    first.lowAt[0] = ArchiveStampMs({2026, 3, 10, 10, 0, 30, 500});
    // The whole summary is compared, so any other minute the store touches fails the check.
    EXPECT_EQ(StoredMinutes(path), after);
  }
}

}  // namespace
}  // namespace ztv
