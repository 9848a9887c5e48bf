#pragma once
// What the archive's tests share: a private folder, readings made to order,
// and a look into the file with SQLite itself.

#include <sqlite3.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include "Archive.h"
#include "Records.h"

namespace ztv::test {

// A folder of its own under the system's temporary folder, removed after.
class ArchiveFolder {
 public:
  ArchiveFolder() {
    // A name no one else has: made, not found.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
      const auto candidate =
          std::filesystem::temp_directory_path() / ("ztv-archive-" + std::to_string(random()));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) root_ = candidate;
    }
    if (root_.empty()) throw std::runtime_error("no temporary folder");
  }
  ~ArchiveFolder() {
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
  }
  ArchiveFolder(const ArchiveFolder&) = delete;
  ArchiveFolder& operator=(const ArchiveFolder&) = delete;
  std::string Path(const std::string& name) const { return (root_ / name).string(); }
  const std::filesystem::path& Root() const { return root_; }

 private:
  std::filesystem::path root_;
};

inline std::string FixturePath(const std::string& name) {
  return std::string(ZTV_ARCHIVE_FIXTURES) + "/" + name;
}

inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs SQL on the file through a connection of its own.
inline void SqlExec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error(sql + ": " + message);
}

// The first column of the first row; -1 when there is none.
inline long long SqlInt(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* s = nullptr;
  long long value = -1;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW) {
    value = sqlite3_column_int64(s, 0);
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return value;
}

// A bank record at 255.255.255, position `position` of bank 7, by default
// stamped 2026-03-10 00:00 plus `position` minutes.
inline ArchivedReading BankReading(int position, int index, const DateTime& stamp) {
  ArchivedReading r;
  r.source = ArchiveSource::BankExport;
  r.stamp = stamp;
  r.bank = 7;
  r.position = position;
  r.recordIndex = static_cast<std::uint16_t>(index);
  r.raw = std::array<std::uint16_t, 3>{1234, 293, 0x0C7B};
  r.flowSpeed = 12.34;
  r.temperature = 293;
  r.doseRate = DoseRateValue(0x0C7B);
  r.readAtUtcMs = 1773130000000 + position;
  return r;
}

inline ArchivedReading BankReading(int position, int index) {
  return BankReading(position, index,
                     ArchiveStampFromMs(ArchiveStampMs({2026, 3, 10, 0, 0, 0, 100}) +
                                        position * 60000LL));
}

// A logged reading at 255.255.255 with its record index and raw words.
inline ArchivedReading LogReading(const DateTime& stamp, int flow, int kelvin, int dose) {
  ArchivedReading r;
  r.source = ArchiveSource::Log;
  r.stamp = stamp;
  r.recordIndex = 5;
  r.raw = std::array<std::uint16_t, 3>{static_cast<std::uint16_t>(flow),
                                       static_cast<std::uint16_t>(kelvin),
                                       static_cast<std::uint16_t>(dose)};
  r.flowSpeed = FlowSpeedValue(static_cast<std::uint16_t>(flow));
  r.temperature = kelvin;
  r.doseRate = DoseRateValue(static_cast<std::uint16_t>(dose));
  r.readAtUtcMs = ArchiveStampMs(stamp);
  return r;
}

}  // namespace ztv::test
