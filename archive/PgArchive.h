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
#include "ServerSchema.h"

namespace ztv {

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

}  // namespace ztv
