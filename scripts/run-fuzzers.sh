#!/usr/bin/env bash
# Runs each libFuzzer harness from its seed corpus for a time budget (seconds),
# one at a time. New inputs are gathered in a scratch folder, then merged back
# into fuzz/corpus/<name>/ keeping only inputs that add coverage, so the corpus
# in the repository grows but stays small. A finding stops the script and
# leaves its input as crash-*, leak-* or timeout-* in the current folder.
# Inputs that once found a fault live in fuzz/regressions/<name>/: every run
# starts with them, and the merge never drops them.
#   scripts/run-fuzzers.sh BUILD_DIR SECONDS [HARNESS...] [-- extra libFuzzer flags]
set -euo pipefail
build=${1:?build folder}
seconds=${2:-60}
shift 2 || true
declare -A corpus=(
  [fuzz_report_file]=report
  [fuzz_legacy_file]=legacy
  [fuzz_legacy_round_trip]=legacy
  [fuzz_profile]=profile
  [fuzz_dates]=dates
  [fuzz_charter_search]=search
  [fuzz_upload_server]=upload
  [fuzz_upload_structured]=upload-structured
  [fuzz_http_server]=http
)
harnesses=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do harnesses+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
[ ${#harnesses[@]} -eq 0 ] && harnesses=(fuzz_report_file fuzz_legacy_file fuzz_legacy_round_trip fuzz_profile fuzz_dates
  fuzz_charter_search fuzz_upload_server fuzz_upload_structured fuzz_http_server)
root=$(cd "$(dirname "$0")/.." && pwd)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

for h in "${harnesses[@]}"; do
  seeds="$root/fuzz/corpus/${corpus[$h]}"
  scratch=$(mktemp -d)
  merged=$(mktemp -d)
  trap 'rm -rf "$scratch" "$merged"' EXIT
  mkdir -p "$seeds"
  echo "== $h for ${seconds}s from $seeds"
  status=0
  regressions=()
  [ -d "$root/fuzz/regressions/${corpus[$h]}" ] && regressions=("$root/fuzz/regressions/${corpus[$h]}")
  "$build/fuzz/$h" "$scratch" "$seeds" "${regressions[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$@" || status=$?
  # 72 is libFuzzer's exit after Ctrl-C: what the run found so far is still kept.
  if [ "$status" -ne 0 ] && [ "$status" -ne 72 ]; then
    echo "== $h: finding (exit $status); its input is in $(pwd)" >&2
    exit "$status"
  fi
  "$build/fuzz/$h" -merge=1 "$merged" "$seeds" "$scratch" >/dev/null 2>&1
  rm -f "$seeds"/*
  cp "$merged"/* "$seeds"/
  rm -rf "$scratch" "$merged"
  trap - EXIT
  echo "== $h: corpus now $(ls "$seeds" | wc -l) inputs, $(du -sk "$seeds" | cut -f1) KiB"
done
