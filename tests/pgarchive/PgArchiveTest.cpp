// The archive on a real PostgreSQL server (the private one pg-server.sh
// starts): the same answers as the local archive for the same readings, its
// de-duplication with one PC and with several writing at once, the schema's
// upgrade under its lock, the writer's and the reader's rights, and TLS.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "ArchiveFixture.h"
#include "PgArchive.h"
#include "PgServer.h"

namespace ztv {
namespace {

using test::ArchiveFolder;
using test::BankReading;
using test::LogReading;
using test::PgConnect;
using test::PgExec;
using test::PgFreshDatabase;
using test::PgServer;
using test::PgText;
using test::PgTry;

std::string TestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return name.substr(0, 60);
}

std::unique_ptr<IArchive> OpenOrFail(const std::string& connection,
                                     const ServerArchiveOptions& options = {}) {
  ArchiveOpenResult opened = OpenServerArchive(connection, options);
  EXPECT_TRUE(opened.status.Ok()) << opened.status.message;
  return std::move(opened.archive);
}

// Every field, so that a failure says which.
void ExpectSame(const std::vector<ArchivedReading>& server, const std::vector<ArchivedReading>& local,
                const std::string& what) {
  ASSERT_EQ(server.size(), local.size()) << what;
  for (std::size_t i = 0; i < server.size(); ++i) {
    const ArchivedReading& a = server[i];
    const ArchivedReading& b = local[i];
    const std::string at = what + " #" + std::to_string(i);
    EXPECT_EQ(a.address, b.address) << at;
    EXPECT_EQ(a.source, b.source) << at;
    EXPECT_EQ(a.stamp, b.stamp) << at;
    EXPECT_EQ(a.bank, b.bank) << at;
    EXPECT_EQ(a.position, b.position) << at;
    EXPECT_EQ(a.recordIndex, b.recordIndex) << at;
    EXPECT_EQ(a.raw, b.raw) << at;
    // Exactly: the server keeps a double as it was sent.
    EXPECT_EQ(a.flowSpeed, b.flowSpeed) << at;
    EXPECT_EQ(a.temperature, b.temperature) << at;
    EXPECT_EQ(a.doseRate, b.doseRate) << at;
    EXPECT_EQ(a.readAtUtcMs, b.readAtUtcMs) << at;
  }
}

// A day of one site: two instruments' banks, a dense log with values going
// up and down, readings within one second, an imported log line (no index,
// no raw words), a value with many digits.
std::vector<ArchivedReading> SiteReadings() {
  std::vector<ArchivedReading> readings;
  for (int position = 1; position <= 288; ++position) {
    readings.push_back(BankReading(position, 1000 + position));
    ArchivedReading other = BankReading(position, 2000 + position);
    other.address = {1, 2, 3};
    other.bank = 2;
    other.raw = std::array<std::uint16_t, 3>{static_cast<std::uint16_t>(position * 7), 300, 0x1234};
    readings.push_back(other);
  }
  const std::int64_t start = ArchiveStampMs({2026, 3, 10, 1, 0, 0, 250});
  for (int i = 0; i < 2400; ++i) {
    const int flow = 1000 + static_cast<int>(500 * std::sin(i / 40.0));
    readings.push_back(LogReading(ArchiveStampFromMs(start + i * 1000LL), flow, 280 + i % 17,
                                  0x0C00 + i % 97));
  }
  // Two readings in one second with other values: both kept; the same
  // values in the same second: one.
  const DateTime second{2026, 3, 10, 2, 30, 0, 100};
  readings.push_back(LogReading(second, 1, 290, 0x0C01));
  readings.push_back(LogReading({2026, 3, 10, 2, 30, 0, 900}, 2, 290, 0x0C01));
  readings.push_back(LogReading({2026, 3, 10, 2, 30, 0, 950}, 2, 290, 0x0C01));
  ArchivedReading imported = LogReading({2026, 3, 10, 3, 0, 0, 0}, 0, 0, 0);
  imported.recordIndex.reset();
  imported.raw.reset();
  imported.flowSpeed = 1.23;
  imported.temperature = 295.0;
  imported.doseRate = 0.1 + 0.2;  // 0.30000000000000004
  readings.push_back(imported);
  return readings;
}

TEST(PgArchive, AnswersAsTheLocalArchiveDoesForTheSameReadings) {
  const auto database = PgFreshDatabase(TestName());
  auto server = OpenOrFail(PgServer::Get().Connection(database));
  ASSERT_TRUE(server);
  ArchiveFolder folder;
  ArchiveOpenResult local = OpenArchive(folder.Path("archive.sqlite"));
  ASSERT_TRUE(local.status.Ok()) << local.status.message;

  const auto readings = SiteReadings();
  // In banks of 288, as exports store them.
  for (std::size_t at = 0; at < readings.size(); at += 288) {
    const std::vector<ArchivedReading> part(
        readings.begin() + static_cast<std::ptrdiff_t>(at),
        readings.begin() + static_cast<std::ptrdiff_t>(std::min(readings.size(), at + 288)));
    const auto a = server->Store(part);
    const auto b = local.archive->Store(part);
    ASSERT_TRUE(a.status.Ok()) << a.status.message;
    EXPECT_EQ(a.added, b.added) << at;
    EXPECT_EQ(a.duplicates, b.duplicates) << at;
  }

  std::vector<ArchiveInstrumentSummary> si, li;
  ASSERT_TRUE(server->Instruments(si).Ok());
  ASSERT_TRUE(local.archive->Instruments(li).Ok());
  ASSERT_EQ(si.size(), li.size());
  ASSERT_EQ(si.size(), 3u);  // 1.2.3 bank; 255.255.255 bank and log
  for (std::size_t i = 0; i < si.size(); ++i) {
    EXPECT_EQ(si[i].address, li[i].address);
    EXPECT_EQ(si[i].source, li[i].source);
    EXPECT_EQ(si[i].first, li[i].first);
    EXPECT_EQ(si[i].last, li[i].last);
    EXPECT_EQ(si[i].readings, li[i].readings);
  }

  const ArchiveAddress site{255, 255, 255};
  const struct {
    const char* what;
    ArchiveQuery query;
  } queries[] = {
      {"all of one instrument", {site, {2026, 3, 10}, {2026, 3, 11}, 0}},
      {"the other instrument", {{1, 2, 3}, {2026, 3, 10}, {2026, 3, 11}, 0}},
      {"a period cut inside minutes", {site, {2026, 3, 10, 1, 10, 30, 500}, {2026, 3, 10, 1, 25, 10, 0}, 0}},
      {"one second", {site, {2026, 3, 10, 2, 30, 0, 0}, {2026, 3, 10, 2, 30, 0, 999}, 0}},
      {"thinned by minutes", {site, {2026, 3, 10}, {2026, 3, 11}, 160}},
      {"thinned, cut inside minutes", {site, {2026, 3, 10, 0, 30, 10, 0}, {2026, 3, 10, 1, 35, 50, 0}, 64}},
      {"thinned under a minute", {site, {2026, 3, 10, 1, 5, 0, 0}, {2026, 3, 10, 1, 9, 0, 0}, 40}},
      {"more points than readings", {site, {2026, 3, 10, 1, 5, 0, 0}, {2026, 3, 10, 1, 6, 0, 0}, 1000}},
      {"an empty period", {site, {2025, 1, 1}, {2025, 1, 2}, 100}},
      {"a period backwards", {site, {2026, 3, 11}, {2026, 3, 10}, 0}},
  };
  for (const auto& q : queries) {
    std::vector<ArchivedReading> a, b;
    const auto sa = server->Readings(q.query, a);
    ASSERT_TRUE(sa.Ok()) << q.what << ": " << sa.message;
    ASSERT_TRUE(local.archive->Readings(q.query, b).Ok()) << q.what;
    ExpectSame(a, b, q.what);
  }
  // The thinned queries did thin (else they test nothing new).
  std::vector<ArchivedReading> thinned;
  ASSERT_TRUE(server->Readings(queries[4].query, thinned).Ok());
  EXPECT_GT(thinned.size(), 20u);
  EXPECT_LT(thinned.size(), 700u);

  const auto sc = server->Check();
  const auto lc = local.archive->Check();
  ASSERT_TRUE(sc.status.Ok()) << sc.status.message;
  EXPECT_TRUE(sc.intact);
  EXPECT_EQ(sc.schemaVersion, kServerArchiveSchemaVersion);
  EXPECT_EQ(sc.bankReadings, lc.bankReadings);
  EXPECT_EQ(sc.logReadings, lc.logReadings);
  EXPECT_EQ(sc.bankReadings, 576);
  EXPECT_EQ(sc.logReadings, 2400 + 2 + 1);

  // The view for SQL users: the instrument's text, the UTC time of reading.
  auto admin = PgConnect(PgServer::Get().Connection(database));
  EXPECT_EQ(PgText(admin.get(),
                   "SELECT instrument || ' ' || to_char(stamp, 'YYYY-MM-DD HH24:MI:SS.MS') || ' ' || "
                   "source || ' ' || flow_speed FROM ztv.reading_values "
                   "WHERE instrument = '1.2.3' AND position = 5"),
            "1.2.3 2026-03-10 00:05:00.100 bank 12.34");
  EXPECT_EQ(PgText(admin.get(),
                   "SELECT to_char(read_at_utc AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.MS') "
                   "FROM ztv.reading_values WHERE instrument = '1.2.3' AND position = 5"),
            "2026-03-10 08:06:40.005");
}

TEST(PgArchive, StoringTheSameReadingsAgainAddsNothing) {
  const auto database = PgFreshDatabase(TestName());
  auto archive = OpenOrFail(PgServer::Get().Connection(database));
  ASSERT_TRUE(archive);
  std::vector<ArchivedReading> bank;
  for (int p = 1; p <= 288; ++p) bank.push_back(BankReading(p, p));
  const auto first = archive->Store(bank);
  ASSERT_TRUE(first.status.Ok()) << first.status.message;
  EXPECT_EQ(first.added, 288);
  EXPECT_EQ(first.duplicates, 0);
  // Again, and once more with the bank half overwritten by new records.
  const auto again = archive->Store(bank);
  EXPECT_EQ(again.added, 0);
  EXPECT_EQ(again.duplicates, 288);
  for (int p = 1; p <= 144; ++p) bank[static_cast<std::size_t>(p - 1)] = BankReading(p, 5000 + p);
  const auto half = archive->Store(bank);
  EXPECT_EQ(half.added, 144);
  EXPECT_EQ(half.duplicates, 144);
  const auto check = archive->Check();
  EXPECT_TRUE(check.intact);
  EXPECT_EQ(check.bankReadings, 288 + 144);
  // A second PC (connection) sending the same: nothing new.
  auto other = OpenOrFail(PgServer::Get().Connection(database));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->Store(bank).added, 0);
  EXPECT_EQ(archive->Check().bankReadings, 288 + 144);
}

