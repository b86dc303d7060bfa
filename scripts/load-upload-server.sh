#!/usr/bin/env bash
# The upload server's bounded load test: starts a throw-away PostgreSQL, runs
# BUILD/bench/load_upload_server against it and stops it again. Without
# options: one server process with its default workers, then two single-worker
# processes sharing the database. With --attack slow|folded|bomb|loris [--seconds S]:
# one server under that attack while good filings arrive. With --attack
# lockout: wrong PINs for every charter from many addresses, then the right
# PINs from another, all of which must be accepted. With --season: two servers,
# one of them killed every 30 s, the database stopped and started once and the
# administrator's everyday commands run while 16 clients file. With --smtp:
# one server without receipts by e-mail, then one that e-mails every receipt
# through a mail server on loopback (tests/support/smtp_server.py, run by
# Debian's python3 with aiosmtpd) that this script starts and stops.
#   scripts/load-upload-server.sh [BUILD_FOLDER] [--filings N] [--clients N] [--no-receipts]
#   scripts/load-upload-server.sh [BUILD_FOLDER] --attack KIND [--seconds S]
#   scripts/load-upload-server.sh [BUILD_FOLDER] --attack lockout
#   scripts/load-upload-server.sh [BUILD_FOLDER] --season [--seconds S] [--clients N]
#   scripts/load-upload-server.sh [BUILD_FOLDER] --smtp [--filings N] [--clients N]
# With --standby: the rounds without options against a primary with a
# synchronous streaming standby (start-postgres.sh --standby), the CPU of both
# counted in the bound. With --season --failover: 16 clients file against two
# servers on such a pair, the primary is killed (SIGKILL) at the middle and the
# standby promoted; first the same clients without replication, on a single
# server with the pair's settings, as the baseline.
#   scripts/load-upload-server.sh [BUILD_FOLDER] --standby [--filings N] [--clients N]
#   scripts/load-upload-server.sh [BUILD_FOLDER] --season --failover [--seconds S] [--clients N]
set -euo pipefail
build=build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  build=$1
  shift
fi
args=()
smtp=no
standby=no
failover=no
for a in "$@"; do
  case $a in
  --smtp) smtp=yes ;;
  --standby) standby=yes ;;
  --failover) failover=yes; standby=yes; args+=("$a") ;;
  *) args+=("$a") ;;
  esac
done
baseline_stop=
if [ "$failover" = yes ]; then
  eval "$(QVX_PG_SETTINGS=standby bash "$(dirname "$0")/start-postgres.sh")"
  baseline_stop=$PG_STOP
  args+=(--baseline-db "$QVX_TEST_PG")
fi
if [ "$standby" = yes ]; then
  eval "$(bash "$(dirname "$0")/start-postgres.sh" --standby)"
else
  eval "$(bash "$(dirname "$0")/start-postgres.sh")"
fi
mail_pid=
mail_dir=
cleanup() {
  [ -n "$mail_pid" ] && kill "$mail_pid" 2>/dev/null
  [ -n "$mail_dir" ] && rm -rf "$mail_dir"
  eval "$PG_STOP"
  [ -z "$baseline_stop" ] || eval "$baseline_stop"
}
trap cleanup EXIT
if [ "$smtp" = yes ]; then
  mail_dir=$(mktemp -d)
  mkfifo "$mail_dir/port"
  /usr/bin/python3 "$(dirname "$0")/../tests/support/smtp_server.py" "$mail_dir" accept >"$mail_dir/port" &
  mail_pid=$!
  read -r _ mail_port <"$mail_dir/port"
  args+=(--smtp "smtp://127.0.0.1:$mail_port" --smtp-pid "$mail_pid")
fi
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/load_upload_server" --db "$QVX_TEST_PG" "${args[@]}"
