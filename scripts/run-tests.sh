#!/usr/bin/env bash
# Runs the whole suite offscreen, with a private runtime folder so Qt stays quiet,
# and a throw-away PostgreSQL server for the tests of the central database.
set -euo pipefail
build=${1:-build}
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
# Leak checking is not wanted for Qt's own one-time allocations.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
cleanup() { rm -rf "$XDG_RUNTIME_DIR"; [ -n "${PG_STOP:-}" ] && eval "$PG_STOP" || true; }
trap cleanup EXIT
if [ -x scripts/start-postgres.sh ]; then
  eval "$(bash scripts/start-postgres.sh)"
fi
cd "$build"
ctest --output-on-failure -j "$(nproc)"
