#!/usr/bin/env bash
# Starts a throw-away PostgreSQL cluster in a temporary folder. It listens on a
# Unix socket only (no TCP port), trusts local connections and keeps nothing
# after it stops. As root the server runs as the postgres user, which owns the
# folder; the connecting account (the one running this script) is the cluster's
# superuser, so programs connect as themselves, as they would at an agency.
#
# Prints shell assignments for eval:
#   QVX_TEST_PG  the address of an empty database "qvx" (postgresql:///qvx?host=...)
#   PG_STOP      the command that stops the server and removes the folder
#   PG_HALT      stops the server the way an administrator does (fast: sessions
#                are ended, their transactions rolled back), keeping its data
#   PG_START     starts it again on the same data after PG_HALT
set -euo pipefail

bindir=""
if command -v pg_config >/dev/null 2>&1; then
  bindir=$(pg_config --bindir)
fi
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
  bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
fi
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
  echo "start-postgres: no PostgreSQL server found (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

owner=$(id -un)
dir=$(mktemp -d "${TMPDIR:-/tmp}/qvx-pg.XXXXXX")
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres: "$dir"
  as_server=(runuser -u postgres --)
fi
chmod 700 "$dir"

"${as_server[@]}" mkdir -p "$dir/data" "$dir/sock"
"${as_server[@]}" "$bindir/initdb" -D "$dir/data" -U "$owner" -A trust -E UTF8 --locale=C.UTF-8 \
  >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; rm -rf "$dir"; exit 1; }
start=$(printf '%q ' "${as_server[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
  -o "-k $dir/sock -c listen_addresses='' -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
  start)
eval "$start" >/dev/null || { cat "$dir/server.log" >&2; rm -rf "$dir"; exit 1; }

stop="${as_server[*]} $bindir/pg_ctl -D $dir/data -m immediate stop >/dev/null 2>&1; rm -rf $dir"
"$bindir/createdb" -h "$dir/sock" -U "$owner" qvx \
  || { eval "$stop"; exit 1; }

printf 'export QVX_TEST_PG=%q\n' "postgresql:///qvx?host=$dir/sock"
printf 'export PG_STOP=%q\n' "$stop"
printf 'export PG_HALT=%q\n' "$(printf '%q ' "${as_server[@]}" "$bindir/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop) >/dev/null"
printf 'export PG_START=%q\n' "$start >/dev/null"
