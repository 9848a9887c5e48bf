// Naming an archive: a server's name is told from a file's, and a password
// in it is never shown.

#include <gtest/gtest.h>

#include "ArchiveLocation.h"

namespace ztv {
namespace {

TEST(ArchiveLocation, ServerNamesAreToldFromFilePaths) {
  const struct {
    const char* name;
    bool server;
  } cases[] = {
      {"postgresql://ztv@archive.example/ztv", true},
      {"postgres://archive.example", true},
      {"PostgreSQL://ztv@archive.example/ztv", true},
      {"postgresql://", true},
      {"postgresql://a.example,b.example/ztv?target_session_attrs=read-write", true},
      {"host=archive.example dbname=ztv", true},
      {"  dbname = ztv", true},
      {"service=ztv", true},
      {"host=/run/ztv port=5433", true},
      {"archive.sqlite", false},
      {"/home/me/.local/share/ztv/archive.sqlite", false},
      {"postgresql:/archive.sqlite", false},        // not a URI: one slash
      {"C:\\Users\\Иван\\archive.sqlite", false},
      {"size=10.sqlite", false},                    // not one of libpq's keywords
      {"./host=archive.sqlite", false},
      {"Host=archive.example", false},              // keywords are lower case
      {"архив=1.sqlite", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsServerArchiveName(c.name), c.server) << c.name;
}

TEST(ArchiveLocation, PasswordsAreNeverShown) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"postgresql://ztv:secret@archive.example:5432/ztv",
       "postgresql://ztv:***@archive.example:5432/ztv"},
      {"postgresql://ztv@archive.example/ztv", "postgresql://ztv@archive.example/ztv"},
      {"postgresql://ztv:p%40ss@a.example,b.example/ztv?target_session_attrs=read-write",
       "postgresql://ztv:***@a.example,b.example/ztv?target_session_attrs=read-write"},
      {"postgres://a.example/ztv?password=secret&sslmode=verify-full",
       "postgres://a.example/ztv?password=***&sslmode=verify-full"},
      {"postgres://a.example/ztv?sslmode=require&sslpassword=key", "postgres://a.example/ztv?sslmode=require&sslpassword=***"},
      {"host=a.example password=secret dbname=ztv", "host=a.example password=*** dbname=ztv"},
      {"host=a.example password = 'se cr\\'et' dbname=ztv", "host=a.example password = *** dbname=ztv"},
      {"password=secret", "password=***"},
      {"host=a.example dbname=ztv", "host=a.example dbname=ztv"},
      {"archive.sqlite", "archive.sqlite"},
  };
  for (const auto& c : cases) {
    const std::string shown = RedactedArchiveName(c.name);
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_EQ(shown.find("secret"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace ztv
