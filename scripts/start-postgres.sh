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
#   QVX_PG_DATA  the data folder (its postmaster.pid names the server's process)
# With QVX_PG_SETTINGS=standby in the environment the single server runs with
# the settings of --standby's two (below), to compare with them.
#
# With --standby: a primary and a streaming standby made from it with
# pg_basebackup -R, both on 127.0.0.1 (TCP, ports of their own) and on the
# socket folder, with synchronous replication (synchronous_standby_names names
# the standby, synchronous_commit on), so that a commit the primary
# acknowledges is on both. Both run with fsync off, as the single server does:
# what a commit waits for is the standby's answer, not a disk. Then:
#   QVX_TEST_PG      both hosts with target_session_attrs=read-write:
#                    postgresql://127.0.0.1:P1,127.0.0.1:P2/qvx?target_session_attrs=read-write
#   PG_PRIMARY, PG_STANDBY  each server alone
#   PG_KILL_PRIMARY  SIGKILL to the primary's postmaster and every process of it
#   PG_PROMOTE       promotes the standby (pg_ctl promote, waiting until it takes writes)
#   PG_STOP          stops both and removes the folder
#   QVX_PG_DATA      the two data folders, primary first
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

standby=no
if [ "${1:-}" = "--standby" ]; then
  standby=yes
elif [ $# -gt 0 ]; then
  echo "usage: start-postgres.sh [--standby]" >&2
  exit 2
fi

owner=$(id -un)
dir=$(mktemp -d "${TMPDIR:-/tmp}/qvx-pg.XXXXXX")
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres: "$dir"
  as_server=(runuser -u postgres --)
fi
chmod 700 "$dir"

if [ "$standby" = yes ]; then
  free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
  }
  p1=$(free_port)
  p2=$(free_port)
  while [ "$p2" = "$p1" ]; do p2=$(free_port); done
  "${as_server[@]}" mkdir -p "$dir/sock"
  "${as_server[@]}" "$bindir/initdb" -N -D "$dir/primary" -U "$owner" -A trust -E UTF8 --locale=C.UTF-8 \
    >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; rm -rf "$dir"; exit 1; }
  # In the configuration file, not on the command line, so that a server
  # started by hand on the folder (pg_rewind's recovery, a restart) has them;
  # the base backup copies them to the standby.
  printf '%s\n' "listen_addresses = '127.0.0.1'" "fsync = off" "synchronous_commit = on" "max_connections = 200" \
    "wal_keep_size = 256MB" "wal_log_hints = on" | "${as_server[@]}" tee -a "$dir/primary/postgresql.conf" >/dev/null
  pg_ctl_start() { # data folder, port, log
    "${as_server[@]}" "$bindir/pg_ctl" -D "$1" -l "$3" -w -t 60 -o "-p $2 -k $dir/sock" start >/dev/null
  }
  # Either server may be gone already (the primary killed): stopping it then
  # fails, and must not keep the rest from being done.
  stop="${as_server[*]} $bindir/pg_ctl -D $dir/primary -m immediate stop >/dev/null 2>&1 || true; ${as_server[*]} $bindir/pg_ctl -D $dir/standby -m immediate stop >/dev/null 2>&1 || true; rm -rf $dir"
  pg_ctl_start "$dir/primary" "$p1" "$dir/primary.log" || { cat "$dir/primary.log" >&2; eval "$stop"; exit 1; }
  "$bindir/createdb" -h 127.0.0.1 -p "$p1" -U "$owner" qvx || { eval "$stop"; exit 1; }
  # The standby names itself to the primary by application_name, which -R
  # writes into its primary_conninfo.
  "${as_server[@]}" "$bindir/pg_basebackup" -d "host=127.0.0.1 port=$p1 user=$owner application_name=qvx_standby" \
    -D "$dir/standby" -R -X stream -c fast --no-sync >"$dir/basebackup.log" 2>&1 \
    || { cat "$dir/basebackup.log" >&2; eval "$stop"; exit 1; }
  pg_ctl_start "$dir/standby" "$p2" "$dir/standby.log" || { cat "$dir/standby.log" >&2; eval "$stop"; exit 1; }
  # Synchronous only now: set before the standby streams, it would hold every
  # commit, and in the base backup the standby would wait for itself once
  # promoted.
  psql_primary=("$bindir/psql" -X -q -h 127.0.0.1 -p "$p1" -U "$owner" -d qvx -v ON_ERROR_STOP=1)
  "${psql_primary[@]}" -c "alter system set synchronous_standby_names = 'qvx_standby'" -c "select pg_reload_conf()" \
    >/dev/null || { eval "$stop"; exit 1; }
  for _ in $(seq 1 100); do
    state=$("${psql_primary[@]}" -Atc "select sync_state from pg_stat_replication where application_name = 'qvx_standby'")
    [ "$state" = sync ] && break
    sleep 0.1
  done
  if [ "$state" != sync ]; then
    echo "start-postgres: the standby did not become synchronous" >&2
    eval "$stop"
    exit 1
  fi
  kill_primary="pid=\$(head -n 1 $dir/primary/postmaster.pid 2>/dev/null) && [ -n \"\$pid\" ] && kill -KILL \$pid \$(pgrep -P \$pid)"
  printf 'export QVX_TEST_PG=%q\n' "postgresql://127.0.0.1:$p1,127.0.0.1:$p2/qvx?target_session_attrs=read-write"
  printf 'export PG_PRIMARY=%q\n' "postgresql://127.0.0.1:$p1/qvx"
  printf 'export PG_STANDBY=%q\n' "postgresql://127.0.0.1:$p2/qvx"
  printf 'export PG_KILL_PRIMARY=%q\n' "$kill_primary"
  printf 'export PG_PROMOTE=%q\n' "$(printf '%q ' "${as_server[@]}" "$bindir/pg_ctl" -D "$dir/standby" -w -t 60 promote) >/dev/null"
  printf 'export PG_STOP=%q\n' "$stop"
  printf 'export QVX_PG_DATA=%q\n' "$dir/primary $dir/standby"
  exit 0
fi

"${as_server[@]}" mkdir -p "$dir/data" "$dir/sock"
"${as_server[@]}" "$bindir/initdb" -N -D "$dir/data" -U "$owner" -A trust -E UTF8 --locale=C.UTF-8 \
  >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; rm -rf "$dir"; exit 1; }
settings="-c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200"
if [ "${QVX_PG_SETTINGS:-}" = standby ]; then
  settings="-c fsync=off -c synchronous_commit=on -c max_connections=200 -c wal_keep_size=256MB -c wal_log_hints=on"
fi
start=$(printf '%q ' "${as_server[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
  -o "-k $dir/sock -c listen_addresses='' $settings" \
  start)
eval "$start" >/dev/null || { cat "$dir/server.log" >&2; rm -rf "$dir"; exit 1; }

stop="${as_server[*]} $bindir/pg_ctl -D $dir/data -m immediate stop >/dev/null 2>&1 || true; rm -rf $dir"
"$bindir/createdb" -h "$dir/sock" -U "$owner" qvx \
  || { eval "$stop"; exit 1; }

printf 'export QVX_TEST_PG=%q\n' "postgresql:///qvx?host=$dir/sock"
printf 'export PG_STOP=%q\n' "$stop"
printf 'export PG_HALT=%q\n' "$(printf '%q ' "${as_server[@]}" "$bindir/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop) >/dev/null"
printf 'export PG_START=%q\n' "$start >/dev/null"
printf 'export QVX_PG_DATA=%q\n' "$dir/data"
