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
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "Archive.h"
#include "ArchiveJournal.h"
#include "PeriodThinning.h"
#include "SqliteMigrations.h"

namespace ztv {

namespace {

// "ZTVA": marks the file as ours (PRAGMA application_id).
constexpr std::int32_t kApplicationId = 0x5A545641;
constexpr int kBusyTimeoutMs = 5000;

// How a reading's minute joins the minute summary (see MinuteUpsert): the
// count, the first and last stamp, each value's lowest and highest with its
// stamp. `key` is the summary's primary key. Today's only: the migrations
// (SqliteMigrations.cpp) keep their own text of what their version did.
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

// The minute of a new reading into its summary, as the migration to
// version 3 did for every reading there: ?1 address, ?2 stamp, ?3..?5 the
// three values, ?6 the source.
const std::string& MinuteUpsert() {
  static const std::string upsert =
      std::string("INSERT INTO minutes VALUES(?1, ?2 / 60000, ?6, 1, ?2, ?2, ?3, ?2, ?3, ?2, ?4, "
                  "?2, ?4, ?2, ?5, ?2, ?5, ?2)") +
      MinuteMerge("address, minute, source");
  return upsert;
}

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
    case SQLITE_NOTADB:  // a file that is not SQLite's at all is told by its head (Identify)
      return ArchiveStatus::Kind::Damaged;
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
  Statement(sqlite3* db, const char* sql) {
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
  r.source = ArchiveSourceOf(s.Int(2));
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

// What the file behind a fresh connection is, learned through that
// connection only (see OpenArchive): Ok for an archive of ours, of this
// version or an older one, and for an empty file or an empty database.
ArchiveStatus Identify(sqlite3* db) {
  // The file's head, read through SQLite's own handle of it: a file that is
  // not an SQLite database at all is another program's, one with SQLite's
  // head that SQLite cannot read is damaged.
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file &&
      file->pMethods) {
    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) == SQLITE_OK && size > 0) {
      char head[16] = {};
      const int read = file->pMethods->xRead(file, head, sizeof head, 0);
      if ((read != SQLITE_OK && read != SQLITE_IOERR_SHORT_READ) ||
          std::memcmp(head, "SQLite format 3", sizeof head) != 0) {
        return Status(ArchiveStatus::Kind::NotAnArchive, "not an SQLite database");
      }
    }
  }
  int rc = SQLITE_OK;
  // Reading the schema reads the first page's tree: a damaged one fails here.
  const auto tables = QueryInt(db, "SELECT count(*) FROM sqlite_master", &rc);
  const auto app = tables ? QueryInt(db, "PRAGMA application_id", &rc) : std::nullopt;
  const auto version = app ? QueryInt(db, "PRAGMA user_version", &rc) : std::nullopt;
  // A file with SQLite's head that SQLite cannot read is damaged (its
  // SQLITE_NOTADB or SQLITE_CORRUPT); an I/O error or a lock is not.
  if (!version) return FromDb(db, rc);
  if (*tables == 0 && *app == 0 && *version == 0) return {};  // empty: made ours by Migrate
  if (*app != kApplicationId) {
    return Status(ArchiveStatus::Kind::NotAnArchive,
                  "another program's database, not an archive of readings");
  }
  if (*version > kArchiveSchemaVersion) {
    return Status(ArchiveStatus::Kind::NotAnArchive,
                  "an archive of a newer version (schema " + std::to_string(*version) +
                      ", this program knows up to " + std::to_string(kArchiveSchemaVersion) + ")");
  }
  return {};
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
  const std::vector<const char*>& migrations = SqliteMigrations();
  if (migrations.size() != kArchiveSchemaVersion) return fail(SQLITE_INTERNAL);
  for (auto v = *version; v < kArchiveSchemaVersion; ++v) {
    rc = Exec(db, migrations[static_cast<std::size_t>(v)]);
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

// A connection, closed on every way out.
struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

Db Connect(const std::string& name, int flags, ArchiveStatus& status) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) {
    status = FromDb(raw, rc);
    db.reset();
    return db;
  }
  sqlite3_extended_result_codes(raw, 0);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  status = {};
  return db;
}

sqlite3_file* FileOf(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
      !file->pMethods) {
    return nullptr;
  }
  return file;
}

