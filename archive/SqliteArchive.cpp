// The archive in an SQLite database, through SQLite's C API.
//
// The key. Most users keep the default address 255.255.255, so two
// instruments are told apart only by what they measured: a reading is the
// same reading when the address, the source, the time stamp and what the
// instrument said are the same.
//  - A bank record: its record index and its three raw words. Exporting the
//    same bank again adds nothing; a bank the instrument has overwritten in
//    part adds the new records only (they differ in stamp, index or words);
//    two instruments at one address differ in their words or stamps.
//  - A current-data reading (logged, read once, or imported from a log
//    file): the three values as the log line gives them (flow speed in
//    0.01 m/s, whole kelvins, the dose rate's value) and the stamp to the
//    second. A log line has no record index and no raw words, so these are
//    not part of its key; that way a reading logged with the archive on and
//    the same line imported later from ZTV.txt are one reading. Two readings
//    in the same second with the same values are one reading.
// The key is the table's primary key (a WITHOUT ROWID table), which also
// keeps the readings in (address, stamp) order on disk: a period of one
// instrument is one range of the tree.
//
// Beside the readings, each instrument's minutes, per source (schema
// version 3): the count, the first and last stamp, and the lowest and
// highest of each value with its stamp, updated with every reading stored.
// A chart of a long period is thinned from them, one row a minute, instead
// of from every reading (a 30-day range at 1 s is 2.6 million readings,
// 43,200 minutes); each source on its own, so that a dense log never
// crowds a bank's records out of the chart.

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "Archive.h"
#include "ArchiveJournal.h"

