#!/usr/bin/env bash
# The upload server's bounded load test: starts a throw-away PostgreSQL, runs
# build/bench/load_upload_server against it (one server, then two sharing the
# database) and stops it again.
#   scripts/load-upload-server.sh [BUILD_FOLDER]
set -euo pipefail
build=${1:-build}
eval "$(bash "$(dirname "$0")/start-postgres.sh")"
trap 'eval "$PG_STOP"' EXIT
"$build/bench/load_upload_server" --db "$QVX_TEST_PG"