// The file's name as an SQLite URI, for the read-only forms: "file:" and
// the path, with what a URI takes for its own escaped.
std::string UriOf(const std::string& path) {
  std::string uri = "file:";
#ifdef _WIN32
  if (path.size() > 1 && path[1] == ':') uri += "///";  // file:///C:/folder/archive.sqlite
#endif
  for (const char c : path) {
#ifdef _WIN32
    if (c == '\\') {
      uri += '/';
      continue;
    }
#endif
    if (c == '%' || c == '?' || c == '#') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      uri += hex;
    } else {
      uri += c;
    }
  }
  return uri;
}

std::int64_t UtcNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// For reading only, never written: read-only. Where the -wal and -shm can
// neither be opened nor made (another user's archive, a folder or a medium
// that cannot be written), SQLite reads a WAL database only as a file that
// no one changes while it is read (immutable); and so it is, as no program
// writes to an archive without its -wal.
Db OpenForReading(const std::string& path, ArchiveStatus& status) {
  Db db = Connect(UriOf(path) + "?mode=ro", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, status);
  if (db) status = Identify(db.get());
  if (status.kind == ArchiveStatus::Kind::ReadOnly) {
    db = Connect(UriOf(path) + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, status);
    if (db) status = Identify(db.get());
  }
  if (status.kind == ArchiveStatus::Kind::ReadOnly) {
    // Not even that: the file itself cannot be read.
    status = Status(ArchiveStatus::Kind::Failed, "cannot be read (" + status.message + ")");
  }
  if (!status.Ok()) db.reset();
  return db;
}

// A writer's look at the whole file before its first reading goes in, so
// that no reading is written into a damaged archive whichever page is
// damaged: PRAGMA quick_check reads every page of every tree. When it
// passes, the moment and the file's size are kept in the archive, and the
// next writer checks again only after `checkEveryMs`, or at once when the
// file is shorter than it was then (an archive only grows: a file that
// shrank was changed by something else). A cron job writing every minute
// pays for the check once a day, not every minute.
ArchiveStatus CheckWhenDue(sqlite3* db, const std::string& path,
                           const ArchiveOpenOptions& options) {
  const std::int64_t now = UtcNowMs();
  std::error_code ec;
  const auto size = std::filesystem::file_size(FsPath(path), ec);  // stat: opens nothing
  const std::int64_t bytes = ec ? 0 : static_cast<std::int64_t>(size);
  int rc = SQLITE_OK;
  if (options.checkEveryMs > 0) {
    const auto at =
        QueryInt(db, "SELECT CAST(value AS INTEGER) FROM meta WHERE name = 'checked_at'", &rc);
    const auto was =
        QueryInt(db, "SELECT CAST(value AS INTEGER) FROM meta WHERE name = 'checked_size'", &rc);
    if (at && was && *at <= now && now - *at < options.checkEveryMs && bytes >= *was) return {};
  }
  std::string problem;
  {
    Statement check(db, "PRAGMA quick_check");
    rc = check.Prepared() ? check.Step() : check.Code();
    for (; rc == SQLITE_ROW; rc = check.Step()) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check.Get(), 0));
      const std::string line = text ? text : "";
      if (line != "ok" && problem.empty()) problem = line;
    }
  }
  if (rc != SQLITE_DONE) return FromDb(db, rc);
  if (!problem.empty()) return Status(ArchiveStatus::Kind::Damaged, problem);
  // Remembered for the next writer; should it fail, the next one checks again.
  const std::string remember = "INSERT OR REPLACE INTO meta VALUES('checked_at', '" +
                               std::to_string(now) + "'), ('checked_size', '" +
                               std::to_string(bytes) + "')";
  Exec(db, remember.c_str());
  return {};
}

