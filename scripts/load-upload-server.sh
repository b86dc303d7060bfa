#!/usr/bin/env bash
# The upload server's bounded load test: starts a throw-away PostgreSQL, runs
# BUILD/bench/load_upload_server against it and stops it again. Without
# options: one server process with its default workers, then two single-worker
# processes sharing the database. With --attack slow|folded|bomb|loris [--seconds S]:
# one server under that attack while good filings arrive. With --attack
# lockout: wrong PINs for every charter from many addresses, then the right
# PINs from another, all of which must be accepted. With --season: two servers,
# one of them killed every 30 s, the database stopped and started once and the
# administrator's everyday commands run while 16 clients file.
#   scripts/load-upload-server.sh [BUILD_FOLDER] [--filings N] [--clients N] [--no-receipts]
#   scripts/load-upload-server.sh [BUILD_FOLDER] --attack KIND [--seconds S]
#   scripts/load-upload-server.sh [BUILD_FOLDER] --attack lockout
#   scripts/load-upload-server.sh [BUILD_FOLDER] --season [--seconds S] [--clients N]
set -euo pipefail
build=build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  build=$1
  shift
fi
eval "$(bash "$(dirname "$0")/start-postgres.sh")"
trap 'eval "$PG_STOP"' EXIT
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/load_upload_server" --db "$QVX_TEST_PG" "$@"
