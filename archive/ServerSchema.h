#pragma once
// The schema of the archive on a PostgreSQL server (PgArchive.h): its
// versions, and the SQL a site's administrator runs to set it up. Needs no
// libpq: `ztv-cli archive init-server` prints it in every build.

#include <cstdint>
#include <string>
#include <vector>

namespace ztv {

// The schema version this build writes (the server's ztv.schema_versions).
inline constexpr int kServerArchiveSchemaVersion = 1;

// What ztv.meta's "application" says of a database that is ours.
inline constexpr const char* kServerArchiveApplication = "ZTV archive of readings";

// The advisory lock a schema's upgrade is made under: "ZTVA" and "SCHM".
inline constexpr std::int64_t kServerArchiveLockKey = 0x5A545641'5343484DLL;

// ServerArchiveMigrations()[v] brings a database of version v to v + 1
// (version 0: the schema ztv and its table of versions only). A new version
// appends its step and raises kServerArchiveSchemaVersion; a step is never
// edited after it shipped.
const std::vector<std::string>& ServerArchiveMigrations();

// The SQL a site's administrator runs once (psql as the database's owner):
// the schema of this version, a writer role that may only add readings and
// a reader role that may only read them. The roles are made without a
// login; the administrator grants them to the PCs' and users' logins.
std::string ServerArchiveSetupSql(const std::string& writerRole = "ztv_writer",
                                  const std::string& readerRole = "ztv_reader");

}  // namespace ztv
