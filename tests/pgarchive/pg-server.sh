#!/usr/bin/env bash
# A private PostgreSQL 15 for the server archive's tests, never the
# machine's own server:
#
#   pg-server.sh start STATE   initdb into a new temporary folder, SCRAM-SHA-256
#                              with a password made here, TLS with a self-signed
#                              certificate for 127.0.0.1, pg_ctl on a private
#                              Unix socket folder and a free 127.0.0.1 port;
#                              writes STATE/server.env for the tests
#   pg-server.sh stop STATE    stops that server and removes its folders
#
# The server runs as the user postgres when this runs as root (the server
# refuses root). A start that fails or is killed stops what it started; a
# start also stops a server an earlier run left behind in STATE (a run
# killed before its cleanup).
set -euo pipefail

action=${1:?start or stop}
state=${2:?state folder}
bin=${ZTV_PG_BIN:-/usr/lib/postgresql/15/bin}

as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

stop_server() {
  local env="$1/server.env"
  [ -f "$env" ] || { rm -rf "$1"; return 0; }
  local dir
  dir=$(sed -n 's/^ZTV_PG_DIR=//p' "$env")
  if [ -n "$dir" ] && [ -f "$dir/data/postmaster.pid" ]; then
    as_server "$bin/pg_ctl" -D "$dir/data" stop -m fast -w -t 20 >/dev/null 2>&1 ||
      as_server "$bin/pg_ctl" -D "$dir/data" stop -m immediate -w -t 10 >/dev/null 2>&1 || true
    # Last resort: the postmaster by the number in its own pid file.
    if [ -f "$dir/data/postmaster.pid" ]; then
      pid=$(head -1 "$dir/data/postmaster.pid")
      [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
  case "$dir" in
    */ztv-pg.*) rm -rf "$dir" ;;
  esac
  rm -rf "$1"
}

if [ "$action" = stop ]; then
  stop_server "$state"
  exit 0
fi
[ "$action" = start ] || { echo "pg-server.sh: start or stop, not '$action'" >&2; exit 2; }

stop_server "$state"
mkdir -p "$state"
chmod 700 "$state"
# The server's folder where the user postgres can reach it.
dir=$(mktemp -d /tmp/ztv-pg.XXXXXX)
echo "ZTV_PG_DIR=$dir" > "$state/server.env"
started=0
on_exit() {
  status=$?
  if [ "$started" -ne 1 ] || [ "$status" -ne 0 ]; then
    stop_server "$state"
  fi
  exit "$status"
}
trap on_exit EXIT
trap 'exit 143' TERM INT HUP

chmod 755 "$dir"
mkdir "$dir/socket"
password=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')
printf '%s\n' "$password" > "$dir/pwfile"
# The server's certificate: self-signed, for the address 127.0.0.1.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/CN=ztv test server" -addext "subjectAltName=IP:127.0.0.1" \
  -keyout "$dir/server.key" -out "$dir/server.crt" 2>/dev/null
chmod 600 "$dir/server.key" "$dir/pwfile"
if [ "$(id -u)" -eq 0 ]; then
  chown -R postgres: "$dir"
fi

as_server "$bin/initdb" -D "$dir/data" -U ztv -A scram-sha-256 --pwfile="$dir/pwfile" \
  -E UTF8 --no-locale -N >"$dir/initdb.log" 2>&1 ||
  { cat "$dir/initdb.log" >&2; exit 1; }
rm -f "$dir/pwfile"
# TLS on; a TLS connection is matched first (the others fall to initdb's lines).
cat >> "$dir/data/postgresql.conf" <<CONF
ssl = on
ssl_cert_file = '$dir/server.crt'
ssl_key_file = '$dir/server.key'
fsync = off
CONF
{ echo "hostssl all all 127.0.0.1/32 scram-sha-256"; cat "$dir/data/pg_hba.conf"; } > "$dir/hba"
cat "$dir/hba" > "$dir/data/pg_hba.conf"
rm -f "$dir/hba"

# A free port: one the kernel gives, tried until the server takes one.
for attempt in 1 2 3 4 5; do
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  if as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
       -o "-p $port -k $dir/socket -c listen_addresses=127.0.0.1" start >/dev/null 2>&1; then
    started=1
    break
  fi
done
[ "$started" -eq 1 ] || { cat "$dir/server.log" >&2; exit 1; }

# The tests' password file (libpq's own, never our settings).
printf '127.0.0.1:%s:*:ztv:%s\n%s:%s:*:ztv:%s\n' "$port" "$password" "$dir/socket" "$port" "$password" \
  > "$state/pgpass"
chmod 600 "$state/pgpass"
cat > "$state/server.env" <<ENV
ZTV_PG_DIR=$dir
ZTV_PG_HOST=127.0.0.1
ZTV_PG_PORT=$port
ZTV_PG_SOCKET=$dir/socket
ZTV_PG_USER=ztv
ZTV_PG_PASSFILE=$state/pgpass
ZTV_PG_ROOTCERT=$dir/server.crt
ZTV_PG_BIN=$bin
ENV
echo "PostgreSQL $("$bin/postgres" --version | awk '{print $3}') on 127.0.0.1:$port, folder $dir"
