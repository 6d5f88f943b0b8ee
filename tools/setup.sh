#!/usr/bin/env bash
# Installs what the builds and tests need on a Debian machine, when it is missing.
set -euo pipefail

packages=(cmake ninja-build g++ googletest libc-bin libxml2-utils
          g++-mingw-w64-x86-64-posix wine64 clang libclang-rt-14-dev
          libbenchmark-dev libspdlog-dev liblog4cplus-dev liblog4cxx-dev libboost-log-dev
          pkg-config)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q "${missing[@]}"
