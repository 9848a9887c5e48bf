#pragma once
// The local archive of readings: every record read by a bank export and every
// reading logged, kept per user in one embedded database. The archive is an
// extra copy beside the workbook and the log file, never the only one: a
// front end reports its failures and goes on with its own work.
//
// Plain C++ over a small interface, so the database behind it (SQLite today)
// can be replaced; the front ends and the tests see only these types.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TextForms.h"

namespace ztv {

// The instrument's 3-byte address, as the address field gives it (a.b.c).
using ArchiveAddress = std::array<std::uint8_t, 3>;

// Where an archived reading came from. The numbers are what every archive
// stores in its readings' and minutes' `source` (the local file, the
// server's tables, the journal of readings kept): never renumbered.
enum class ArchiveSource {
  BankExport = 1,  // a record of a bank, read by an export
  Log = 2,         // a current-data reading: logged, read once, or imported
};

// A source as the archives store it, and back (a number that is not the
// log's reads as a bank export).
constexpr std::int64_t ArchiveSourceCode(ArchiveSource source) {
  return static_cast<std::int64_t>(source);
}
constexpr ArchiveSource ArchiveSourceOf(std::int64_t code) {
  return code == ArchiveSourceCode(ArchiveSource::Log) ? ArchiveSource::Log
                                                       : ArchiveSource::BankExport;
}

// One archived reading.
struct ArchivedReading {
  ArchiveAddress address{255, 255, 255};
  ArchiveSource source = ArchiveSource::BankExport;
  // The record's own time stamp; for a logged reading the computer's local
  // time of the reading (what the log line says).
  DateTime stamp;
  int bank = -1;      // 0..9 for a bank's record, else -1
  int position = 0;   // 1..288 for a bank's record, else 0
  // The record's index and its three raw words (flow speed, temperature,
  // dose rate) as the instrument sent them. An imported log line has neither.
  std::optional<std::uint16_t> recordIndex;
  std::optional<std::array<std::uint16_t, 3>> raw;
  double flowSpeed = 0;    // m/s
  double temperature = 0;  // K, as the workbook and the chart show it (a log
                           // line's °C + 273)
  double doseRate = 0;
  // The computer's UTC time when the reading was read, in milliseconds since
  // 1970-01-01 (for an import: when the line was imported).
  std::int64_t readAtUtcMs = 0;
};

// How an archive call ended. Kind tells a front end what to say; message is
// the database's own words (with the file's name where it helps).
struct ArchiveStatus {
  enum class Kind {
    Ok,
    Busy,          // another writer held the database past the busy timeout
    DiskFull,      // no room left on the disk
    ReadOnly,      // the file or its folder cannot be written
    NotAnArchive,  // a file that is not ours (or from a newer version): left untouched
    Damaged,       // our file, but damaged: never written to (see OpenArchive)
    Missing,       // no archive at that path, and none was to be made
    Failed,        // any other failure
  };
  Kind kind = Kind::Ok;
  std::string message;
  bool Ok() const { return kind == Kind::Ok; }
};

struct ArchiveStoreResult {
  ArchiveStatus status;
  int added = 0;       // readings new to the archive
  int duplicates = 0;  // readings it already held, skipped
  // Set when the archive turned out damaged during this call: it was moved
  // aside whole to this name and the readings went into a new archive. A
  // front end tells the user once.
  std::string damagedMovedTo = {};
};

// One instrument (address) in the archive, by source.
struct ArchiveInstrumentSummary {
  ArchiveAddress address{};
  ArchiveSource source = ArchiveSource::BankExport;
  DateTime first;  // earliest time stamp
  DateTime last;   // latest time stamp
  std::int64_t readings = 0;
};

// A period of one instrument's readings, both ends included. With maxPoints
// above 0 and more readings than that in the period, the readings come back
// thinned per time bucket and source (each bucket keeps, of the bank records
// and of the logged readings each, its first and last reading and those with
// the lowest and highest value of each measurement), so a chart of any
// period stays quick; 0 gives every reading.
struct ArchiveQuery {
  ArchiveAddress address{255, 255, 255};
  DateTime from;
  DateTime to;
  int maxPoints = 0;
};

struct ArchiveCheckResult {
  ArchiveStatus status;
  bool intact = false;              // the database's own integrity check passed
  std::vector<std::string> problems;  // what that check reported, when not intact
  int schemaVersion = 0;
  // The readings of each source; of a damaged file, those it could still
  // read (countsComplete false when reading stopped at the damage).
  std::int64_t bankReadings = 0;
  std::int64_t logReadings = 0;
  bool countsComplete = true;
};

class IArchive {
 public:
  virtual ~IArchive() = default;
  // Stores the readings in one transaction; those already held are skipped.
  // On failure nothing of this call is stored.
  virtual ArchiveStoreResult Store(const std::vector<ArchivedReading>& readings) = 0;
  virtual ArchiveStatus Instruments(std::vector<ArchiveInstrumentSummary>& out) = 0;
  // The period's readings in time order (both sources).
  virtual ArchiveStatus Readings(const ArchiveQuery& query, std::vector<ArchivedReading>& out) = 0;
  virtual ArchiveCheckResult Check() = 0;
};

// Opens the archive at `path`, making it (and its folder) on first use and
// bringing an older schema up to date. A file that is not ours is reported
// and left untouched. A damaged archive is never written to: opened for
// writing, it is moved aside whole (with its -wal and -shm) as
// "<path>.damaged-<local date and time>" and a new archive is made in its
// place; opened read-only, it is reported and left untouched (as far as it
// can be read, a check still reads it). Never throws.
struct ArchiveOpenResult {
  ArchiveStatus status;
  std::unique_ptr<IArchive> archive;  // set when status is Ok
  // Set when the file at `path` was found damaged and moved aside to this
  // name: a front end tells the user once.
  std::string damagedMovedTo = {};
};
// `maxBytes` above 0 caps the database's size (a full disk at that size: for
// tests of a full disk on any file system).
// `mayCreate` false opens only an archive that is there: one only to be
// read is never made empty at a mistyped path.
// `readOnly` opens it only to read (list, check, export, the chart): never
// made, written, checked in full or moved; an archive of another user, or in
// a folder or on a medium that cannot be written, is read all the same.
// `checkEveryMs`: a writer reads the whole file for damage when it opens it,
// at most this often (the last check passed is remembered in the archive,
// and a file shorter than at that check is checked at once); 0 checks at
// every opening.
struct ArchiveOpenOptions {
  std::int64_t maxBytes = 0;
  bool mayCreate = true;
  bool readOnly = false;
  std::int64_t checkEveryMs = 24LL * 60 * 60 * 1000;
};
ArchiveOpenResult OpenArchive(const std::string& path, const ArchiveOpenOptions& options = {});

// The schema version this build writes (PRAGMA user_version).
inline constexpr int kArchiveSchemaVersion = 3;

// A time stamp as the archive keeps it: milliseconds since 1970-01-01 00:00
// of the same calendar, the time taken as it is (the instrument's and the
// computer's local time, no zone), and back.
std::int64_t ArchiveStampMs(const DateTime& stamp);
DateTime ArchiveStampFromMs(std::int64_t ms);

// The address as its text, "255.255.255".
std::string ArchiveAddressText(const ArchiveAddress& address);

// The per-user archive: on Linux $XDG_DATA_HOME/ztv/archive.sqlite (by
// default ~/.local/share/ztv/), on Windows %LOCALAPPDATA%\ZTV\archive.sqlite.
// Empty when the system gives no such folder.
std::string DefaultArchivePath();

}  // namespace ztv
