// The server archive's schema: its versions, and the SQL for a site's
// administrator. Plain text, no libpq: every build prints it.

#include "ServerSchema.h"

namespace ztv {

namespace {

std::string QuotedIdentifier(const std::string& name) {
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// A text as an SQL string literal.
std::string QuotedLiteral(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

// Roles belong to the whole server: one made for an earlier database is
// taken as it is.
std::string RoleOnce(const std::string& role) {
  return "DO $role$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = " +
         QuotedLiteral(role) + ") THEN CREATE ROLE " + QuotedIdentifier(role) +
         " NOLOGIN; END IF; END $role$;\n";
}

}  // namespace

const std::vector<std::string>& ServerArchiveMigrations() {
  static const std::vector<std::string> migrations = {
      // 0 -> 1
      "CREATE TABLE ztv.meta(name text PRIMARY KEY, value text NOT NULL);"
      "INSERT INTO ztv.meta VALUES('application', 'ZTV archive of readings');"
      "CREATE TABLE ztv.readings("
      "  address integer NOT NULL,"            // a * 65536 + b * 256 + c
      "  stamp bigint NOT NULL,"               // ms since 1970 of the local time as it is
      "  source smallint NOT NULL,"            // 1 bank export, 2 current data
      "  key_index integer NOT NULL,"          // bank: the record index; current data: -1
      "  key_a bigint NOT NULL,"               // bank: raw flow speed;  current: 0.01 m/s
      "  key_b bigint NOT NULL,"               // bank: raw temperature; current: K
      "  key_c double precision NOT NULL,"     // bank: raw dose rate;   current: its value
      "  bank smallint,"                       // 0..9 for a bank record
      "  position smallint,"                   // 1..288 for a bank record
      "  record_index integer,"                // NULL when not known (an imported line)
      "  raw_flow integer,"
      "  raw_temperature integer,"
      "  raw_dose integer,"
      "  flow_speed double precision NOT NULL,"   // m/s
      "  temperature double precision NOT NULL,"  // K
      "  dose_rate double precision NOT NULL,"
      "  read_at bigint NOT NULL,"             // UTC ms since 1970 when it was read
      "  PRIMARY KEY(address, stamp, source, key_index, key_a, key_b, key_c));"
      "CREATE TABLE ztv.minutes("
      "  address integer NOT NULL,"
      "  minute bigint NOT NULL,"              // stamp / 60000
      "  source smallint NOT NULL,"
      "  readings bigint NOT NULL,"
      "  first_stamp bigint NOT NULL, last_stamp bigint NOT NULL,"
      "  low_flow double precision NOT NULL, low_flow_at bigint NOT NULL,"
      "  high_flow double precision NOT NULL, high_flow_at bigint NOT NULL,"
      "  low_temperature double precision NOT NULL, low_temperature_at bigint NOT NULL,"
      "  high_temperature double precision NOT NULL, high_temperature_at bigint NOT NULL,"
      "  low_dose double precision NOT NULL, low_dose_at bigint NOT NULL,"
      "  high_dose double precision NOT NULL, high_dose_at bigint NOT NULL,"
      "  PRIMARY KEY(address, minute, source));"
      // The minute of each reading added, as the local archive keeps it. The
      // function runs with its owner's rights: writers need none on minutes.
      "CREATE FUNCTION ztv.keep_minute() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER "
      "SET search_path = pg_catalog, pg_temp AS $body$ BEGIN "
      "INSERT INTO ztv.minutes AS m VALUES(NEW.address, NEW.stamp / 60000, NEW.source, 1, "
      "  NEW.stamp, NEW.stamp, NEW.flow_speed, NEW.stamp, NEW.flow_speed, NEW.stamp, "
      "  NEW.temperature, NEW.stamp, NEW.temperature, NEW.stamp, NEW.dose_rate, NEW.stamp, "
      "  NEW.dose_rate, NEW.stamp) "
      "ON CONFLICT(address, minute, source) DO UPDATE SET "
      "  readings = m.readings + 1,"
      "  first_stamp = least(m.first_stamp, excluded.first_stamp),"
      "  last_stamp = greatest(m.last_stamp, excluded.last_stamp),"
      "  low_flow_at = CASE WHEN excluded.low_flow < m.low_flow THEN excluded.low_flow_at ELSE m.low_flow_at END,"
      "  low_flow = least(m.low_flow, excluded.low_flow),"
      "  high_flow_at = CASE WHEN excluded.high_flow > m.high_flow THEN excluded.high_flow_at ELSE m.high_flow_at END,"
      "  high_flow = greatest(m.high_flow, excluded.high_flow),"
      "  low_temperature_at = CASE WHEN excluded.low_temperature < m.low_temperature "
      "    THEN excluded.low_temperature_at ELSE m.low_temperature_at END,"
      "  low_temperature = least(m.low_temperature, excluded.low_temperature),"
      "  high_temperature_at = CASE WHEN excluded.high_temperature > m.high_temperature "
      "    THEN excluded.high_temperature_at ELSE m.high_temperature_at END,"
      "  high_temperature = greatest(m.high_temperature, excluded.high_temperature),"
      "  low_dose_at = CASE WHEN excluded.low_dose < m.low_dose THEN excluded.low_dose_at ELSE m.low_dose_at END,"
      "  low_dose = least(m.low_dose, excluded.low_dose),"
      "  high_dose_at = CASE WHEN excluded.high_dose > m.high_dose THEN excluded.high_dose_at ELSE m.high_dose_at END,"
      "  high_dose = greatest(m.high_dose, excluded.high_dose);"
      "RETURN NULL; END $body$;"
      "CREATE TRIGGER readings_minute AFTER INSERT ON ztv.readings "
      "  FOR EACH ROW EXECUTE FUNCTION ztv.keep_minute();"
      // For Grafana and SQL users: one row a reading.
      "CREATE VIEW ztv.reading_values AS SELECT "
      "  (address >> 16)::text || '.' || ((address >> 8) & 255)::text || '.' || (address & 255)::text"
      "    AS instrument,"
      "  to_timestamp(read_at / 1000.0) AS read_at_utc,"
      "  to_timestamp(stamp / 1000.0) AT TIME ZONE 'UTC' AS stamp,"
      "  flow_speed, temperature, dose_rate,"
      "  CASE source WHEN 1 THEN 'bank' ELSE 'log' END AS source,"
      "  bank, position, record_index "
      "FROM ztv.readings;"
      "COMMENT ON VIEW ztv.reading_values IS 'ZTV readings: instrument a.b.c, UTC time of "
      "reading, instrument''s own time stamp, flow speed m/s, temperature K, dose rate, source';",
  };
  return migrations;
}

std::string ServerArchiveSetupSql(const std::string& writerRole, const std::string& readerRole) {
  const std::string writer = QuotedIdentifier(writerRole);
  const std::string reader = QuotedIdentifier(readerRole);
  std::string sql =
      "-- The ZTV archive of readings on this database, schema version " +
      std::to_string(kServerArchiveSchemaVersion) +
      ".\n-- Run once as the database's owner: psql -v ON_ERROR_STOP=1 -d DATABASE -f THIS.sql\n"
      "BEGIN;\n"
      "SELECT pg_advisory_xact_lock(" + std::to_string(kServerArchiveLockKey) + ");\n"
      "CREATE SCHEMA ztv;\n"
      "CREATE TABLE ztv.schema_versions(version integer PRIMARY KEY,\n"
      "  applied_at timestamptz NOT NULL DEFAULT now(),\n"
      "  applied_by text NOT NULL DEFAULT current_user);\n";
  for (std::size_t v = 0; v < ServerArchiveMigrations().size(); ++v) {
    std::string step = ServerArchiveMigrations()[v];
    // One statement a line, for the administrator's eyes.
    for (std::size_t at = 0; (at = step.find(";CREATE", at)) != std::string::npos; at += 2) {
      step.replace(at, 1, ";\n");
    }
    sql += step + "\nINSERT INTO ztv.schema_versions(version) VALUES(" + std::to_string(v + 1) +
           ");\n";
  }
  sql +=
      std::string("-- The writing PCs: may add readings, never change or delete them.\n") +
      RoleOnce(writerRole) +
      "GRANT USAGE ON SCHEMA ztv TO " + writer + ";\n"
      "GRANT INSERT ON ztv.readings TO " + writer + ";\n"
      "GRANT SELECT ON ztv.meta, ztv.schema_versions TO " + writer + ";\n"
      "-- The readers (the chart, exports, Grafana): may only read.\n" +
      RoleOnce(readerRole) +
      "GRANT USAGE ON SCHEMA ztv TO " + reader + ";\n"
      "GRANT SELECT ON ALL TABLES IN SCHEMA ztv TO " + reader + ";\n"
      "COMMIT;\n"
      "-- Then, for each PC and user (their passwords kept in their own ~/.pgpass):\n"
      "--   CREATE ROLE pc1 LOGIN PASSWORD '...' IN ROLE " + writer + ";\n"
      "--   CREATE ROLE grafana LOGIN PASSWORD '...' IN ROLE " + reader + ";\n";
  return sql;
}

}  // namespace ztv
