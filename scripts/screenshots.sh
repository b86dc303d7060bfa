#!/usr/bin/env bash
# Draws the pictures of the guides offscreen, from a small demo agency and the
# test fixtures, and writes those the guides show into a folder:
#   scripts/screenshots.sh [BUILD] [FOLDER]     (default: build docs/images)
# The drawing tools and qvx5 are built by `make screenshots` (or `make build`).
set -euo pipefail
build=${1:-build}
out=${2:-docs/images}
export QT_QPA_PLATFORM=offscreen
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# Windows keep their sizes in the user's settings: the pictures start from none.
export XDG_CONFIG_HOME="$tmp/config"
mkdir -p "$out" "$tmp/windows" "$tmp/regional"

# Offscreen, Qt says for each window what the platform cannot do; nothing to see.
quiet() { "$@" 2> >(grep -v '^This plugin does not support' >&2); }

# A demo agency; the filing status of the last year that has ended over it.
year=$(( $(date +%Y) - 1 ))
"$build/qvx5-agency" init --db "$tmp/demo.sqlite" --demo --size 300 >/dev/null
quiet "$build/tests/regional/filing_status_screenshot" "$tmp/demo.sqlite" "$out/filing-status.png" "$year" >/dev/null

# The report window over one of its credit unions' reports, fetched as an office
# would (a program folder of its own, this login agency-wide).
mkdir -p "$tmp/office"
cp "$build/qvx5" "$tmp/office/qvx5"
printf '[QVX5]\nApp_Type=2\nServerDB=%s\n' "$tmp/demo.sqlite" >"$tmp/office/qvx5.INI"
printf '[%s]\nEmployeeNumber=HQ01\nEmployeeRegion=1\nQVX=A\nQVXADD=A\nQVXUPDATE=A\nQVXDELETE=N\n' "$(id -un)" \
  >"$tmp/office/permissions.ini"
"$tmp/office/qvx5" retrieve 1003 "$year" --out "$tmp/report.xml" 2>/dev/null
quiet "$build/tests/forms/qvxmain_screenshot" "$out/qvxmain.png" 1024 768 "$tmp/report.xml"

# The dialogs of the Credit Union path at the default size.
quiet "$build/tests/forms/window_screenshots" "$tmp/windows" 9
for name in frmPastePreview frmMessages-receipt; do
  cp "$tmp/windows/$name-9pt.png" "$out/$name.png"
done

# The Regional Office's search, retrieval and comparison over a small database.
quiet "$build/tests/regional/regional_screenshots" "$tmp/regional" >/dev/null
for name in frmSearch frmSearchByNumber-years frmCompare; do
  cp "$tmp/regional/$name.png" "$out/$name.png"
done

ls "$out"/*.png
