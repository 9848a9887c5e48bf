// The archive on a PostgreSQL server, through libpq.
//
// The tables follow the local archive's (SqliteArchive.cpp), so that both
// hold a reading under the same key and answer the same queries alike:
//  - ztv.readings: one row a reading, its primary key the local archive's
//    (address, stamp, source, record index or -1, the three raw words or the
//    log line's three values). A reading already held is skipped
//    (INSERT ... ON CONFLICT DO NOTHING): a resend from any PC is harmless.
//  - ztv.minutes: each instrument's minutes per source (count, first and
//    last stamp, each value's lowest and highest with its stamp), kept by
//    the server with every reading added (a trigger), so that a writing PC
//    needs no right on it and a chart of a long period reads one row a
//    minute.
//  - ztv.schema_versions: the versions the schema went through; a version
//    is applied under an advisory lock, so two PCs starting at once upgrade
//    it once.
//  - ztv.reading_values: a view for Grafana and SQL users.
// Every statement with data in it is sent with its values as parameters
// (PQexecParams); the schema's statements are fixed texts.

#include "PgArchive.h"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ArchiveLocation.h"
#include "PeriodThinning.h"
#include "ServerSchema.h"

namespace ztv {

namespace {

// A store that lost to another PC's transaction (a deadlock or a
// serialization failure) is tried again this many times.
constexpr int kStoreAttempts = 5;

constexpr const char* kReadingColumns =
    "address, stamp, source, bank, position, record_index, raw_flow, raw_temperature, raw_dose, "
    "flow_speed, temperature, dose_rate, read_at";

// A result, cleared on every way out.
using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

std::string Number(std::int64_t v) { return std::to_string(v); }
std::string Number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

std::int64_t PackAddress(const ArchiveAddress& a) {
  return (std::int64_t{a[0]} << 16) | (std::int64_t{a[1]} << 8) | a[2];
}

ArchiveAddress UnpackAddress(std::int64_t v) {
  return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

// The failure's kind from its SQLSTATE.
ArchiveStatus::Kind KindOf(const char* state) {
  const std::string s = state ? state : "";
  if (s == "53100") return ArchiveStatus::Kind::DiskFull;
  if (s == "42501" || s == "25006") return ArchiveStatus::Kind::ReadOnly;
  if (s == "40P01" || s == "40001" || s == "55P03") return ArchiveStatus::Kind::Busy;
  if (s.rfind("XX", 0) == 0) return ArchiveStatus::Kind::Damaged;
  return ArchiveStatus::Kind::Failed;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

class Connection {
 public:
  explicit Connection(PGconn* conn) : conn_(conn) {}
  ~Connection() { PQfinish(conn_); }  // nothing for a connection handed on
  // Hands the connection on: this object no longer closes it.
  PGconn* Release() { return std::exchange(conn_, nullptr); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // A statement with its values as parameters (none is NULL unless given
  // as nullopt).
  Result Run(const char* sql, const std::vector<std::optional<std::string>>& params = {}) {
    std::vector<const char*> values;
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    return Result(PQexecParams(conn_, sql, static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0),
                  &PQclear);
  }
  // A fixed text of several statements (the schema's).
  Result RunScript(const char* sql) { return Result(PQexec(conn_, sql), &PQclear); }

  // What the server or libpq said of a failed result.
  ArchiveStatus Failure(const PGresult* result) const {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    std::string message = result ? PQresultErrorMessage(result) : "";
    if (message.empty()) message = PQerrorMessage(conn_);
    ArchiveStatus status{KindOf(state), Trimmed(message)};
    if (PQstatus(conn_) == CONNECTION_BAD) status.kind = ArchiveStatus::Kind::Failed;
    return status;
  }
  bool Gone() const { return PQstatus(conn_) == CONNECTION_BAD; }
  void Reset() { PQreset(conn_); }

 private:
  PGconn* conn_;
};

bool Ok(const Result& r) {
  const auto s = PQresultStatus(r.get());
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

std::int64_t Int(const Result& r, int row, int col) {
  return std::strtoll(PQgetvalue(r.get(), row, col), nullptr, 10);
}
double Real(const Result& r, int row, int col) {
  return std::strtod(PQgetvalue(r.get(), row, col), nullptr);
}
bool Null(const Result& r, int row, int col) { return PQgetisnull(r.get(), row, col) != 0; }

ArchivedReading ReadingAt(const Result& s, int row) {
  ArchivedReading r;
  r.address = UnpackAddress(Int(s, row, 0));
  r.stamp = ArchiveStampFromMs(Int(s, row, 1));
  r.source = ArchiveSourceOf(Int(s, row, 2));
  r.bank = Null(s, row, 3) ? -1 : static_cast<int>(Int(s, row, 3));
  r.position = Null(s, row, 4) ? 0 : static_cast<int>(Int(s, row, 4));
  if (!Null(s, row, 5)) r.recordIndex = static_cast<std::uint16_t>(Int(s, row, 5));
  if (!Null(s, row, 6) && !Null(s, row, 7) && !Null(s, row, 8)) {
    r.raw = std::array<std::uint16_t, 3>{static_cast<std::uint16_t>(Int(s, row, 6)),
                                         static_cast<std::uint16_t>(Int(s, row, 7)),
                                         static_cast<std::uint16_t>(Int(s, row, 8))};
  }
  r.flowSpeed = Real(s, row, 9);
  r.temperature = Real(s, row, 10);
  r.doseRate = Real(s, row, 11);
  r.readAtUtcMs = Int(s, row, 12);
  return r;
}

// Times and numbers as this program reads them, whatever the server's or
// the role's defaults: every double exactly, time stamps in UTC. Again
// after each new connection.
ArchiveStatus Settle(Connection& db) {
  Result settings = db.Run(
      "SELECT set_config('extra_float_digits', '3', false), set_config('TimeZone', 'UTC', false)");
  return Ok(settings) ? ArchiveStatus{} : db.Failure(settings.get());
}

class PgArchive final : public IArchive {
 public:
  PgArchive(PGconn* conn, std::string name) : db_(conn), name_(std::move(name)) {}

  ArchiveStoreResult Store(const std::vector<ArchivedReading>& readings) override;
  // A query is asked again once after a connection cut meanwhile.
  ArchiveStatus Instruments(std::vector<ArchiveInstrumentSummary>& out) override {
    return Twice([&] { return InstrumentsOnce(out); });
  }
  ArchiveStatus Readings(const ArchiveQuery& query, std::vector<ArchivedReading>& out) override {
    return Twice([&] { return ReadingsOnce(query, out); });
  }
  ArchiveCheckResult Check() override {
    ArchiveCheckResult result;
    result.status = Twice([&] {
      result = CheckOnce();
      return result.status;
    });
    return result;
  }

 private:
  ArchiveStatus Fail(const Result& r) {
    ArchiveStatus status = db_.Failure(r.get());
    status.message = name_ + ": " + status.message;
    return status;
  }
  // A connection the server or the network dropped made again, before a
  // call; its session settings with it.
  ArchiveStatus Reconnected() {
    if (!db_.Gone()) return {};
    db_.Reset();
    ArchiveStatus status = db_.Gone() ? db_.Failure(nullptr) : Settle(db_);
    if (!status.Ok()) status.message = name_ + ": " + status.message;
    return status;
  }
  template <class Call>
  ArchiveStatus Twice(const Call& call) {
    ArchiveStatus status = Reconnected();
    if (!status.Ok()) return status;
    status = call();
    if (status.Ok() || !db_.Gone()) return status;
    status = Reconnected();
    return status.Ok() ? call() : status;
  }
  ArchiveStatus InstrumentsOnce(std::vector<ArchiveInstrumentSummary>& out);
  ArchiveStatus ReadingsOnce(const ArchiveQuery& query, std::vector<ArchivedReading>& out);
  ArchiveCheckResult CheckOnce();
  ArchiveStoreResult StoreOnce(const std::vector<ArchivedReading>& readings);
  ArchiveStatus Thinned(std::int64_t address, std::int64_t from, std::int64_t to, int maxPoints,
                        std::vector<ArchivedReading>& out);

  Connection db_;
  std::string name_;  // the connection string as it may be shown
};

ArchiveStoreResult PgArchive::Store(const std::vector<ArchivedReading>& readings) {
  // Tried again after losing to another PC's transaction, and once after
  // a connection cut meanwhile (made again first): a transaction that did
  // not end in our COMMIT kept nothing, and one that did keeps the readings
  // under their keys, so sending them again adds no copy.
  ArchiveStoreResult result;
  bool cut = false;
  for (int attempt = 0; attempt < kStoreAttempts; ++attempt) {
    if (const ArchiveStatus connected = Reconnected(); !connected.Ok()) {
      result.status = connected;
      return result;
    }
    result = StoreOnce(readings);
    if (result.status.kind == ArchiveStatus::Kind::Busy) continue;
    if (db_.Gone() && !cut) {
      cut = true;
      continue;
    }
    break;
  }
  return result;
}

ArchiveStoreResult PgArchive::StoreOnce(const std::vector<ArchivedReading>& readings) {
  ArchiveStoreResult result;
  if (readings.empty()) return result;
  Result begin = db_.Run("BEGIN");
  if (!Ok(begin)) {
    result.status = Fail(begin);
    return result;
  }
  const auto fail = [&](const Result& r) {
    result.status = Fail(r);
    result.added = result.duplicates = 0;
    db_.Run("ROLLBACK");
    return result;
  };
  for (const ArchivedReading& r : readings) {
    const bool bankRecord = r.source == ArchiveSource::BankExport;
    std::int64_t stamp = ArchiveStampMs(r.stamp);
    std::vector<std::optional<std::string>> p(17);
    p[0] = Number(PackAddress(r.address));
    p[2] = Number(ArchiveSourceCode(r.source));
    if (bankRecord) {
      const auto raw = r.raw.value_or(std::array<std::uint16_t, 3>{});
      p[3] = Number(std::int64_t{r.recordIndex.value_or(0)});
      p[4] = Number(std::int64_t{raw[0]});
      p[5] = Number(std::int64_t{raw[1]});
      p[6] = Number(std::int64_t{raw[2]});
      p[7] = Number(std::int64_t{r.bank});
      p[8] = Number(std::int64_t{r.position});
    } else {
      // As the log line has it: to the second, 0.01 m/s, whole degrees.
      stamp -= ((stamp % 1000) + 1000) % 1000;
      p[3] = Number(std::int64_t{-1});
      p[4] = Number(static_cast<std::int64_t>(std::llround(r.flowSpeed * 100)));
      p[5] = Number(static_cast<std::int64_t>(std::llround(r.temperature)));
      p[6] = Number(r.doseRate);
    }
    p[1] = Number(stamp);
    if (r.recordIndex) p[9] = Number(std::int64_t{*r.recordIndex});
    if (r.raw) {
      p[10] = Number(std::int64_t{(*r.raw)[0]});
      p[11] = Number(std::int64_t{(*r.raw)[1]});
      p[12] = Number(std::int64_t{(*r.raw)[2]});
    }
    p[13] = Number(r.flowSpeed);
    p[14] = Number(r.temperature);
    p[15] = Number(r.doseRate);
    p[16] = Number(r.readAtUtcMs);
    Result insert = db_.Run(
        "INSERT INTO ztv.readings(address, stamp, source, key_index, key_a, key_b, key_c, "
        "bank, position, record_index, raw_flow, raw_temperature, raw_dose, flow_speed, "
        "temperature, dose_rate, read_at) "
        "VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13,$14,$15,$16,$17) "
        "ON CONFLICT DO NOTHING",
        p);
    if (!Ok(insert)) return fail(insert);
    if (std::strcmp(PQcmdTuples(insert.get()), "0") != 0) {
      ++result.added;
    } else {
      ++result.duplicates;
    }
  }
  Result commit = db_.Run("COMMIT");
  if (!Ok(commit)) return fail(commit);
  return result;
}

ArchiveStatus PgArchive::InstrumentsOnce(std::vector<ArchiveInstrumentSummary>& out) {
  out.clear();
  // From the minute summary: one row a minute, not one a reading.
  Result s = db_.Run(
      "SELECT address, source, min(first_stamp), max(last_stamp), sum(readings) FROM ztv.minutes "
      "GROUP BY address, source ORDER BY address, source");
  if (!Ok(s)) return Fail(s);
  for (int i = 0; i < PQntuples(s.get()); ++i) {
    ArchiveInstrumentSummary summary;
    summary.address = UnpackAddress(Int(s, i, 0));
    summary.source = ArchiveSourceOf(Int(s, i, 1));
    summary.first = ArchiveStampFromMs(Int(s, i, 2));
    summary.last = ArchiveStampFromMs(Int(s, i, 3));
    summary.readings = Int(s, i, 4);
    out.push_back(summary);
  }
  return {};
}

ArchiveStatus PgArchive::ReadingsOnce(const ArchiveQuery& query, std::vector<ArchivedReading>& out) {
  out.clear();
  const std::int64_t address = PackAddress(query.address);
  const std::int64_t from = ArchiveStampMs(query.from);
  const std::int64_t to = ArchiveStampMs(query.to);
  if (to < from) return {};
  const std::vector<std::optional<std::string>> period{Number(address), Number(from), Number(to)};

  // How many readings the period holds, from the minute summary: the
  // minutes at its ends may hold a few more outside it.
  std::int64_t count = 0;
  if (query.maxPoints > 0) {
    Result s = db_.Run(
        "SELECT coalesce(sum(readings), 0) FROM ztv.minutes WHERE address = $1 "
        "AND minute BETWEEN $2::bigint / 60000 AND $3::bigint / 60000",
        period);
    if (!Ok(s)) return Fail(s);
    count = Int(s, 0, 0);
  }
  if (query.maxPoints <= 0 || count <= query.maxPoints) {
    const std::string select = std::string("SELECT ") + kReadingColumns +
                               " FROM ztv.readings WHERE address = $1 AND stamp BETWEEN $2 AND $3"
                               " ORDER BY stamp, source, key_index, key_a, key_b, key_c";
    Result s = db_.Run(select.c_str(), period);
    if (!Ok(s)) return Fail(s);
    for (int i = 0; i < PQntuples(s.get()); ++i) out.push_back(ReadingAt(s, i));
    return {};
  }
  return Thinned(address, from, to, query.maxPoints, out);
}

ArchiveStatus PgArchive::Thinned(std::int64_t address, std::int64_t from, std::int64_t to,
                                 int maxPoints, std::vector<ArchivedReading>& out) {
  // The local archive's thinning (PeriodThinning): whole minutes from their
  // summary, the minutes cut by the period's ends reading by reading.
  PeriodThinning thinning(from, to, maxPoints);
  const std::int64_t wholeFrom = thinning.WholeFrom();
  const std::int64_t wholeTo = thinning.WholeTo();

  // Reading by reading: [a, b]; the failed result, if any.
  const auto readings = [&](std::int64_t a, std::int64_t b) -> std::optional<Result> {
    if (b < a) return std::nullopt;
    Result s = db_.Run(
        "SELECT stamp, source, flow_speed, temperature, dose_rate FROM ztv.readings "
        "WHERE address = $1 AND stamp BETWEEN $2 AND $3",
        {Number(address), Number(a), Number(b)});
    if (!Ok(s)) return s;
    for (int i = 0; i < PQntuples(s.get()); ++i) {
      thinning.TakeReading(Int(s, i, 0), Int(s, i, 1),
                           {Real(s, i, 2), Real(s, i, 3), Real(s, i, 4)});
    }
    return std::nullopt;
  };
  if (auto failed = readings(from, std::min(to, wholeFrom - 1))) return Fail(*failed);
  if (wholeTo > wholeFrom) {
    Result s = db_.Run(
        "SELECT first_stamp, last_stamp, low_flow, low_flow_at, high_flow, high_flow_at, "
        "low_temperature, low_temperature_at, high_temperature, high_temperature_at, "
        "low_dose, low_dose_at, high_dose, high_dose_at, source FROM ztv.minutes "
        "WHERE address = $1 AND minute BETWEEN $2 AND $3",
        {Number(address), Number(wholeFrom / PeriodThinning::kMsPerMinute),
         Number(wholeTo / PeriodThinning::kMsPerMinute - 1)});
    if (!Ok(s)) return Fail(s);
    for (int i = 0; i < PQntuples(s.get()); ++i) {
      thinning.TakeMinute(Int(s, i, 0), Int(s, i, 1), Int(s, i, 14),
                          {Real(s, i, 2), Real(s, i, 6), Real(s, i, 10)},
                          {Int(s, i, 3), Int(s, i, 7), Int(s, i, 11)},
                          {Real(s, i, 4), Real(s, i, 8), Real(s, i, 12)},
                          {Int(s, i, 5), Int(s, i, 9), Int(s, i, 13)});
    }
  }
  if (auto failed = readings(std::max(wholeTo, wholeFrom), to)) return Fail(*failed);

  // The readings of the moments kept, in time order: (stamp, source), in
  // one statement with the moments as two arrays.
  const std::vector<std::pair<std::int64_t, std::int64_t>> moments = thinning.Moments();
  if (moments.empty()) return {};
  std::string stamps = "{";
  std::string sources = "{";
  for (const auto& [moment, source] : moments) {
    if (stamps.size() > 1) {
      stamps += ',';
      sources += ',';
    }
    stamps += Number(moment);
    sources += Number(source);
  }
  stamps += '}';
  sources += '}';
  const std::string select =
      std::string("SELECT ") + kReadingColumns +
      " FROM ztv.readings JOIN unnest($2::bigint[], $3::smallint[]) AS m(at, src) "
      "ON stamp = m.at AND source = m.src WHERE address = $1 "
      "ORDER BY stamp, source, key_index, key_a, key_b, key_c";
  Result s = db_.Run(select.c_str(), {Number(address), stamps, sources});
  if (!Ok(s)) return Fail(s);
  for (int i = 0; i < PQntuples(s.get()); ++i) out.push_back(ReadingAt(s, i));
  return {};
}

ArchiveCheckResult PgArchive::CheckOnce() {
  ArchiveCheckResult result;
  Result version = db_.Run("SELECT max(version) FROM ztv.schema_versions");
  if (!Ok(version)) {
    result.status = Fail(version);
    return result;
  }
  result.schemaVersion = static_cast<int>(Int(version, 0, 0));
  Result counts = db_.Run("SELECT source, count(*) FROM ztv.readings GROUP BY source");
  if (!Ok(counts)) {
    result.status = Fail(counts);
    return result;
  }
  for (int i = 0; i < PQntuples(counts.get()); ++i) {
    (ArchiveSourceOf(Int(counts, i, 0)) == ArchiveSource::Log ? result.logReadings
                                                              : result.bankReadings) =
        Int(counts, i, 1);
  }
  // The server keeps its own files whole; what is ours to check is that the
  // minute summary counts every reading.
  Result minutes = db_.Run(
      "SELECT r.address, r.source, r.n, coalesce(m.n, 0) FROM "
      "(SELECT address, source, count(*) AS n FROM ztv.readings GROUP BY address, source) r "
      "LEFT JOIN (SELECT address, source, sum(readings) AS n FROM ztv.minutes "
      "GROUP BY address, source) m USING (address, source) WHERE r.n <> coalesce(m.n, 0) "
      "ORDER BY 1, 2");
  if (!Ok(minutes)) {
    result.status = Fail(minutes);
    return result;
  }
  for (int i = 0; i < PQntuples(minutes.get()); ++i) {
    result.problems.push_back(
        "minute summary of " + ArchiveAddressText(UnpackAddress(Int(minutes, i, 0))) +
        (ArchiveSourceOf(Int(minutes, i, 1)) == ArchiveSource::Log ? " (log)" : " (bank)") + ": " +
        PQgetvalue(minutes.get(), i, 3) + " readings counted, " + PQgetvalue(minutes.get(), i, 2) +
        " held");
  }
  result.intact = result.problems.empty();
  return result;
}

// The version of the schema there, 0 for a database without it; nothing
// (and the status) when the database is not an archive of ours.
std::optional<int> SchemaVersion(Connection& db, ArchiveStatus& status) {
  Result tables = db.Run(
      "SELECT to_regclass('ztv.schema_versions') IS NOT NULL, "
      "to_regclass('ztv.meta') IS NOT NULL, to_regnamespace('ztv') IS NOT NULL");
  if (!Ok(tables)) {
    status = db.Failure(tables.get());
    return std::nullopt;
  }
  const bool versions = PQgetvalue(tables.get(), 0, 0)[0] == 't';
  const bool meta = PQgetvalue(tables.get(), 0, 1)[0] == 't';
  const bool schema = PQgetvalue(tables.get(), 0, 2)[0] == 't';
  if (!versions && !meta) {
    if (!schema) return 0;
    Result empty = db.Run(
        "SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
        "WHERE n.nspname = 'ztv'");
    if (!Ok(empty)) {
      status = db.Failure(empty.get());
      return std::nullopt;
    }
    if (Int(empty, 0, 0) == 0) return 0;
  }
  if (!versions || !meta) {
    status = {ArchiveStatus::Kind::NotAnArchive,
              "the schema ztv there is not an archive of readings"};
    return std::nullopt;
  }
  Result app = db.Run("SELECT value FROM ztv.meta WHERE name = 'application'");
  Result version = db.Run("SELECT coalesce(max(version), 0) FROM ztv.schema_versions");
  if (!Ok(app) || !Ok(version)) {
    status = db.Failure(Ok(app) ? version.get() : app.get());
    return std::nullopt;
  }
  if (PQntuples(app.get()) != 1 || std::strcmp(PQgetvalue(app.get(), 0, 0), kServerArchiveApplication) != 0) {
    status = {ArchiveStatus::Kind::NotAnArchive,
              "the schema ztv there is another program's, not an archive of readings"};
    return std::nullopt;
  }
  const int v = static_cast<int>(Int(version, 0, 0));
  if (v > kServerArchiveSchemaVersion) {
    status = {ArchiveStatus::Kind::NotAnArchive,
              "an archive of a newer version (schema " + std::to_string(v) +
                  ", this program knows up to " + std::to_string(kServerArchiveSchemaVersion) +
                  ")"};
    return std::nullopt;
  }
  return v;
}

// Brings the schema up to this version under the advisory lock: the first
// of two PCs upgrades, the second waits and then finds nothing to do. The
// lock is the session's, taken before the transaction: a transaction that
// waited for it inside would still see its catalog cache of before the wait
// (a schema the other PC made meanwhile looked up as missing), while a
// transaction begun after the wait sees all that was committed. The server
// drops the lock with the connection, should this process end meanwhile.
ArchiveStatus Migrate(Connection& db) {
  Result lock = db.Run("SELECT pg_advisory_lock($1::bigint)", {Number(kServerArchiveLockKey)});
  if (!Ok(lock)) return db.Failure(lock.get());
  const auto unlock = [&] { db.Run("SELECT pg_advisory_unlock($1::bigint)", {Number(kServerArchiveLockKey)}); };
  Result begin = db.Run("BEGIN");
  if (!Ok(begin)) {
    ArchiveStatus status = db.Failure(begin.get());
    unlock();
    return status;
  }
  const auto fail = [&](const Result& r) {
    ArchiveStatus status = db.Failure(r.get());
    db.Run("ROLLBACK");
    unlock();
    return status;
  };
  ArchiveStatus status;
  const auto version = SchemaVersion(db, status);
  if (!version) {
    db.Run("ROLLBACK");
    unlock();
    return status;
  }
  if (*version == 0) {
    Result made = db.RunScript(
        "CREATE SCHEMA IF NOT EXISTS ztv;"
        "CREATE TABLE ztv.schema_versions(version integer PRIMARY KEY,"
        "  applied_at timestamptz NOT NULL DEFAULT now(),"
        "  applied_by text NOT NULL DEFAULT current_user)");
    if (!Ok(made)) return fail(made);
  }
  for (int v = *version; v < kServerArchiveSchemaVersion; ++v) {
    Result step = db.RunScript(ServerArchiveMigrations()[static_cast<std::size_t>(v)].c_str());
    if (!Ok(step)) return fail(step);
    Result noted =
        db.Run("INSERT INTO ztv.schema_versions(version) VALUES($1)", {Number(std::int64_t{v + 1})});
    if (!Ok(noted)) return fail(noted);
  }
  Result commit = db.Run("COMMIT");
  if (!Ok(commit)) return fail(commit);
  unlock();
  return {};
}

}  // namespace

ArchiveOpenResult OpenServerArchive(const std::string& connection,
                                    const ServerArchiveOptions& options) {
  ArchiveOpenResult result;
  const std::string shown = RedactedArchiveName(connection);
  const auto withName = [&](ArchiveStatus status) {
    status.message = shown + ": " + status.message;
    return status;
  };
  // The program's name as the server lists its sessions; the connection
  // string's own application_name comes first.
  const char* keywords[] = {"dbname", "fallback_application_name", "client_encoding", nullptr};
  const char* values[] = {connection.c_str(), "ztv", "UTF8", nullptr};
  PGconn* conn = PQconnectdbParams(keywords, values, 1);
  if (!conn) {
    result.status = withName({ArchiveStatus::Kind::Failed, "out of memory"});
    return result;
  }
  auto db = std::make_unique<Connection>(conn);
  if (PQstatus(conn) != CONNECTION_OK) {
    result.status = withName({ArchiveStatus::Kind::Failed, Trimmed(PQerrorMessage(conn))});
    return result;
  }
  ArchiveStatus status = Settle(*db);
  if (!status.Ok()) {
    result.status = withName(status);
    return result;
  }
  auto version = SchemaVersion(*db, status);
  if (!version) {
    result.status = withName(status);
    return result;
  }
  if (*version < kServerArchiveSchemaVersion) {
    if (!options.mayMigrate) {
      result.status =
          *version == 0
              ? withName({ArchiveStatus::Kind::Missing, "no schema ztv in this database"})
              : withName({ArchiveStatus::Kind::NotAnArchive,
                          "the archive's schema there is of version " + std::to_string(*version) +
                              ", not " + std::to_string(kServerArchiveSchemaVersion) +
                              ", and this role does not upgrade it"});
      return result;
    }
    status = Migrate(*db);
    if (!status.Ok()) {
      result.status = withName(status);
      return result;
    }
  }
  result.archive = std::make_unique<PgArchive>(db->Release(), shown);
  return result;
}

}  // namespace ztv
