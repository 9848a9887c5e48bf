// The local archive's migrations (see SqliteMigrations.h). Frozen: a change
// of schema appends a step, it never edits one.

#include "SqliteMigrations.h"

namespace ztv {

namespace {

// 0 -> 1: the readings, keyed as SqliteArchive.cpp describes.
constexpr const char kReadingsTable[] =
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
    ") WITHOUT ROWID;";

// 1 -> 2: each instrument's minutes with their lowest and highest values and
// when they were read, made from the readings there, so that a chart of a
// long period reads one row a minute instead of one a reading.
constexpr const char kMinutesTable[] =
    "CREATE TABLE minutes("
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
    "FROM readings WHERE true ORDER BY address, stamp"
    " ON CONFLICT(address, minute) DO UPDATE SET "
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

// 2 -> 3: the minutes per source as well, made anew from the readings, so
// that a chart thins a bank's records and the logged readings each on its
// own.
constexpr const char kMinutesPerSource[] =
    "DROP TABLE minutes;"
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
    "FROM readings WHERE true ORDER BY address, stamp"
    " ON CONFLICT(address, minute, source) DO UPDATE SET "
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

}  // namespace

const std::vector<const char*>& SqliteMigrations() {
  static const std::vector<const char*> migrations = {
      kReadingsTable,     // 0 -> 1
      kMinutesTable,      // 1 -> 2
      kMinutesPerSource,  // 2 -> 3
  };
  return migrations;
}

}  // namespace ztv
