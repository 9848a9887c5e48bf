#pragma once
// A site's archive on a PostgreSQL server, behind the same IArchive as the
// local one: the same keys and de-duplication, the same answers for the
// chart and the exports, the minute summary kept by the server itself.
//
// The server is named by a libpq connection string (a URI or keyword/value
// text, see ArchiveLocation.h); its password comes from libpq's password
// file or the environment, never from us. Built only where libpq is found
// (ZTV_HAVE_POSTGRESQL).

#include <string>

#include "Archive.h"

namespace ztv {

// The schema version this build writes (the server's ztv.schema_versions).
inline constexpr int kServerArchiveSchemaVersion = 1;

struct ServerArchiveOptions {
  // Bring an older schema (or an empty database) up to this version, under
  // an advisory lock so that two PCs starting at once upgrade it once.
  // Needs the right to make tables; a writing PC's role has not, and opens
  // only a database its administrator has set up.
  bool mayMigrate = true;
};

// Connects and checks (or brings up to date) the schema. Never throws; a
// message never shows a password written into the connection string.
ArchiveOpenResult OpenServerArchive(const std::string& connection,
                                    const ServerArchiveOptions& options = {});

// The SQL a site's administrator runs once (psql as the database's owner):
// the schema of this version, a writer role that may only add readings and
// a reader role that may only read them. The roles are made without a
// login; the administrator grants them to the PCs' and users' logins.
std::string ServerArchiveSetupSql(const std::string& writerRole = "ztv_writer",
                                  const std::string& readerRole = "ztv_reader");

}  // namespace ztv