// For writing: made when it is missing (with leave), brought up to this
// schema, checked for damage when due.
Db OpenForWriting(const std::string& path, const ArchiveOpenOptions& options,
                  ArchiveStatus& status) {
  Db db = Connect(path, SQLITE_OPEN_READWRITE | (options.mayCreate ? SQLITE_OPEN_CREATE : 0),
                  status);
  if (!db) return db;
  sqlite3* c = db.get();
  status = Identify(c);
  if (status.Ok() && sqlite3_db_readonly(c, "main") == 1) {
    // SQLite opened a file it may not write for reading only.
    status = Status(ArchiveStatus::Kind::ReadOnly, "the file may not be written");
  }
  if (status.Ok()) {
    // Readers never wait for the writer, and a commit is one append to the log.
    int rc = SQLITE_OK;
    QueryInt(c, "PRAGMA journal_mode = WAL", &rc);
    if (rc == SQLITE_ROW) rc = Exec(c, "PRAGMA synchronous = NORMAL");
    if (rc == SQLITE_OK && options.maxBytes > 0) {
      const auto pageSize = QueryInt(c, "PRAGMA page_size", &rc).value_or(4096);
      const std::string cap = "PRAGMA max_page_count = " +
                              std::to_string(std::max<std::int64_t>(1, options.maxBytes / pageSize));
      QueryInt(c, cap.c_str(), &rc);
      if (rc == SQLITE_ROW) rc = SQLITE_OK;
    }
    status = rc == SQLITE_OK ? Migrate(c) : FromDb(c, rc);
  }
  if (status.Ok()) status = CheckWhenDue(c, path, options);
  if (!status.Ok()) db.reset();
  return db;
}

// The files this process found damaged and could not move aside yet (another
// program had them open), as they were then (size and time of change, by
// stat): the next writer tries to move such a file at once instead of
// reading it all again, so that a window archiving every second beside a
// program that holds the damaged file open does not check it each time.
class KnownDamage {
 public:
  static bool Has(const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto known = files_.find(path);
    return known != files_.end() && known->second == StateOf(path);
  }
  static void Add(const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    files_[path] = StateOf(path);
  }
  static void Remove(const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    files_.erase(path);
  }

 private:
  using State = std::pair<std::uintmax_t, std::filesystem::file_time_type>;
  static State StateOf(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(FsPath(path), ec);
    const auto changed = std::filesystem::last_write_time(FsPath(path), ec);
    return {ec ? 0 : size, changed};
  }
  static inline std::mutex mutex_;
  static inline std::map<std::string, State> files_;
};

// "archive.sqlite.damaged-2026-12-17T20-31" (local time), or with "-2",
// "-3" ... when that name is taken.
std::string DamagedName(const std::string& path) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M", &local);
  const std::string base = path + ".damaged-" + stamp;
  for (int n = 1;; ++n) {
    const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    std::error_code ec;
    if (!std::filesystem::exists(FsPath(name), ec) &&
        !std::filesystem::exists(FsPath(name + "-wal"), ec)) {
      return name;
    }
  }
}

// Moves a damaged archive aside whole, its -wal and -shm with it, and says
// where in `movedTo`. Only while no connection has it open, in this process
// or another: under an exclusive lock taken through a connection of our own,
// as SQLite itself takes one before it removes the -wal of its last
// connection (every connection to a WAL database holds a shared lock on its
// file). The -wal goes first: one left at the old name would be read into
// the new archive.
ArchiveStatus MoveAside(const std::string& path, std::string& movedTo) {
  movedTo.clear();
  std::error_code ec;
  if (!std::filesystem::exists(FsPath(path), ec)) return {};  // moved by another program already
  ArchiveStatus status;
  Db db = Connect(path, SQLITE_OPEN_READWRITE, status);
  if (!db) return status;
  sqlite3_file* file = FileOf(db.get());
  if (!file) return Status(ArchiveStatus::Kind::Failed, "no file handle");
  const ArchiveStatus inUse = Status(
      ArchiveStatus::Kind::Damaged,
      "damaged, and open in another program: not written to, and moved aside once it is closed");
  bool locked = false;
  for (int attempt = 0; attempt < 5 && !locked; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    locked = file->pMethods->xLock(file, SQLITE_LOCK_SHARED) == SQLITE_OK &&
             file->pMethods->xLock(file, SQLITE_LOCK_EXCLUSIVE) == SQLITE_OK;
    if (!locked) file->pMethods->xUnlock(file, SQLITE_LOCK_NONE);
  }
  if (!locked) {
    KnownDamage::Add(path);
    return inUse;
  }
  const std::string name = DamagedName(path);
#ifdef _WIN32
  // Windows renames no file that is open, ours included; and while any other
  // program has it open, the rename fails.
  file->pMethods->xUnlock(file, SQLITE_LOCK_NONE);
  db.reset();
#endif
  for (const char* suffix : {"-wal", "-shm", ""}) {
    const auto from = FsPath(path + suffix);
    if (!std::filesystem::exists(from, ec)) continue;
    std::filesystem::rename(from, FsPath(name + suffix), ec);
    if (ec) break;
  }
  if (db) file->pMethods->xUnlock(file, SQLITE_LOCK_NONE);
  if (!ec) KnownDamage::Remove(path);
  if (ec) {
    return Status(ArchiveStatus::Kind::Damaged, "damaged, and could not be moved aside to " +
                                                    name + " (" + ec.message() + ")");
  }
  movedTo = name;
  return {};
}

