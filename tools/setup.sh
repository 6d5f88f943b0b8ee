#!/usr/bin/env bash
# Installs what the builds and tests need on a Debian machine, when it is missing.
# Usage: tools/setup.sh [demo]   (demo: only what building the library and its tools needs)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ zlib1g-dev)
if [ "${1:-}" != demo ]; then
  packages+=(googletest libc-bin libxml2-utils
             g++-mingw-w64-x86-64-posix wine64 clang libclang-rt-14-dev
             libbenchmark-dev libspdlog-dev libfmt-dev liblog4cplus-dev liblog4cxx-dev libboost-log-dev
             pkg-config make xsltproc chromium logrotate rsyslog rsyslog-relp lnav libz-mingw-w64-dev
             systemd)
  # node and npm for the viewer test: from Debian when the machine has none of its own.
  command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
fi
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
install_viewer_test() {
  # playwright-core drives the system's Chromium in the viewer test; it downloads no
  # browser of its own.
  [ "${1:-}" != demo ] || return 0
  if command -v npm >/dev/null 2>&1 && [ ! -d tests/viewer/node_modules/playwright-core ]; then
    (cd tests/viewer && npm ci --no-audit --no-fund >/dev/null) ||
      echo "npm ci failed in tests/viewer: the viewer test is skipped"
  fi
}
if [ ${#missing[@]} -eq 0 ]; then
  install_viewer_test "${1:-}"
  exit 0
fi

echo "installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q "${missing[@]}"
install_viewer_test "${1:-}"