struct ChildResult {
  int ok = 0;
  int added = 0;
  int duplicates = 0;
};

// Runs `work` in `count` processes let go at the same moment; their results.
std::vector<ChildResult> InProcesses(int count, const std::function<ChildResult()>& work) {
  int go[2];
  int results[2];
  if (pipe(go) != 0 || pipe(results) != 0) throw std::runtime_error("pipe");
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      close(results[0]);
      char byte;
      (void)!read(go[0], &byte, 1);  // EOF: all are let go together
      const ChildResult r = work();
      (void)!write(results[1], &r, sizeof r);
      _exit(0);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(results[1]);
  close(go[1]);
  std::vector<ChildResult> out;
  ChildResult r;
  while (read(results[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r)) out.push_back(r);
  close(results[0]);
  for (const pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  return out;
}

TEST(PgArchive, PcsWritingTheSameBankAtOnceKeepOneCopy) {
  const auto database = PgFreshDatabase(TestName());
  const std::string connection = PgServer::Get().Connection(database);
  OpenOrFail(connection);  // the schema first: this test is about the readings
  std::vector<ArchivedReading> bank;
  for (int p = 1; p <= 288; ++p) bank.push_back(BankReading(p, p));
  // Each PC also sends a reading of its own.
  const auto results = InProcesses(4, [&] {
    ChildResult r;
    ArchiveOpenResult opened = OpenServerArchive(connection);
    if (!opened.status.Ok()) return r;
    auto mine = bank;
    std::reverse(mine.begin() + 100, mine.end());  // not all in one order
    mine.push_back(LogReading({2026, 3, 10, 5, 0, static_cast<int>(getpid() % 60), 0}, 100,
                              290 + static_cast<int>(getpid() % 7), 0x0C7B));
    const auto stored = opened.archive->Store(mine);
    r.ok = stored.status.Ok() ? 1 : 0;
    r.added = stored.added;
    r.duplicates = stored.duplicates;
    return r;
  });
  ASSERT_EQ(results.size(), 4u);
  int added = 0;
  for (const auto& r : results) {
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.added + r.duplicates, 289);
    added += r.added;
  }
  auto archive = OpenOrFail(connection);
  const auto check = archive->Check();
  EXPECT_TRUE(check.intact) << (check.problems.empty() ? "" : check.problems[0]);
  EXPECT_EQ(check.bankReadings, 288);
  EXPECT_EQ(added, 288 + check.logReadings);
}

TEST(PgArchive, PcsStartingAtOnceSetTheSchemaUpOnce) {
  const auto database = PgFreshDatabase(TestName());
  const std::string connection = PgServer::Get().Connection(database);
  const auto results = InProcesses(4, [&] {
    ChildResult r;
    ArchiveOpenResult opened = OpenServerArchive(connection);
    if (!opened.status.Ok()) {
      std::fprintf(stderr, "%s\n", opened.status.message.c_str());
      return r;
    }
    r.ok = 1;
    r.added = opened.archive->Store({BankReading(1, 1)}).added;
    return r;
  });
  ASSERT_EQ(results.size(), 4u);
  int added = 0;
  for (const auto& r : results) {
    EXPECT_EQ(r.ok, 1);
    added += r.added;
  }
  EXPECT_EQ(added, 1);
  auto admin = PgConnect(connection);
  EXPECT_EQ(PgText(admin.get(), "SELECT string_agg(version::text, ',') FROM ztv.schema_versions"),
            std::to_string(kServerArchiveSchemaVersion));
}

TEST(PgArchive, ADatabaseNotOursOrNewerIsLeftUntouched) {
  const auto connection = [](const std::string& name) {
    return PgServer::Get().Connection(PgFreshDatabase(name));
  };
  const struct {
    const char* name;
    const char* sql;
    ArchiveStatus::Kind kind;
    const char* says;
  } cases[] = {
      {"pg_foreign_schema", "CREATE SCHEMA ztv; CREATE TABLE ztv.things(a int)",
       ArchiveStatus::Kind::NotAnArchive, "not an archive of readings"},
      {"pg_foreign_meta",
       "CREATE SCHEMA ztv; CREATE TABLE ztv.meta(name text, value text);"
       "CREATE TABLE ztv.schema_versions(version int); INSERT INTO ztv.meta VALUES('application', 'x')",
       ArchiveStatus::Kind::NotAnArchive, "another program's"},
  };
  for (const auto& c : cases) {
    const std::string conn = connection(c.name);
    auto admin = PgConnect(conn);
    PgExec(admin.get(), c.sql);
    const std::string before = PgText(admin.get(), "SELECT count(*) FROM pg_class WHERE relnamespace = 'ztv'::regnamespace");
    ArchiveOpenResult opened = OpenServerArchive(conn);
    EXPECT_EQ(opened.status.kind, c.kind) << c.name;
    EXPECT_NE(opened.status.message.find(c.says), std::string::npos) << opened.status.message;
    EXPECT_EQ(PgText(admin.get(), "SELECT count(*) FROM pg_class WHERE relnamespace = 'ztv'::regnamespace"), before);
  }
  // A newer version.
  const std::string conn = connection("pg_newer");
  OpenOrFail(conn);
  auto admin = PgConnect(conn);
  PgExec(admin.get(), "INSERT INTO ztv.schema_versions(version) VALUES(99)");
  ArchiveOpenResult opened = OpenServerArchive(conn);
  EXPECT_EQ(opened.status.kind, ArchiveStatus::Kind::NotAnArchive);
  EXPECT_NE(opened.status.message.find("newer version (schema 99"), std::string::npos)
      << opened.status.message;
  // An empty database is not made an archive when that is not asked for.
  opened = OpenServerArchive(connection("pg_empty"), {.mayMigrate = false});
  EXPECT_EQ(opened.status.kind, ArchiveStatus::Kind::Missing);
  EXPECT_NE(opened.status.message.find("no schema ztv"), std::string::npos) << opened.status.message;
}

// The administrator's SQL, then a PC's login in the writer role and a
// user's in the reader role, each with its password in libpq's file.
TEST(PgArchive, TheWriterOnlyAddsAndTheReaderOnlyReads) {
  const auto database = PgFreshDatabase(TestName());
  const PgServer& server = PgServer::Get();
  auto admin = PgConnect(server.Connection(database));
  const std::string writer = "w_" + database.substr(0, 20);
  const std::string reader = "r_" + database.substr(0, 20);
  PgExec(admin.get(), ServerArchiveSetupSql(writer, reader));
  PgExec(admin.get(), "DROP ROLE IF EXISTS pc_" + writer);
  PgExec(admin.get(), "DROP ROLE IF EXISTS user_" + reader);
  PgExec(admin.get(), "CREATE ROLE pc_" + writer + " LOGIN PASSWORD 'pc-secret' IN ROLE \"" + writer + "\"");
  PgExec(admin.get(), "CREATE ROLE user_" + reader + " LOGIN PASSWORD 'user-secret' IN ROLE \"" + reader + "\"");
  ArchiveFolder folder;
  const std::string passfile = folder.Path("pgpass");
  {
    std::ofstream out(passfile);
    out << "127.0.0.1:" << server.Value("ZTV_PG_PORT") << ":*:pc_" << writer << ":pc-secret\n"
        << "127.0.0.1:" << server.Value("ZTV_PG_PORT") << ":*:user_" << reader << ":user-secret\n";
  }
  std::filesystem::permissions(passfile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string keep = server.Value("ZTV_PG_PASSFILE");
  setenv("PGPASSFILE", passfile.c_str(), 1);
  const std::string asWriter = server.Connection(database, "pc_" + writer);
  const std::string asReader = server.Connection(database, "user_" + reader);

  // The administrator's schema is this version's: opened without upgrading.
  auto pc = OpenOrFail(asWriter, {.mayMigrate = false});
  ASSERT_TRUE(pc);
  std::vector<ArchivedReading> bank;
  for (int p = 1; p <= 10; ++p) bank.push_back(BankReading(p, p));
  auto stored = pc->Store(bank);
  ASSERT_TRUE(stored.status.Ok()) << stored.status.message;
  EXPECT_EQ(stored.added, 10);
  stored = pc->Store(bank);  // ON CONFLICT DO NOTHING with INSERT alone
  ASSERT_TRUE(stored.status.Ok()) << stored.status.message;
  EXPECT_EQ(stored.duplicates, 10);

  auto writerSql = PgConnect(asWriter);
  const char* refused[] = {
      "DELETE FROM ztv.readings",
      "UPDATE ztv.readings SET flow_speed = 0",
      "TRUNCATE ztv.readings",
      // An upsert that would overwrite a reading needs UPDATE: refused.
      "INSERT INTO ztv.readings(address, stamp, source, key_index, key_a, key_b, key_c, "
      "flow_speed, temperature, dose_rate, read_at) VALUES(16777215, 1773100860100, 1, 1, 1234, "
      "293, 3195, 0, 0, 0, 0) ON CONFLICT(address, stamp, source, key_index, key_a, key_b, key_c) "
      "DO UPDATE SET flow_speed = 0",
      "UPDATE ztv.minutes SET readings = 0",
      "DELETE FROM ztv.minutes",
      "INSERT INTO ztv.minutes SELECT * FROM ztv.minutes",
      "DROP TABLE ztv.readings",
      "ALTER TABLE ztv.readings DISABLE TRIGGER readings_minute",
      "INSERT INTO ztv.schema_versions VALUES(2)",
      "CREATE TABLE ztv.mine(a int)",
  };
  for (const char* sql : refused) {
    const auto state = PgTry(writerSql.get(), sql);
    ASSERT_TRUE(state.has_value()) << sql;
    EXPECT_TRUE(*state == "42501" || *state == "42809") << sql << ": " << *state;
  }
  // A writer whose database is not set up cannot set it up.
  setenv("PGPASSFILE", keep.c_str(), 1);
  const auto empty = PgFreshDatabase(database.substr(0, 40) + "_empty");
  setenv("PGPASSFILE", passfile.c_str(), 1);
  ArchiveOpenResult notSetUp = OpenServerArchive(server.Connection(empty, "pc_" + writer));
  EXPECT_EQ(notSetUp.status.kind, ArchiveStatus::Kind::ReadOnly) << notSetUp.status.message;

  auto user = OpenOrFail(asReader, {.mayMigrate = false});
  ASSERT_TRUE(user);
  std::vector<ArchivedReading> read;
  ASSERT_TRUE(user->Readings({{255, 255, 255}, {2026, 3, 10}, {2026, 3, 11}, 0}, read).Ok());
  EXPECT_EQ(read.size(), 10u);
  const auto check = user->Check();
  EXPECT_TRUE(check.intact);
  EXPECT_EQ(check.bankReadings, 10);
  const auto refusedStore = user->Store({BankReading(11, 11)});
  EXPECT_EQ(refusedStore.status.kind, ArchiveStatus::Kind::ReadOnly) << refusedStore.status.message;
  auto readerSql = PgConnect(asReader);
  EXPECT_EQ(PgText(readerSql.get(), "SELECT count(*) FROM ztv.reading_values"), "10");
  EXPECT_EQ(PgTry(readerSql.get(), "DELETE FROM ztv.readings").value_or(""), "42501");
  EXPECT_EQ(PgText(admin.get(), "SELECT count(*) FROM ztv.readings"), "10");
  setenv("PGPASSFILE", keep.c_str(), 1);
}

TEST(PgArchive, AConnectionTheServerCutIsMadeAgain) {
  const auto database = PgFreshDatabase(TestName());
  const std::string name = "ztv_cut_" + std::to_string(getpid());
  auto archive = OpenOrFail(PgServer::Get().Connection(database, "ztv", "application_name=" + name));
  ASSERT_TRUE(archive);
  auto admin = PgConnect(PgServer::Get().Connection(database));
  const auto cut = [&] {
    EXPECT_EQ(PgText(admin.get(), "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                  "WHERE application_name = '" + name + "'"),
              "1");
  };
  const std::vector<ArchivedReading> first{BankReading(1, 1), BankReading(2, 2)};
  ASSERT_EQ(archive->Store(first).added, 2);
  // Cut between two calls: each kind of call makes it again.
  cut();
  const auto stored = archive->Store({BankReading(3, 3)});
  ASSERT_TRUE(stored.status.Ok()) << stored.status.message;
  EXPECT_EQ(stored.added, 1);
  cut();
  std::vector<ArchivedReading> read;
  const auto status = archive->Readings({{255, 255, 255}, {2026, 3, 10}, {2026, 3, 11}, 0}, read);
  ASSERT_TRUE(status.Ok()) << status.message;
  EXPECT_EQ(read.size(), 3u);
  cut();
  std::vector<ArchiveInstrumentSummary> instruments;
  ASSERT_TRUE(archive->Instruments(instruments).Ok());
  ASSERT_EQ(instruments.size(), 1u);
  EXPECT_EQ(instruments[0].readings, 3);
  cut();
  EXPECT_EQ(archive->Check().bankReadings, 3);
}

TEST(PgArchive, TlsWithTheServersOwnCertificate) {
  const auto database = PgFreshDatabase(TestName());
  const PgServer& server = PgServer::Get();
  const std::string tls = "sslmode=verify-full sslrootcert=" + server.Value("ZTV_PG_ROOTCERT");
  auto archive = OpenOrFail(server.Connection(database, "ztv", tls));
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->Store({BankReading(1, 1)}).added, 1);
  auto conn = PgConnect(server.Connection(database, "ztv", tls));
  EXPECT_EQ(PgText(conn.get(), "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"), "t");
  // The certificate names 127.0.0.1, not localhost: refused.
  const std::string byName = "host=localhost port=" + server.Value("ZTV_PG_PORT") +
                             " user=ztv dbname=" + database + " " + tls;
  ArchiveOpenResult wrongName = OpenServerArchive(byName);
  EXPECT_FALSE(wrongName.status.Ok());
  EXPECT_NE(wrongName.status.message.find("does not match host name"), std::string::npos)
      << wrongName.status.message;
}

TEST(PgArchive, APasswordInTheNameIsNeverShown) {
  const struct {
    std::string connection;
    std::string shown;
  } cases[] = {
      {"postgresql://ztv:wrong-secret@127.0.0.1:" + PgServer::Get().Value("ZTV_PG_PORT") + "/postgres",
       "postgresql://ztv:***@127.0.0.1:"},
      {"host=127.0.0.1 port=" + PgServer::Get().Value("ZTV_PG_PORT") +
           " user=ztv password=wrong-secret dbname=postgres",
       "password=***"},
      {"postgresql://ztv:wrong-secret@127.0.0.1:1/ztv", "postgresql://ztv:***@127.0.0.1:1/ztv: "},
  };
  for (const auto& c : cases) {
    ArchiveOpenResult opened = OpenServerArchive(c.connection);
    EXPECT_FALSE(opened.status.Ok()) << c.connection;
    EXPECT_EQ(opened.status.message.find("wrong-secret"), std::string::npos) << opened.status.message;
    EXPECT_NE(opened.status.message.find(c.shown), std::string::npos) << opened.status.message;
  }
}

}  // namespace
}  // namespace ztv