class SqliteArchive final : public IArchive {
 public:
  SqliteArchive(Db db, std::string path, const ArchiveOpenOptions& options)
      : db_(std::move(db)), path_(std::move(path)), options_(options) {}
  ~SqliteArchive() override { Disconnect(); }

  ArchiveStoreResult Store(const std::vector<ArchivedReading>& readings) override;
  ArchiveStatus Instruments(std::vector<ArchiveInstrumentSummary>& out) override;
  ArchiveStatus Readings(const ArchiveQuery& query, std::vector<ArchivedReading>& out) override;
  ArchiveCheckResult Check() override;

 private:
  // A statement's failure; damage it met is remembered, so that the next
  // store never writes into the file (whichever call met it: a chart
  // reading through the recorder's connection, a check).
  ArchiveStatus Fail(int code) {
    ArchiveStatus status = FromDb(db_.get(), code);
    if (status.kind == ArchiveStatus::Kind::Damaged) damageSeen_ = true;
    return status;
  }
  ArchiveStoreResult StoreHere(const std::vector<ArchivedReading>& readings);
  ArchiveStatus Thinned(std::int64_t address, std::int64_t from, std::int64_t to, int maxPoints,
                        std::vector<ArchivedReading>& out);
  void Rollback() { Exec(db_.get(), "ROLLBACK"); }
  // The file turned out damaged (or was moved away by another program):
  // it is not written again. The connection closes, the file is moved
  // aside whole and a new archive takes its place, `movedTo` saying where
  // the damaged one went. Without a connection when that cannot be done.
  ArchiveStatus Replace(std::string& movedTo);
  void Disconnect() {
    insert_.reset();
    minute_.reset();
    db_.reset();
  }

  Db db_;  // null after a damaged file could not be replaced: see lost_
  std::string path_;
  ArchiveOpenOptions options_;
  ArchiveStatus lost_;
  bool damageSeen_ = false;
  // Store's statements, prepared on its first call (a bank is 288 calls).
  std::unique_ptr<Statement> insert_;
  std::unique_ptr<Statement> minute_;
};

ArchiveStatus SqliteArchive::Replace(std::string& movedTo) {
  movedTo.clear();
  int moved = 0;
  if (db_) sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved);
  Disconnect();
  damageSeen_ = false;  // of the file closed now
  ArchiveStatus status;
  if (!moved && !KnownDamage::Has(path_)) {
    // Confirmed by a check of the whole file first: a failure that was not
    // damage moves nothing, and the archive goes on as it was.
    ArchiveOpenOptions confirm = options_;
    confirm.checkEveryMs = 0;
    db_ = OpenForWriting(path_, confirm, status);
    if (db_ || status.kind != ArchiveStatus::Kind::Damaged) {
      lost_ = WithPath(status, path_);
      return lost_;
    }
  }
  if (!moved) status = MoveAside(path_, movedTo);
  if (status.Ok()) db_ = OpenForWriting(path_, options_, status);
  lost_ = WithPath(status, path_);
  return lost_;
}

ArchiveStoreResult SqliteArchive::Store(const std::vector<ArchivedReading>& readings) {
  if (options_.readOnly) {
    return {WithPath(Status(ArchiveStatus::Kind::ReadOnly, "opened for reading only"), path_)};
  }
  std::string movedTo;
  if (!db_ || damageSeen_) {
    const ArchiveStatus replaced = Replace(movedTo);
    if (!replaced.Ok()) return {replaced};
  }
  ArchiveStoreResult result = StoreHere(readings);
  int moved = 0;
  if (result.status.kind == ArchiveStatus::Kind::ReadOnly) {
    sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved);
  }
  if (result.status.kind == ArchiveStatus::Kind::Damaged || moved) {
    std::string damagedTo;
    const ArchiveStatus replaced = Replace(damagedTo);
    if (!damagedTo.empty()) movedTo = damagedTo;
    if (replaced.Ok()) {
      result = StoreHere(readings);
    } else {
      result = {replaced};
    }
  }
  result.damagedMovedTo = movedTo;
  return result;
}

