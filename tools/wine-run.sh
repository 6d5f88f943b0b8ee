#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine: the emulator CTest and the test
# discovery use. Usage: tools/wine-run.sh <prefix directory> [program [arguments]]
# Without a program it only starts Wine. Wine's server and services are started here
# with their streams on /dev/null: started by the program itself, they would inherit the
# caller's pipes and keep the build or the test runner waiting for them forever.
set -u
export WINEPREFIX="$1" WINEDEBUG=-all
shift
wine_dir=/usr/lib/wine
mkdir -p "$WINEPREFIX"
# -p keeps the server up between programs; it fails when a server is already running.
if "$wine_dir/wineserver" -p </dev/null >/dev/null 2>&1 || [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine_dir/wine64" wineboot </dev/null >/dev/null 2>&1
fi
[ $# -gt 0 ] || exit 0
exec "$wine_dir/wine64" "$@"
