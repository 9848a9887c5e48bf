#!/usr/bin/env bash
# ztv-cli's archive on the private server (pg-server.sh): a log imported
# into a server archive and into a file gives the same list and the same
# export; an import again adds nothing; the administrator's SQL from
# `archive init-server` sets a database up for a writer role that may add
# readings and not read or delete them; a database without an archive and
# a wrong password are said, the password never shown.
#   cli_server_test.sh ZTV-CLI SERVER.ENV LOG-FILE WORK-FOLDER
set -euo pipefail
cli=$1
# shellcheck disable=SC1090
. "$2"
log=$3
work=$4
export PGPASSFILE=$ZTV_PG_PASSFILE
psql() { "$ZTV_PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$ZTV_PG_PORT" -U ztv "$@"; }
fail() { echo "FAILED: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
for db in ztv_cli ztv_cli_site ztv_cli_site2 ztv_cli_empty; do
  psql -d postgres -c "DROP DATABASE IF EXISTS $db WITH (FORCE)" -c "CREATE DATABASE $db"
done
server="postgresql://ztv@127.0.0.1:$ZTV_PG_PORT/ztv_cli"
file="$work/archive.sqlite"

# The same log into the server and into a file.
"$cli" archive import "$log" --archive "$server" >"$work/import.out" 2>"$work/import.err" && status=0 || status=$?
[ "$status" -eq 1 ] || fail "import: exit $status: $(cat "$work/import.err")"
grep -q "добавлено 2, уже были 0, нечитаемых строк 1" "$work/import.err" || fail "import: $(cat "$work/import.err")"
"$cli" archive import "$log" --archive "$server" 2>"$work/again.err" || true
grep -q "добавлено 0, уже были 2" "$work/again.err" || fail "import again: $(cat "$work/again.err")"
"$cli" archive import "$log" --archive "$file" 2>/dev/null || true
for action in list "export -o -" "list --json" ; do
  # shellcheck disable=SC2086
  "$cli" archive $action --archive "$server" >"$work/server.out" 2>/dev/null || fail "$action on the server"
  # shellcheck disable=SC2086
  "$cli" archive $action --archive "$file" >"$work/file.out" 2>/dev/null || fail "$action on the file"
  sed -i "s|\"archive\":\"[^\"]*\"|\"archive\":\"\"|" "$work/server.out" "$work/file.out"
  cmp -s "$work/server.out" "$work/file.out" || fail "$action differs: $(diff "$work/server.out" "$work/file.out")"
  [ -s "$work/server.out" ] || fail "$action: nothing"
done
"$cli" archive check --json --archive "$server" >"$work/check.out" || fail "check"
grep -q '"ok":true,"schema":1,"bankReadings":0,"logReadings":2' "$work/check.out" || fail "check: $(cat "$work/check.out")"

# The administrator's SQL; a PC's login in the writer role, its password in
# a password file of its own.
"$cli" archive init-server >"$work/setup.sql" || fail "init-server"
psql -d ztv_cli_site -f "$work/setup.sql" >/dev/null
# A second database of the same server: its roles are there already.
psql -d ztv_cli_site2 -f "$work/setup.sql" >/dev/null || fail "setup of a second database"
psql -d postgres -c "DROP ROLE IF EXISTS ztv_cli_pc" \
  -c "CREATE ROLE ztv_cli_pc LOGIN PASSWORD 'pc-secret' IN ROLE ztv_writer"
printf '127.0.0.1:%s:*:ztv_cli_pc:pc-secret\n' "$ZTV_PG_PORT" >"$work/pgpass"
chmod 600 "$work/pgpass"
pc="postgresql://ztv_cli_pc@127.0.0.1:$ZTV_PG_PORT/ztv_cli_site"
PGPASSFILE="$work/pgpass" "$cli" archive import "$log" --archive "$pc" 2>"$work/pc.err" || true
grep -q "добавлено 2, уже были 0" "$work/pc.err" || fail "the writer's import: $(cat "$work/pc.err")"
PGPASSFILE="$work/pgpass" "$cli" archive list --archive "$pc" 2>"$work/pc-list.err" && fail "the writer read"
grep -q "у роли на сервере нет на это права" "$work/pc-list.err" || fail "the writer's list: $(cat "$work/pc-list.err")"
[ "$(psql -d ztv_cli_site -Atc "SELECT count(*) FROM ztv.reading_values WHERE source = 'log'")" = 2 ] ||
  fail "the view"

# A database without an archive is not made one by a read; a wrong password.
"$cli" archive list --archive "host=127.0.0.1 port=$ZTV_PG_PORT user=ztv dbname=ztv_cli_empty" \
  2>"$work/empty.err" && fail "list of an empty database"
grep -q "в базе на сервере нет архива" "$work/empty.err" || fail "empty: $(cat "$work/empty.err")"
[ "$(psql -d ztv_cli_empty -Atc "SELECT count(*) FROM pg_namespace WHERE nspname = 'ztv'")" = 0 ] ||
  fail "the empty database was changed"
"$cli" archive list --archive "postgresql://ztv:wrong-secret@127.0.0.1:$ZTV_PG_PORT/ztv_cli" \
  2>"$work/password.err" && fail "a wrong password"
grep -q "postgresql://ztv:\*\*\*@127.0.0.1" "$work/password.err" || fail "password: $(cat "$work/password.err")"
! grep -q "wrong-secret" "$work/password.err" || fail "the password was shown"
echo "ok"
