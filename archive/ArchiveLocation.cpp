// Telling a server's name from a file's, and hiding a password in it.

#include "ArchiveLocation.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace ztv {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

bool IsUri(std::string_view name) {
  return StartsWithNoCase(name, "postgresql://") || StartsWithNoCase(name, "postgres://");
}

// Only these four characters count as space, whatever the locale that std::isspace would follow.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// libpq's connection keywords (PostgreSQL 15).
constexpr std::array<std::string_view, 39> kKeywords = {
    "host", "hostaddr", "port", "dbname", "user", "password", "passfile",
    "channel_binding", "connect_timeout", "client_encoding", "options", "application_name",
    "fallback_application_name", "keepalives", "keepalives_idle", "keepalives_interval",
    "keepalives_count", "tcp_user_timeout", "replication", "gssencmode", "sslmode",
    "requiressl", "sslcompression", "sslcert", "sslkey", "sslpassword", "sslrootcert",
    "sslcrl", "sslcrldir", "sslsni", "requirepeer", "ssl_min_protocol_version",
    "ssl_max_protocol_version", "krbsrvname", "gsslib", "service", "target_session_attrs",
    "load_balance_hosts", "sslcertmode"};

// The first keyword of a keyword/value string, when the text starts as one:
// spaces, a word, spaces, '='.
bool IsKeywordString(std::string_view name) {
  // i walks the text once: leading spaces, then a word of lowercase letters and '_', then spaces,
  // after which '=' must follow. For example, " host = a" gives the word "host" with i at '=', so
  // it is a keyword string, while "Host=a" gives an empty word, so it is not.
  std::size_t i = 0;
  while (i < name.size() && IsSpace(name[i])) ++i;
  const std::size_t start = i;
  while (i < name.size() && (std::islower(static_cast<unsigned char>(name[i])) || name[i] == '_')) ++i;
  const std::string_view word = name.substr(start, i - start);
  while (i < name.size() && IsSpace(name[i])) ++i;
  if (word.empty() || i >= name.size() || name[i] != '=') return false;
  // Only one of libpq's keywords counts, so a path such as "notes=1.sqlite" stays a file's name.
  return std::find(kKeywords.begin(), kKeywords.end(), word) != kKeywords.end();
}

// A keyword/value string with each password's value replaced. Values are
// either single-quoted (with \' and \\ inside) or run to the next space.
std::string RedactKeywords(std::string_view text) {
  // Every byte is copied to out in order, spaces included, except a password's value, which is
  // replaced whole.
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSpace(text[i])) out += text[i++];
    const std::size_t start = i;
    while (i < text.size() && !IsSpace(text[i]) && text[i] != '=') ++i;
    const std::string_view word = text.substr(start, i - start);
    out += word;
    while (i < text.size() && IsSpace(text[i])) out += text[i++];
    // A word with no '=' after it is copied as is, and the loop goes on with what follows.
    if (i >= text.size() || text[i] != '=') continue;
    out += text[i++];
    while (i < text.size() && IsSpace(text[i])) out += text[i++];
    const std::size_t valueStart = i;
    // In a quoted value, a backslash skips the character after it, so in 'a\'b' the escaped quote
    // does not end the value. An unclosed quote runs to the end of the text.
    if (i < text.size() && text[i] == '\'') {
      ++i;
      while (i < text.size() && text[i] != '\'') i += text[i] == '\\' && i + 1 < text.size() ? 2 : 1;
      if (i < text.size()) ++i;
    } else {
      while (i < text.size() && !IsSpace(text[i])) ++i;
    }
    // For example, "host=h password='p w'" becomes "host=h password=***".
    out += word == "password" || word == "sslpassword" ? std::string_view("***")
                                                       : text.substr(valueStart, i - valueStart);
  }
  return out;
}

// A URI with the password of its user (user:password@) and of its
// parameters (?password=...) replaced.
std::string RedactUri(std::string_view uri) {
  // IsUri has already matched the scheme, so "://" is there and scheme is the index just past it.
  const std::size_t scheme = uri.find("://") + 3;
  const std::size_t authorityEnd = std::min(uri.find_first_of("/?", scheme), uri.size());
  std::string out(uri.substr(0, scheme));
  const std::string_view authority = uri.substr(scheme, authorityEnd - scheme);
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userInfo = authority.substr(0, at);
    // The first colon ends the user's name. A user with no colon is copied whole, with no "***".
    const std::size_t colon = userInfo.find(':');
    out += colon == std::string_view::npos ? userInfo : userInfo.substr(0, colon + 1);
    if (colon != std::string_view::npos) out += "***";
    out += authority.substr(at);
  } else {
    out += authority;
  }
  std::string_view rest = uri.substr(authorityEnd);
  const std::size_t query = rest.find('?');
  out += rest.substr(0, query);
  if (query == std::string_view::npos) return out;
  rest = rest.substr(query);
  // Each parameter: a separator ('?' or '&'), name=value.
  while (!rest.empty()) {
    // Each round starts at a separator ('?' the first time, '&' after that), which is copied
    // before its parameter.
    out += rest[0];
    rest.remove_prefix(1);
    const std::size_t end = std::min(rest.find('&'), rest.size());
    const std::string_view parameter = rest.substr(0, end);
    const std::size_t equals = parameter.find('=');
    const std::string_view name = parameter.substr(0, equals);
    // For example, "?sslmode=require&password=x" becomes "?sslmode=require&password=***". A
    // parameter with no '=' is copied whole.
    if (equals != std::string_view::npos && (name == "password" || name == "sslpassword")) {
      out += name;
      out += "=***";
    } else {
      out += parameter;
    }
    rest.remove_prefix(end);
  }
  return out;
}

}  // namespace

bool IsServerArchiveName(std::string_view name) { return IsUri(name) || IsKeywordString(name); }

// The tests run in the same order as in IsServerArchiveName, so only a name taken as a server's is
// redacted; a file's path comes back unchanged.
std::string RedactedArchiveName(std::string_view name) {
  if (IsUri(name)) return RedactUri(name);
  if (IsKeywordString(name)) return RedactKeywords(name);
  return std::string(name);
}

}  // namespace ztv
