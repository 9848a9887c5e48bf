#pragma once
// The private PostgreSQL server the tests run against (started by
// pg-server.sh as a CTest fixture): where it is, a database of each test's
// own, and statements run as its administrator or as another role.

#include <libpq-fe.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace ztv::test {

class PgServer {
 public:
  // The server of ZTV_PG_SERVER_ENV (pg-server.sh's server.env); its
  // password file becomes libpq's (PGPASSFILE).
  static const PgServer& Get() {
    static const PgServer server;
    return server;
  }

  const std::string& Value(const std::string& name) const {
    const auto at = values_.find(name);
    if (at == values_.end()) throw std::runtime_error("server.env has no " + name);
    return at->second;
  }
  // A keyword/value connection string to a database over 127.0.0.1.
  std::string Connection(const std::string& database, const std::string& user = "ztv",
                         const std::string& extra = "") const {
    return "host=127.0.0.1 port=" + Value("ZTV_PG_PORT") + " user=" + user + " dbname=" + database +
           " connect_timeout=10" + (extra.empty() ? "" : " " + extra);
  }

 private:
  PgServer() {
    const char* path = std::getenv("ZTV_PG_SERVER_ENV");
    if (!path) throw std::runtime_error("ZTV_PG_SERVER_ENV is not set (run under CTest)");
    std::ifstream in(path);
    if (!in) throw std::runtime_error(std::string("no server: ") + path);
    std::string line;
    while (std::getline(in, line)) {
      const auto equals = line.find('=');
      if (equals != std::string::npos) values_[line.substr(0, equals)] = line.substr(equals + 1);
    }
    setenv("PGPASSFILE", Value("ZTV_PG_PASSFILE").c_str(), 1);
  }
  std::map<std::string, std::string> values_;
};

// A connection, closed on every way out.
using PgConnection = std::unique_ptr<PGconn, decltype(&PQfinish)>;

inline PgConnection PgConnect(const std::string& connection) {
  PgConnection conn(PQconnectdb(connection.c_str()), &PQfinish);
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    throw std::runtime_error("cannot connect: " + std::string(PQerrorMessage(conn.get())));
  }
  return conn;
}

// Runs fixed SQL; the SQLSTATE of its failure, nothing when it succeeded.
inline std::optional<std::string> PgTry(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  const auto status = PQresultStatus(r);
  std::optional<std::string> state;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    const char* code = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    state = code ? code : "no SQLSTATE: " + std::string(PQerrorMessage(conn));
  }
  PQclear(r);
  return state;
}

inline void PgExec(PGconn* conn, const std::string& sql) {
  if (const auto state = PgTry(conn, sql)) {
    throw std::runtime_error(sql + ": " + *state + " " + PQerrorMessage(conn));
  }
}

// The first column of the first row as text ("" when none).
inline std::string PgText(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    const std::string message = PQerrorMessage(conn);
    PQclear(r);
    throw std::runtime_error(sql + ": " + message);
  }
  const std::string value = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
  PQclear(r);
  return value;
}

// A database of the test's own, made fresh (named after the test).
inline std::string PgFreshDatabase(const std::string& name) {
  auto admin = PgConnect(PgServer::Get().Connection("postgres"));
  char* quoted = PQescapeIdentifier(admin.get(), name.c_str(), name.size());
  const std::string identifier = quoted;
  PQfreemem(quoted);
  PgExec(admin.get(), "DROP DATABASE IF EXISTS " + identifier + " WITH (FORCE)");
  PgExec(admin.get(), "CREATE DATABASE " + identifier);
  return name;
}

}  // namespace ztv::test
