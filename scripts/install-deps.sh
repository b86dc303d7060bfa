#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need.
# Idempotent: only packages that are missing are installed. --fuzz adds clang.
set -euo pipefail

packages=(
  cmake g++ make ninja-build
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev libqt6sql6-sqlite libqt6sql6-psql
  # Qt Charts' CMake package looks for Qt6OpenGL's, which qt6-charts-dev does not pull in.
  qt6-httpserver-dev qt6-websockets-dev qt6-charts-dev libqt6opengl6-dev
  libgtest-dev libbenchmark-dev
  fonts-dejavu-core fonts-liberation
  xvfb xauth xdotool poppler-utils ccache
  postgresql libsqlite3-dev
  libsodium-dev pkg-config libmicrohttpd-dev
  # Reminders and receipts by e-mail; the tests run a real SMTP server (aiosmtpd).
  libcurl4-gnutls-dev python3-aiosmtpd
  lintian desktop-file-utils appstream help2man x11-utils netpbm dpkg-dev
  sqlite3 curl systemd man-db file
)
# `make fuzz` alone needs clang with its libFuzzer and sanitizer runtimes.
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
