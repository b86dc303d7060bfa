#!/usr/bin/env bash
# Lays out BUILD/demo/ as a program folder for a made-up agency and starts
# Quorix there in Regional Office mode (`make run-regional`).
#
#   scripts/run-regional.sh [BUILD] [--no-start]
#
# The program reads qvx5.INI beside its resolved executable, so qvx5 is copied
# in (a link would lead it back to BUILD/). The demo central database is made
# once and kept afterwards, with whatever was uploaded into it; qvx5.INI and the
# permission store are written only when missing, so edits to them stay.
set -euo pipefail

build=${1:-build}
start=1
[ "${2:-}" = "--no-start" ] && start=0

build=$(cd "$build" && pwd)
demo="$build/demo"
mkdir -p "$demo"

cp -f "$build/qvx5" "$demo/qvx5"
ln -sfn ../help "$demo/help"
ln -sfn ../data "$demo/data"

if [ ! -s "$demo/central.sqlite" ]; then
  # A half-made file from an interrupted run would make init refuse the demo.
  rm -f "$demo/central.sqlite"
  echo "Making the demo agency in $demo/central.sqlite ..."
  if ! "$build/qvx5-agency" init --db "$demo/central.sqlite" --demo --zip "$build/data/cl_data.sqlite"; then
    rm -f "$demo/central.sqlite"
    exit 1
  fi
fi

# The demo agency's receipt key pair: serve signs with receipt.key, and the
# program here checks receipts against receipt.pub beside it (its default).
if [ ! -e "$demo/receipt.key" ]; then
  "$build/qvx5-agency" key init --dir "$demo"
fi

if [ ! -e "$demo/qvx5.INI" ]; then
  cat >"$demo/qvx5.INI" <<'EOF'
[QVX5]
App_Type=2
ServerDB=central.sqlite
Permissions=permissions.ini
ReceiptPublicKey=receipt.pub
EOF
fi

# The permission store is keyed by the operating-system login; level "A" lets
# this login search, retrieve and upload for the whole agency.
if [ ! -e "$demo/permissions.ini" ]; then
  cat >"$demo/permissions.ini" <<EOF
[$(id -un)]
EmployeeNumber=DEMO1
EmployeeRegion=1
QVX=A
QVXADD=A
QVXUPDATE=A
QVXDELETE=A
EOF
fi

echo "Regional Office demo in $demo (File > Open > Charter Number; try the name lakeside*)"
echo "Its upload server, signing receipts: $build/qvx5-agency serve --db $demo/central.sqlite --receipt-key $demo/receipt.key"
# A new central database is readable and writable by its owner alone (it holds
# PIN hashes). Sharing it is the administrator's decision; say how.
echo "central.sqlite is yours alone (mode $(stat -c %a "$demo/central.sqlite")). To share one in an office, give it and"
echo "its folder a group: chgrp -R GROUP FOLDER; chmod 2770 FOLDER; chmod 0660 FOLDER/central.sqlite"
[ "$start" -eq 1 ] || exit 0
exec "$demo/qvx5"
