#pragma once
// Where an archive is: a file (the local archive) or a PostgreSQL server,
// named the way PostgreSQL's own tools name one: a libpq URI
// (postgresql://ztv@archive.example/ztv) or a keyword/value string
// (host=archive.example dbname=ztv). A name that looks like either is never
// taken as a file's path. Passwords are not ours to keep: libpq reads them
// from its password file (~/.pgpass) or the environment (PGPASSWORD); one
// written into the name is never shown (RedactedArchiveName).

#include <string>
#include <string_view>

namespace ztv {

// True for a libpq URI (postgresql:// or postgres://, any case) and for a
// keyword/value string whose first keyword is one of libpq's.
bool IsServerArchiveName(std::string_view name);

// The name as it may be shown or logged: a password in it (the URI's
// user:password@, a password= parameter or keyword) replaced by "***".
std::string RedactedArchiveName(std::string_view name);

}  // namespace ztv
