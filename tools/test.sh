#!/usr/bin/env bash
# Builds and runs every test: natively, under AddressSanitizer + UndefinedBehaviorSanitizer,
# under ThreadSanitizer, and the Windows DLL under Wine. Installs what is missing first.
# Usage: tools/test.sh [preset ...]   (default: native asan tsan windows)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(native asan tsan windows)

wine_dir=/usr/lib/wine
start_wine() {
  # One wineserver for the whole run: each test program then starts in milliseconds.
  # Its standard streams go to /dev/null, or it would hold the test runner's pipes open.
  export WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all
  mkdir -p "$WINEPREFIX"
  "$wine_dir/wine64" wineboot </dev/null >/dev/null 2>&1
  "$wine_dir/wineserver" -p </dev/null >/dev/null 2>&1 || true  # already up after wineboot
  trap '"$wine_dir/wineserver" -k </dev/null >/dev/null 2>&1 || true' EXIT
}

for preset in "${presets[@]}"; do
  echo "=== $preset"
  [ "$preset" = windows ] && start_wine
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
echo "all test runs passed: ${presets[*]}"
