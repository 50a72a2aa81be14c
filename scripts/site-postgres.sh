#!/usr/bin/env bash
# A private PostgreSQL server for a site's shared log store, for the demo and the benchmarks:
# an initdb cluster in FOLDER, listening on 127.0.0.1 only, password authentication over TCP,
# its socket in FOLDER. Run as root, the server runs as the unprivileged user "nobody".
#
#   scripts/site-postgres.sh start FOLDER [PORT]   # prints: port N / account A / password P / database D
#   scripts/site-postgres.sh stop FOLDER
#
# FOLDER (made by `mktemp -d` in /tmp, say) must be reachable by that user when run as root.
# The password is made at random and kept in FOLDER/password (mode 0600). Never expose this
# server beyond loopback: it is for trying the program, not for a site.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { sed -n '2,11p' "$0" >&2; exit 2; }
BIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)
[ -x "$BIN/initdb" ] || { echo "site-postgres: PostgreSQL server binaries missing (scripts/install-deps.sh)" >&2; exit 1; }

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd "$dir" && setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$dir" "$@")
  else
    (cd "$dir" && "$@")
  fi
}

case "$cmd" in
  start)
    port=${3:-}
    if [ -z "$port" ]; then
      port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    fi
    mkdir -p "$dir"
    chmod 700 "$dir"
    if [ ! -f "$dir/data/PG_VERSION" ]; then
      umask 077
      head -c 18 /dev/urandom | base64 | tr -d '/+=' >"$dir/password"
      [ "$(id -u)" -eq 0 ] && chown -R nobody:nogroup "$dir"
      as_owner "$BIN/initdb" -D "$dir/data" -U kylsite --pwfile="$dir/password" -A scram-sha-256 \
        --auth-local=trust -E UTF8 --locale=C --no-instructions >"$dir/initdb.log" 2>&1 ||
        { cat "$dir/initdb.log" >&2; exit 1; }
    fi
    echo "$port" >"$dir/port"
    [ "$(id -u)" -eq 0 ] && chown nobody:nogroup "$dir/port"
    as_owner "$BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-p $port -k $dir -c listen_addresses=127.0.0.1" start >/dev/null
    as_owner "$BIN/psql" -X -q -h "$dir" -p "$port" -U kylsite -d postgres -tAc \
      "SELECT 1 FROM pg_database WHERE datname='kylremotelog'" | grep -q 1 ||
      as_owner "$BIN/createdb" -h "$dir" -p "$port" -U kylsite kylremotelog
    echo "port $port"
    echo "account kylsite"
    echo "password $(cat "$dir/password")"
    echo "database kylremotelog"
    ;;
  stop)
    [ -f "$dir/data/PG_VERSION" ] || exit 0
    as_owner "$BIN/pg_ctl" -D "$dir/data" -w -t 60 -m fast stop >/dev/null || true
    ;;
  *) echo "site-postgres: unknown command $cmd" >&2; exit 2 ;;
esac