namespace ztv {

namespace {

// "ZTVA": marks the file as ours (PRAGMA application_id).
constexpr std::int32_t kApplicationId = 0x5A545641;
constexpr int kBusyTimeoutMs = 5000;

// How a reading's minute joins the minute summary (see MinuteUpsert): the
// count, the first and last stamp, each value's lowest and highest with its
// stamp. `key` is the summary's primary key.
std::string MinuteMerge(const char* key) {
  std::string merge = " ON CONFLICT(";
  merge += key;
  merge += ") DO UPDATE SET "
    "readings = readings + 1,"
    "first_stamp = min(first_stamp, excluded.first_stamp),"
    "last_stamp = max(last_stamp, excluded.last_stamp),"
    "low_flow_at = iif(excluded.low_flow < low_flow, excluded.low_flow_at, low_flow_at),"
    "low_flow = min(low_flow, excluded.low_flow),"
    "high_flow_at = iif(excluded.high_flow > high_flow, excluded.high_flow_at, high_flow_at),"
    "high_flow = max(high_flow, excluded.high_flow),"
    "low_temperature_at = iif(excluded.low_temperature < low_temperature, "
    "  excluded.low_temperature_at, low_temperature_at),"
    "low_temperature = min(low_temperature, excluded.low_temperature),"
    "high_temperature_at = iif(excluded.high_temperature > high_temperature, "
    "  excluded.high_temperature_at, high_temperature_at),"
    "high_temperature = max(high_temperature, excluded.high_temperature),"
    "low_dose_at = iif(excluded.low_dose < low_dose, excluded.low_dose_at, low_dose_at),"
    "low_dose = min(low_dose, excluded.low_dose),"
    "high_dose_at = iif(excluded.high_dose > high_dose, excluded.high_dose_at, high_dose_at),"
    "high_dose = max(high_dose, excluded.high_dose)";
  return merge;
}

// The migrations: Migrations()[v] brings a database of version v to v + 1.
// Version 0 is an empty file. A new version appends its step here and
// raises kArchiveSchemaVersion; a database is never taken back.
const std::vector<std::string>& Migrations() {
  static const std::vector<std::string> migrations = {
      // 0 -> 1
      "CREATE TABLE meta(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "INSERT INTO meta VALUES('application', 'ZTV archive of readings');"
      "CREATE TABLE readings("
      "  address INTEGER NOT NULL,"    // a * 65536 + b * 256 + c
      "  stamp INTEGER NOT NULL,"      // ms since 1970 of the local time as it is
      "  source INTEGER NOT NULL,"     // 1 bank export, 2 current data
      "  key_index INTEGER NOT NULL,"  // bank: the record index; current data: -1
      "  key_a INTEGER NOT NULL,"      // bank: raw flow speed;  current: 0.01 m/s
      "  key_b INTEGER NOT NULL,"      // bank: raw temperature; current: K
      "  key_c NOT NULL,"              // bank: raw dose rate;   current: its value
      "  bank INTEGER,"                // 0..9 for a bank record
      "  position INTEGER,"            // 1..288 for a bank record
      "  record_index INTEGER,"        // NULL when not known (an imported line)
      "  raw_flow INTEGER,"
      "  raw_temperature INTEGER,"
      "  raw_dose INTEGER,"
      "  flow_speed REAL NOT NULL,"    // m/s
      "  temperature REAL NOT NULL,"   // K
      "  dose_rate REAL NOT NULL,"
      "  read_at INTEGER NOT NULL,"    // UTC ms since 1970 when it was read
      "  PRIMARY KEY(address, stamp, source, key_index, key_a, key_b, key_c)"
      ") WITHOUT ROWID;",
      // 1 -> 2: each instrument's minutes with their lowest and highest values
      // and when they were read, kept as readings are stored, so that a chart
      // of a long period reads one row a minute instead of one a reading.
      std::string("CREATE TABLE minutes("
                  "  address INTEGER NOT NULL,"
                  "  minute INTEGER NOT NULL,"  // stamp / 60000
                  "  readings INTEGER NOT NULL,"
                  "  first_stamp INTEGER NOT NULL, last_stamp INTEGER NOT NULL,"
                  "  low_flow REAL NOT NULL, low_flow_at INTEGER NOT NULL,"
                  "  high_flow REAL NOT NULL, high_flow_at INTEGER NOT NULL,"
                  "  low_temperature REAL NOT NULL, low_temperature_at INTEGER NOT NULL,"
                  "  high_temperature REAL NOT NULL, high_temperature_at INTEGER NOT NULL,"
                  "  low_dose REAL NOT NULL, low_dose_at INTEGER NOT NULL,"
                  "  high_dose REAL NOT NULL, high_dose_at INTEGER NOT NULL,"
                  "  PRIMARY KEY(address, minute)"
                  ") WITHOUT ROWID;"
                  "INSERT INTO minutes SELECT address, stamp / 60000, 1, stamp, stamp, "
                  "flow_speed, stamp, flow_speed, stamp, temperature, stamp, temperature, "
                  "stamp, dose_rate, stamp, dose_rate, stamp "
                  "FROM readings WHERE true ORDER BY address, stamp") +
          MinuteMerge("address, minute"),
      // 2 -> 3: the minutes per source as well, so that a chart thins a
      // bank's records and the logged readings each on its own.
      std::string("DROP TABLE minutes;"
                  "CREATE TABLE minutes("
                  "  address INTEGER NOT NULL,"
                  "  minute INTEGER NOT NULL,"  // stamp / 60000
                  "  source INTEGER NOT NULL,"  // as in readings
                  "  readings INTEGER NOT NULL,"
                  "  first_stamp INTEGER NOT NULL, last_stamp INTEGER NOT NULL,"
                  "  low_flow REAL NOT NULL, low_flow_at INTEGER NOT NULL,"
                  "  high_flow REAL NOT NULL, high_flow_at INTEGER NOT NULL,"
                  "  low_temperature REAL NOT NULL, low_temperature_at INTEGER NOT NULL,"
                  "  high_temperature REAL NOT NULL, high_temperature_at INTEGER NOT NULL,"
                  "  low_dose REAL NOT NULL, low_dose_at INTEGER NOT NULL,"
                  "  high_dose REAL NOT NULL, high_dose_at INTEGER NOT NULL,"
                  "  PRIMARY KEY(address, minute, source)"
                  ") WITHOUT ROWID;"
                  "INSERT INTO minutes SELECT address, stamp / 60000, source, 1, stamp, stamp, "
                  "flow_speed, stamp, flow_speed, stamp, temperature, stamp, temperature, "
                  "stamp, dose_rate, stamp, dose_rate, stamp "
                  "FROM readings WHERE true ORDER BY address, stamp") +
          MinuteMerge("address, minute, source"),
  };
  return migrations;
}

// The minute of a new reading into its summary, as the migration above
// does for every reading: ?1 address, ?2 stamp, ?3..?5 the three values,
// ?6 the source.
const std::string& MinuteUpsert() {
  static const std::string upsert =
      std::string("INSERT INTO minutes VALUES(?1, ?2 / 60000, ?6, 1, ?2, ?2, ?3, ?2, ?3, ?2, ?4, "
                  "?2, ?4, ?2, ?5, ?2, ?5, ?2)") +
      MinuteMerge("address, minute, source");
  return upsert;
}
constexpr std::int64_t kMsPerMinute = 60000;

constexpr const char* kReadingColumns =
    "address, stamp, source, bank, position, record_index, raw_flow, raw_temperature, raw_dose, "
    "flow_speed, temperature, dose_rate, read_at";

ArchiveStatus::Kind KindOf(int code) {
  switch (code & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return ArchiveStatus::Kind::Ok;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ArchiveStatus::Kind::Busy;
    case SQLITE_FULL:
      return ArchiveStatus::Kind::DiskFull;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
      return ArchiveStatus::Kind::ReadOnly;
    case SQLITE_CORRUPT:
      return ArchiveStatus::Kind::Damaged;
    case SQLITE_NOTADB:
      return ArchiveStatus::Kind::NotAnArchive;
    default:
      return ArchiveStatus::Kind::Failed;
  }
}

ArchiveStatus Status(ArchiveStatus::Kind kind, std::string message) {
  return {kind, std::move(message)};
}

ArchiveStatus FromDb(sqlite3* db, int code) {
  std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  // An I/O error that was a full disk is a full disk.
  if ((code & 0xff) == SQLITE_IOERR && db && sqlite3_system_errno(db) == ENOSPC) {
    return Status(ArchiveStatus::Kind::DiskFull, message);
  }
  return Status(KindOf(code), message);
}

std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A prepared statement, finalized on every way out.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    code_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    prepared_ = code_ == SQLITE_OK && stmt_;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool Prepared() const { return prepared_; }
  int Code() const { return code_; }
  sqlite3_stmt* Get() const { return stmt_; }
  int Step() { return code_ = sqlite3_step(stmt_); }
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  void Bind(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void Bind(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
  void BindNull(int i) { sqlite3_bind_null(stmt_, i); }
  std::int64_t Int(int i) const { return sqlite3_column_int64(stmt_, i); }
  double Real(int i) const { return sqlite3_column_double(stmt_, i); }
  bool Null(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  int code_ = SQLITE_OK;
  bool prepared_ = false;
};

int Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// One integer of a PRAGMA or a one-value query; nothing when it fails.
std::optional<std::int64_t> QueryInt(sqlite3* db, const char* sql, int* code = nullptr) {
  Statement s(db, sql);
  const int rc = s.Prepared() ? s.Step() : s.Code();
  if (code) *code = rc;
  if (rc != SQLITE_ROW) return std::nullopt;
  return s.Int(0);
}

std::int64_t PackAddress(const ArchiveAddress& a) {
  return (std::int64_t{a[0]} << 16) | (std::int64_t{a[1]} << 8) | a[2];
}

ArchiveAddress UnpackAddress(std::int64_t v) {
  return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

ArchivedReading ReadingAt(const Statement& s) {
  ArchivedReading r;
  r.address = UnpackAddress(s.Int(0));
  r.stamp = ArchiveStampFromMs(s.Int(1));
  r.source = s.Int(2) == 2 ? ArchiveSource::Log : ArchiveSource::BankExport;
  r.bank = s.Null(3) ? -1 : static_cast<int>(s.Int(3));
  r.position = s.Null(4) ? 0 : static_cast<int>(s.Int(4));
  if (!s.Null(5)) r.recordIndex = static_cast<std::uint16_t>(s.Int(5));
  if (!s.Null(6) && !s.Null(7) && !s.Null(8)) {
    r.raw = std::array<std::uint16_t, 3>{static_cast<std::uint16_t>(s.Int(6)),
                                         static_cast<std::uint16_t>(s.Int(7)),
                                         static_cast<std::uint16_t>(s.Int(8))};
  }
  r.flowSpeed = s.Real(9);
  r.temperature = s.Real(10);
  r.doseRate = s.Real(11);
  r.readAtUtcMs = s.Int(12);
  return r;
}

// What a file that is there already is, before anything of ours touches it.
enum class FileKind { Missing, Empty, SqliteMagic, Foreign, Unreadable };

FileKind Inspect(const std::string& path, std::string& why) {
  std::error_code ec;
  const auto fsPath = FsPath(path);
  const auto state = std::filesystem::status(fsPath, ec);
  if (ec || !std::filesystem::exists(state)) return FileKind::Missing;
  if (std::filesystem::is_directory(state)) {
    why = "a folder";
    return FileKind::Foreign;
  }
  std::ifstream in(fsPath, std::ios::binary);
  if (!in) {
    why = std::strerror(errno);
    return FileKind::Unreadable;
  }
  char head[16] = {};
  in.read(head, sizeof head);
  const auto got = in.gcount();
  if (got == 0) return FileKind::Empty;
  if (got == 16 && std::memcmp(head, "SQLite format 3", 16) == 0) return FileKind::SqliteMagic;
  why = "not an SQLite database";
  return FileKind::Foreign;
}

// Reads a file that starts like an SQLite database, without writing to it:
// ours (of this version or an older one), another program's, or damaged.
ArchiveStatus Validate(const std::string& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  ArchiveStatus result;
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Reading the schema reads the first page's tree: a damaged one fails here.
    const auto tables = QueryInt(db, "SELECT count(*) FROM sqlite_master", &rc);
    const auto app = tables ? QueryInt(db, "PRAGMA application_id", &rc) : std::nullopt;
    const auto version = app ? QueryInt(db, "PRAGMA user_version", &rc) : std::nullopt;
    if (!version) {
      result = FromDb(db, rc);
      // A file with SQLite's header that SQLite cannot read is damaged.
      if (result.kind == ArchiveStatus::Kind::NotAnArchive ||
          result.kind == ArchiveStatus::Kind::Failed) {
        result.kind = ArchiveStatus::Kind::Damaged;
      }
    } else if (*tables == 0 && *app == 0 && *version == 0) {
      // An empty database: made ours by the first migration.
    } else if (*app != kApplicationId) {
      result = Status(ArchiveStatus::Kind::NotAnArchive,
                      "another program's database, not an archive of readings");
    } else if (*version > kArchiveSchemaVersion) {
      result = Status(ArchiveStatus::Kind::NotAnArchive,
                      "an archive of a newer version (schema " + std::to_string(*version) +
                          ", this program knows up to " +
                          std::to_string(kArchiveSchemaVersion) + ")");
    }
  } else {
    result = FromDb(db, rc);
  }
  sqlite3_close(db);
  return result;
}

class SqliteArchive final : public IArchive {
 public:
  explicit SqliteArchive(sqlite3* db) : db_(db) {}
  ~SqliteArchive() override {
    insert_.reset();
    minute_.reset();
    sqlite3_close(db_);
  }

  ArchiveStoreResult Store(const std::vector<ArchivedReading>& readings) override;
  ArchiveStatus Instruments(std::vector<ArchiveInstrumentSummary>& out) override;
  ArchiveStatus Readings(const ArchiveQuery& query, std::vector<ArchivedReading>& out) override;
  ArchiveCheckResult Check() override;

 private:
  ArchiveStatus Fail(int code) { return FromDb(db_, code); }
  ArchiveStatus Thinned(std::int64_t address, std::int64_t from, std::int64_t to, int maxPoints,
                        std::vector<ArchivedReading>& out);
  void Rollback() { Exec(db_, "ROLLBACK"); }

  sqlite3* db_;
  // Store's statements, prepared on its first call (a bank is 288 calls).
  std::unique_ptr<Statement> insert_;
  std::unique_ptr<Statement> minute_;
};

ArchiveStoreResult SqliteArchive::Store(const std::vector<ArchivedReading>& readings) {
  ArchiveStoreResult result;
  if (readings.empty()) return result;
  int rc = Exec(db_, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) {
    result.status = Fail(rc);
    return result;
  }
  if (!insert_) {
    insert_ = std::make_unique<Statement>(
        db_,
        "INSERT OR IGNORE INTO readings(address, stamp, source, key_index, key_a, key_b, key_c, "
        "bank, position, record_index, raw_flow, raw_temperature, raw_dose, flow_speed, "
        "temperature, dose_rate, read_at) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    minute_ = std::make_unique<Statement>(db_, MinuteUpsert().c_str());
  }
  if (!insert_->Prepared() || !minute_->Prepared()) {
    result.status = Fail(insert_->Prepared() ? minute_->Code() : insert_->Code());
    insert_.reset();
    minute_.reset();
    Rollback();
    return result;
  }
  Statement& insert = *insert_;
  Statement& minute = *minute_;
  int added = 0;
  int duplicates = 0;
  for (const ArchivedReading& r : readings) {
    const bool bankRecord = r.source == ArchiveSource::BankExport;
    std::int64_t stamp = ArchiveStampMs(r.stamp);
    insert.Bind(1, PackAddress(r.address));
    insert.Bind(3, std::int64_t{bankRecord ? 1 : 2});
    if (bankRecord) {
      const auto raw = r.raw.value_or(std::array<std::uint16_t, 3>{});
      insert.Bind(4, std::int64_t{r.recordIndex.value_or(0)});
      insert.Bind(5, std::int64_t{raw[0]});
      insert.Bind(6, std::int64_t{raw[1]});
      insert.Bind(7, std::int64_t{raw[2]});
      insert.Bind(8, std::int64_t{r.bank});
      insert.Bind(9, std::int64_t{r.position});
    } else {
      // As the log line has it: to the second, 0.01 m/s, whole degrees.
      stamp -= ((stamp % 1000) + 1000) % 1000;
      insert.Bind(4, std::int64_t{-1});
      insert.Bind(5, static_cast<std::int64_t>(std::llround(r.flowSpeed * 100)));
      insert.Bind(6, static_cast<std::int64_t>(std::llround(r.temperature)));
      insert.Bind(7, r.doseRate);
      insert.BindNull(8);
      insert.BindNull(9);
    }
    insert.Bind(2, stamp);
    if (r.recordIndex) insert.Bind(10, std::int64_t{*r.recordIndex});
    if (r.raw) {
      insert.Bind(11, std::int64_t{(*r.raw)[0]});
      insert.Bind(12, std::int64_t{(*r.raw)[1]});
      insert.Bind(13, std::int64_t{(*r.raw)[2]});
    }
    insert.Bind(14, r.flowSpeed);
    insert.Bind(15, r.temperature);
    insert.Bind(16, r.doseRate);
    insert.Bind(17, r.readAtUtcMs);
    rc = insert.Step();
    insert.Reset();
    if (rc != SQLITE_DONE) {
      result.status = Fail(rc);
      Rollback();
      return result;
    }
    if (sqlite3_changes(db_) > 0) {
      ++added;
      minute.Bind(1, PackAddress(r.address));
      minute.Bind(2, stamp);
      minute.Bind(3, r.flowSpeed);
      minute.Bind(4, r.temperature);
      minute.Bind(5, r.doseRate);
      minute.Bind(6, std::int64_t{bankRecord ? 1 : 2});
      rc = minute.Step();
      minute.Reset();
      if (rc != SQLITE_DONE) {
        result.status = Fail(rc);
        Rollback();
        return result;
      }
    } else {
      ++duplicates;
    }
  }
  rc = Exec(db_, "COMMIT");
  if (rc != SQLITE_OK) {
    result.status = Fail(rc);
    Rollback();
    return result;
  }
  result.added = added;
  result.duplicates = duplicates;
  return result;
}

ArchiveStatus SqliteArchive::Instruments(std::vector<ArchiveInstrumentSummary>& out) {
  out.clear();
  Statement s(db_,
              "SELECT address, source, min(stamp), max(stamp), count(*) FROM readings "
              "GROUP BY address, source ORDER BY address, source");
  if (!s.Prepared()) return Fail(s.Code());
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    ArchiveInstrumentSummary summary;
    summary.address = UnpackAddress(s.Int(0));
    summary.source = s.Int(1) == 2 ? ArchiveSource::Log : ArchiveSource::BankExport;
    summary.first = ArchiveStampFromMs(s.Int(2));
    summary.last = ArchiveStampFromMs(s.Int(3));
    summary.readings = s.Int(4);
    out.push_back(summary);
  }
  if (rc != SQLITE_DONE) {
    out.clear();
    return Fail(rc);
  }
  return {};
}

ArchiveStatus SqliteArchive::Readings(const ArchiveQuery& query,
                                      std::vector<ArchivedReading>& out) {
  out.clear();
  const std::int64_t address = PackAddress(query.address);
  const std::int64_t from = ArchiveStampMs(query.from);
  const std::int64_t to = ArchiveStampMs(query.to);
  if (to < from) return {};
  const std::string where = " FROM readings WHERE address = ?1 AND stamp BETWEEN ?2 AND ?3";
  int rc;

  // How many readings the period holds, from the minute summary: the
  // minutes at its ends may hold a few more outside it.
  std::int64_t count = 0;
  if (query.maxPoints > 0) {
    Statement s(db_,
                "SELECT total(readings) FROM minutes WHERE address = ?1 "
                "AND minute BETWEEN ?2 / 60000 AND ?3 / 60000");
    if (!s.Prepared()) return Fail(s.Code());
    s.Bind(1, address);
    s.Bind(2, from);
    s.Bind(3, to);
    if ((rc = s.Step()) != SQLITE_ROW) return Fail(rc);
    count = static_cast<std::int64_t>(s.Real(0));
  }

  const std::string select =
      std::string("SELECT ") + kReadingColumns + where + " ORDER BY stamp, source";
  if (query.maxPoints <= 0 || count <= query.maxPoints) {
    Statement s(db_, select.c_str());
    if (!s.Prepared()) return Fail(s.Code());
    s.Bind(1, address);
    s.Bind(2, from);
    s.Bind(3, to);
    while ((rc = s.Step()) == SQLITE_ROW) out.push_back(ReadingAt(s));
    if (rc != SQLITE_DONE) {
      out.clear();
      return Fail(rc);
    }
    return {};
  }
  return Thinned(address, from, to, query.maxPoints, out);
}

// A bucket of a thinned period: the moments of its first and last reading
// and of the lowest and highest value of each measurement.
struct Bucket {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::array<double, 3> low{};
  std::array<double, 3> high{};
  std::array<std::int64_t, 3> lowAt{};
  std::array<std::int64_t, 3> highAt{};
  bool used = false;

  void Take(std::int64_t firstAt, std::int64_t lastAt, const std::array<double, 3>& lows,
            const std::array<std::int64_t, 3>& lowsAt, const std::array<double, 3>& highs,
            const std::array<std::int64_t, 3>& highsAt) {
    if (!used || firstAt < first) first = firstAt;
    if (!used || lastAt > last) last = lastAt;
    for (int m = 0; m < 3; ++m) {
      if (!used || lows[m] < low[m]) {
        low[m] = lows[m];
        lowAt[m] = lowsAt[m];
      }
      if (!used || highs[m] > high[m]) {
        high[m] = highs[m];
        highAt[m] = highsAt[m];
      }
    }
    used = true;
  }
};

ArchiveStatus SqliteArchive::Thinned(std::int64_t address, std::int64_t from, std::int64_t to,
                                     int maxPoints, std::vector<ArchivedReading>& out) {
  // Equal buckets, each giving at most eight moments of each source. Whole
  // minutes come from their summary (one row a minute and source); only the
  // minutes cut by the period's ends, or a period of buckets under a
  // minute, are read reading by reading, and of those only the stamp, the
  // source and the three values.
  const std::int64_t buckets = std::max<std::int64_t>(1, maxPoints / 8);
  std::int64_t width = std::max<std::int64_t>(1, (to - from + buckets) / buckets);
  const bool byMinute = width >= kMsPerMinute;
  std::int64_t origin = from;
  std::int64_t wholeFrom = from;  // the whole minutes: [wholeFrom, wholeTo)
  std::int64_t wholeTo = from;
  if (byMinute) {
    width = (width + kMsPerMinute - 1) / kMsPerMinute * kMsPerMinute;
    origin = from / kMsPerMinute * kMsPerMinute;
    wholeFrom = (from + kMsPerMinute - 1) / kMsPerMinute * kMsPerMinute;
    wholeTo = std::max(wholeFrom, (to + 1) / kMsPerMinute * kMsPerMinute);
  }
  // The buckets of each source (1 bank export, 2 current data, as stored).
  const std::size_t count = static_cast<std::size_t>((to - origin) / width + 1);
  std::array<std::vector<Bucket>, 2> picked{std::vector<Bucket>(count), std::vector<Bucket>(count)};
  const auto bucketOf = [&](std::int64_t stamp, std::int64_t source) -> Bucket& {
    return picked[source == 1 ? 0 : 1][static_cast<std::size_t>((stamp - origin) / width)];
  };
  int rc;

  // Reading by reading: [a, b].
  const auto readings = [&](std::int64_t a, std::int64_t b) {
    if (b < a) return SQLITE_DONE;
    Statement s(db_,
                "SELECT stamp, source, flow_speed, temperature, dose_rate FROM readings "
                "WHERE address = ?1 AND stamp BETWEEN ?2 AND ?3");
    if (!s.Prepared()) return s.Code();
    s.Bind(1, address);
    s.Bind(2, a);
    s.Bind(3, b);
    int code;
    while ((code = s.Step()) == SQLITE_ROW) {
      const std::int64_t at = s.Int(0);
      const std::array<double, 3> v{s.Real(2), s.Real(3), s.Real(4)};
      bucketOf(at, s.Int(1)).Take(at, at, v, {at, at, at}, v, {at, at, at});
    }
    return code;
  };
  if ((rc = readings(from, std::min(to, wholeFrom - 1))) != SQLITE_DONE) return Fail(rc);
  if (wholeTo > wholeFrom) {
    Statement s(db_,
                "SELECT first_stamp, last_stamp, low_flow, low_flow_at, high_flow, high_flow_at, "
                "low_temperature, low_temperature_at, high_temperature, high_temperature_at, "
                "low_dose, low_dose_at, high_dose, high_dose_at, source FROM minutes "
                "WHERE address = ?1 AND minute BETWEEN ?2 AND ?3");
    if (!s.Prepared()) return Fail(s.Code());
    s.Bind(1, address);
    s.Bind(2, wholeFrom / kMsPerMinute);
    s.Bind(3, wholeTo / kMsPerMinute - 1);
    while ((rc = s.Step()) == SQLITE_ROW) {
      bucketOf(s.Int(0), s.Int(14))
          .Take(s.Int(0), s.Int(1), {s.Real(2), s.Real(6), s.Real(10)},
                {s.Int(3), s.Int(7), s.Int(11)}, {s.Real(4), s.Real(8), s.Real(12)},
                {s.Int(5), s.Int(9), s.Int(13)});
    }
    if (rc != SQLITE_DONE) return Fail(rc);
  }
  if ((rc = readings(std::max(wholeTo, wholeFrom), to)) != SQLITE_DONE) return Fail(rc);

  // The readings of the moments kept, in time order: (stamp, source).
  std::vector<std::pair<std::int64_t, std::int64_t>> moments;
  for (std::int64_t source = 1; source <= 2; ++source) {
    for (const Bucket& b : picked[static_cast<std::size_t>(source - 1)]) {
      if (!b.used) continue;
      moments.insert(moments.end(), {{b.first, source}, {b.last, source}});
      for (const std::int64_t at : b.lowAt) moments.emplace_back(at, source);
      for (const std::int64_t at : b.highAt) moments.emplace_back(at, source);
    }
  }
  std::sort(moments.begin(), moments.end());
  moments.erase(std::unique(moments.begin(), moments.end()), moments.end());
  Statement at(db_, (std::string("SELECT ") + kReadingColumns +
                     " FROM readings WHERE address = ?1 AND stamp = ?2 AND source = ?3")
                        .c_str());
  if (!at.Prepared()) return Fail(at.Code());
  for (const auto& [moment, source] : moments) {
    at.Bind(1, address);
    at.Bind(2, moment);
    at.Bind(3, source);
    while ((rc = at.Step()) == SQLITE_ROW) out.push_back(ReadingAt(at));
    at.Reset();
    if (rc != SQLITE_DONE) {
      out.clear();
      return Fail(rc);
    }
  }
  return {};
}

ArchiveCheckResult SqliteArchive::Check() {
  ArchiveCheckResult result;
  {
    Statement s(db_, "PRAGMA integrity_check");
    if (!s.Prepared()) {
      result.status = Fail(s.Code());
      return result;
    }
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.Get(), 0));
      const std::string line = text ? text : "";
      if (line != "ok") result.problems.push_back(line);
    }
    if (rc != SQLITE_DONE) {
      result.status = Fail(rc);
      if (result.status.kind == ArchiveStatus::Kind::Damaged) {
        result.status = {};
        result.problems.push_back(sqlite3_errmsg(db_));
      } else {
        return result;
      }
    }
    result.intact = result.problems.empty();
  }
  int rc = SQLITE_OK;
  result.schemaVersion = static_cast<int>(QueryInt(db_, "PRAGMA user_version", &rc).value_or(0));
  Statement s(db_, "SELECT source, count(*) FROM readings GROUP BY source");
  if (!s.Prepared()) {
    if (result.intact) result.status = Fail(s.Code());
    return result;
  }
  while ((rc = s.Step()) == SQLITE_ROW) {
    (s.Int(0) == 2 ? result.logReadings : result.bankReadings) = s.Int(1);
  }
  if (rc != SQLITE_DONE && result.intact) result.status = Fail(rc);
  return result;
}

// Brings the schema up to this version, in one transaction with the check
// that the file is still an empty database or ours (another program may have
// made it in between).
ArchiveStatus Migrate(sqlite3* db) {
  int rc = Exec(db, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return FromDb(db, rc);
  auto fail = [&](int code) {
    ArchiveStatus status = FromDb(db, code);
    Exec(db, "ROLLBACK");
    return status;
  };
  const auto tables = QueryInt(db, "SELECT count(*) FROM sqlite_master", &rc);
  if (!tables) return fail(rc);
  const auto app = QueryInt(db, "PRAGMA application_id", &rc);
  if (!app) return fail(rc);
  const auto version = QueryInt(db, "PRAGMA user_version", &rc);
  if (!version) return fail(rc);
  const bool empty = *tables == 0 && *app == 0 && *version == 0;
  if (!empty && (*app != kApplicationId || *version > kArchiveSchemaVersion)) {
    Exec(db, "ROLLBACK");
    return Status(ArchiveStatus::Kind::NotAnArchive, "not an archive of readings of this version");
  }
  if (Migrations().size() != kArchiveSchemaVersion) return fail(SQLITE_INTERNAL);
  for (auto v = *version; v < kArchiveSchemaVersion; ++v) {
    rc = Exec(db, Migrations()[static_cast<std::size_t>(v)].c_str());
    if (rc != SQLITE_OK) return fail(rc);
  }
  if (*version != kArchiveSchemaVersion) {
    const std::string set = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                            "; PRAGMA user_version = " + std::to_string(kArchiveSchemaVersion);
    rc = Exec(db, set.c_str());
    if (rc != SQLITE_OK) return fail(rc);
  }
  rc = Exec(db, "COMMIT");
  if (rc != SQLITE_OK) return fail(rc);
  return {};
}

ArchiveStatus WithPath(ArchiveStatus status, const std::string& path) {
  if (!status.Ok()) status.message = path + ": " + status.message;
  return status;
}

}  // namespace

ArchiveOpenResult OpenArchive(const std::string& path, const ArchiveOpenOptions& options) {
  ArchiveOpenResult result;
  std::string why;
  switch (Inspect(path, why)) {
    case FileKind::Foreign:
      result.status = WithPath(Status(ArchiveStatus::Kind::NotAnArchive, why), path);
      return result;
    case FileKind::Unreadable:
      result.status = WithPath(Status(ArchiveStatus::Kind::ReadOnly, why), path);
      return result;
    case FileKind::SqliteMagic:
      result.status = WithPath(Validate(path), path);
      if (!result.status.Ok()) return result;
      break;
    case FileKind::Missing: {
      if (!options.mayCreate) {
        result.status = Status(ArchiveStatus::Kind::Missing, path);
        return result;
      }
      std::error_code ec;
      const auto folder = FsPath(path).parent_path();
      if (!folder.empty()) std::filesystem::create_directories(folder, ec);
      if (ec) {
        const auto kind = ec == std::errc::no_space_on_device ? ArchiveStatus::Kind::DiskFull
                                                               : ArchiveStatus::Kind::ReadOnly;
        result.status = Status(kind, folder.u8string().empty()
                                         ? ec.message()
                                         : std::string(reinterpret_cast<const char*>(
                                                           folder.u8string().c_str())) +
                                               ": " + ec.message());
        return result;
      }
      break;
    }
    case FileKind::Empty:
      break;
  }

  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    result.status = WithPath(FromDb(db, rc), path);
    sqlite3_close(db);
    return result;
  }
  sqlite3_extended_result_codes(db, 0);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // Readers never wait for the writer, and a commit is one append to the log.
  QueryInt(db, "PRAGMA journal_mode = WAL", &rc);
  if (rc != SQLITE_ROW) {
    result.status = WithPath(FromDb(db, rc), path);
    sqlite3_close(db);
    return result;
  }
  rc = Exec(db, "PRAGMA synchronous = NORMAL");
  if (rc == SQLITE_OK && options.maxBytes > 0) {
    const auto pageSize = QueryInt(db, "PRAGMA page_size", &rc).value_or(4096);
    const std::string cap = "PRAGMA max_page_count = " +
                            std::to_string(std::max<std::int64_t>(1, options.maxBytes / pageSize));
    QueryInt(db, cap.c_str(), &rc);
    if (rc == SQLITE_ROW) rc = SQLITE_OK;
  }
  if (rc == SQLITE_OK) {
    result.status = WithPath(Migrate(db), path);
  } else {
    result.status = WithPath(FromDb(db, rc), path);
  }
  if (!result.status.Ok()) {
    sqlite3_close(db);
    return result;
  }
  result.archive = WithJournal(std::make_unique<SqliteArchive>(db));
  return result;
}

}  // namespace ztv
