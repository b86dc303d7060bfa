#!/usr/bin/env bash
# qvx5-agency remind to N credit unions (default 5,000), each expected to file
# last year's report, none filed, each with an address on its report of the
# year before, through a mail server on loopback (tests/support/smtp_server.py,
# run by Debian's python3 with aiosmtpd, which writes every message to a file)
# and an SQLite central database in a temporary folder. Prints the time of the
# whole remind process, messages per second, and the messages that arrived.
#   scripts/bench-remind.sh [BUILD_FOLDER] [N]
set -euo pipefail
build=${1:-build}
n=${2:-5000}
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
mail_pid=
cleanup() {
  [ -n "$mail_pid" ] && kill "$mail_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
year=$(( $(date -u +%Y) - 1 ))
db="$dir/central.sqlite"
"$build/qvx5-agency" init --db "$db" >/dev/null
sqlite3 "$db" <<SQL
with recursive k(i) as (select 1 union all select i + 1 from k where i < $n)
insert into CU030 select i, 'Bench Credit Union ' || i, '1', 'S1', 1, 'VA', 'Active', i from k;
with recursive k(i) as (select 1 union all select i + 1 from k where i < $n)
insert into QVXReport (join_number, Report_Date, cu_number, cuemail)
select i, '12/31/$((year - 1))', printf('%05d', i), 'reports' || i || '@cu' || i || '.example' from k;
SQL
"$build/qvx5-agency" season set --year "$year" --deadline "$(date -u -d '+10 days' +%F)" --db "$db" >/dev/null
mkdir "$dir/mail"
mkfifo "$dir/port"
/usr/bin/python3 "$here/../tests/support/smtp_server.py" "$dir/mail" accept >"$dir/port" &
mail_pid=$!
read -r _ port <"$dir/port"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(date +%s.%N)
set +e
/usr/bin/time -f '%e s elapsed, %U s user, %S s system, %M KiB peak' \
  "$build/qvx5-agency" remind --year "$year" --template "$here/../packaging/reminder.txt" \
  --agency-name Vantor --filing-url https://courio.vantor.example/QVXAPP/QVXPage.aspx \
  --smtp "smtp://127.0.0.1:$port" --from reports@vantor.example --db "$db" >"$dir/out" 2>"$dir/err"
status=$?
set -e
end=$(date +%s.%N)
tail -1 "$dir/out"
tail -1 "$dir/err"
sleep 1
arrived=$(find "$dir/mail" -name '*.json' | wc -l)
recorded=$(sqlite3 "$db" 'select count(*) from qvx_reminder_sent')
awk -v s="$start" -v e="$end" -v n="$arrived" -v r="$recorded" -v st="$status" 'BEGIN {
  printf "remind: exit %d, %d messages arrived, %d recorded, %.1f s, %.0f messages/s\n", st, n, r, e - s, n / (e - s) }'
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