ArchiveStoreResult SqliteArchive::StoreHere(const std::vector<ArchivedReading>& readings) {
  ArchiveStoreResult result;
  if (readings.empty()) return result;
  int rc = Exec(db_.get(), "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) {
    result.status = Fail(rc);
    return result;
  }
  if (!insert_) {
    insert_ = std::make_unique<Statement>(
        db_.get(),
        "INSERT OR IGNORE INTO readings(address, stamp, source, key_index, key_a, key_b, key_c, "
        "bank, position, record_index, raw_flow, raw_temperature, raw_dose, flow_speed, "
        "temperature, dose_rate, read_at) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    minute_ = std::make_unique<Statement>(db_.get(), MinuteUpsert().c_str());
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
    insert.Bind(3, ArchiveSourceCode(r.source));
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
    if (sqlite3_changes(db_.get()) > 0) {
      ++added;
      minute.Bind(1, PackAddress(r.address));
      minute.Bind(2, stamp);
      minute.Bind(3, r.flowSpeed);
      minute.Bind(4, r.temperature);
      minute.Bind(5, r.doseRate);
      minute.Bind(6, ArchiveSourceCode(r.source));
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
  rc = Exec(db_.get(), "COMMIT");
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
  if (!db_) return lost_;
  Statement s(db_.get(),
              "SELECT address, source, min(stamp), max(stamp), count(*) FROM readings "
              "GROUP BY address, source ORDER BY address, source");
  if (!s.Prepared()) return Fail(s.Code());
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    ArchiveInstrumentSummary summary;
    summary.address = UnpackAddress(s.Int(0));
    summary.source = ArchiveSourceOf(s.Int(1));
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
  if (!db_) return lost_;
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
    Statement s(db_.get(),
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
    Statement s(db_.get(), select.c_str());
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

ArchiveStatus SqliteArchive::Thinned(std::int64_t address, std::int64_t from, std::int64_t to,
                                     int maxPoints, std::vector<ArchivedReading>& out) {
  // Whole minutes from their summary; the minutes cut by the period's ends
  // reading by reading, and of those only the stamp, the source and the
  // three values (see PeriodThinning).
  PeriodThinning thinning(from, to, maxPoints);
  const std::int64_t wholeFrom = thinning.WholeFrom();
  const std::int64_t wholeTo = thinning.WholeTo();
  int rc;

  // Reading by reading: [a, b].
  const auto readings = [&](std::int64_t a, std::int64_t b) {
    if (b < a) return SQLITE_DONE;
    Statement s(db_.get(),
                "SELECT stamp, source, flow_speed, temperature, dose_rate FROM readings "
                "WHERE address = ?1 AND stamp BETWEEN ?2 AND ?3");
    if (!s.Prepared()) return s.Code();
    s.Bind(1, address);
    s.Bind(2, a);
    s.Bind(3, b);
    int code;
    while ((code = s.Step()) == SQLITE_ROW) {
      thinning.TakeReading(s.Int(0), s.Int(1), {s.Real(2), s.Real(3), s.Real(4)});
    }
    return code;
  };
  if ((rc = readings(from, std::min(to, wholeFrom - 1))) != SQLITE_DONE) return Fail(rc);
  if (wholeTo > wholeFrom) {
    Statement s(db_.get(),
                "SELECT first_stamp, last_stamp, low_flow, low_flow_at, high_flow, high_flow_at, "
                "low_temperature, low_temperature_at, high_temperature, high_temperature_at, "
                "low_dose, low_dose_at, high_dose, high_dose_at, source FROM minutes "
                "WHERE address = ?1 AND minute BETWEEN ?2 AND ?3");
    if (!s.Prepared()) return Fail(s.Code());
    s.Bind(1, address);
    s.Bind(2, wholeFrom / PeriodThinning::kMsPerMinute);
    s.Bind(3, wholeTo / PeriodThinning::kMsPerMinute - 1);
    while ((rc = s.Step()) == SQLITE_ROW) {
      thinning.TakeMinute(s.Int(0), s.Int(1), s.Int(14), {s.Real(2), s.Real(6), s.Real(10)},
                          {s.Int(3), s.Int(7), s.Int(11)}, {s.Real(4), s.Real(8), s.Real(12)},
                          {s.Int(5), s.Int(9), s.Int(13)});
    }
    if (rc != SQLITE_DONE) return Fail(rc);
  }
  if ((rc = readings(std::max(wholeTo, wholeFrom), to)) != SQLITE_DONE) return Fail(rc);

  // The readings of the moments kept, in time order: (stamp, source).
  const std::vector<std::pair<std::int64_t, std::int64_t>> moments = thinning.Moments();
  Statement at(db_.get(), (std::string("SELECT ") + kReadingColumns +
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
  if (!db_) {
    result.status = lost_;
    return result;
  }
  {
    Statement s(db_.get(), "PRAGMA integrity_check");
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
        result.problems.push_back(sqlite3_errmsg(db_.get()));
      } else {
        return result;
      }
    }
    result.intact = result.problems.empty();
    if (!result.intact) damageSeen_ = true;
  }
  int rc = SQLITE_OK;
  result.schemaVersion =
      static_cast<int>(QueryInt(db_.get(), "PRAGMA user_version", &rc).value_or(0));
  if (result.intact) {
    Statement s(db_.get(), "SELECT source, count(*) FROM readings GROUP BY source");
    if (!s.Prepared()) {
      result.status = Fail(s.Code());
      return result;
    }
    while ((rc = s.Step()) == SQLITE_ROW) {
      (ArchiveSourceOf(s.Int(0)) == ArchiveSource::Log ? result.logReadings : result.bankReadings) =
          s.Int(1);
    }
    if (rc != SQLITE_DONE) result.status = Fail(rc);
    return result;
  }
  // A damaged file: the readings that can still be read, one by one in the
  // order of the file's tree, up to the first that cannot.
  result.countsComplete = false;
  Statement s(db_.get(), "SELECT source FROM readings");
  if (!s.Prepared()) return result;
  while ((rc = s.Step()) == SQLITE_ROW) {
    ++(ArchiveSourceOf(s.Int(0)) == ArchiveSource::Log ? result.logReadings : result.bankReadings);
  }
  result.countsComplete = rc == SQLITE_DONE;
  return result;
}

}  // namespace

// Opening the archive, the one way every process does it. Nothing but
// SQLite ever opens, reads or closes the archive's file, its -wal or its
// -shm while a connection to it may be open in this process. SQLite's locks
// are POSIX advisory locks, and POSIX drops all of a process's locks on a
// file when any descriptor of that file is closed: a stream that peeked at
// the file's head and closed again would unlock a connection the process
// already holds (the window's recorder, when its chart opens the archive),
// and the next program to close the archive would take itself for the last
// one and delete the -wal and -shm under it (SQLite's "How To Corrupt An
// SQLite Database File", 2.2). So what a file is (ours, another program's,
// damaged, newer, empty) is learned through the connection itself (its head
// through SQLite's own handle, the rest by queries); whether it is there and
// whether it is a folder through stat, which opens nothing. Two connections
// in one process are safe that way: SQLite keeps one set of locks per file
// for all of them, and holds a closed connection's descriptor open while
// another still has locks.
ArchiveOpenResult OpenArchive(const std::string& path, const ArchiveOpenOptions& options) {
  ArchiveOpenResult result;
  std::error_code ec;
  const auto state = std::filesystem::status(FsPath(path), ec);
  if (!ec && std::filesystem::is_directory(state)) {
    result.status = WithPath(Status(ArchiveStatus::Kind::NotAnArchive, "a folder"), path);
    return result;
  }
  if (ec || !std::filesystem::exists(state)) {
    if (!options.mayCreate || options.readOnly) {
      result.status = Status(ArchiveStatus::Kind::Missing, path);
      return result;
    }
    ec.clear();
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
  }

  ArchiveStatus status;
  if (options.readOnly) {
    Db db = OpenForReading(path, status);
    result.status = WithPath(status, path);
    if (db) result.archive = std::make_unique<SqliteArchive>(std::move(db), path, options);
    return result;
  }
  Db db;
  if (KnownDamage::Has(path)) {
    status = Status(ArchiveStatus::Kind::Damaged, "damaged");
  } else {
    db = OpenForWriting(path, options, status);
  }
  if (status.kind == ArchiveStatus::Kind::Damaged) {
    // Never written to: moved aside whole, and a new archive in its place.
    status = MoveAside(path, result.damagedMovedTo);
    if (status.Ok()) db = OpenForWriting(path, options, status);
  }
  result.status = WithPath(status, path);
  if (db) result.archive = WithJournal(std::make_unique<SqliteArchive>(std::move(db), path, options));
  return result;
}

}  // namespace ztv
