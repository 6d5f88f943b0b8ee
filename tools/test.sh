#!/usr/bin/env bash
# Builds and runs every test: natively, under AddressSanitizer + UndefinedBehaviorSanitizer,
# under ThreadSanitizer, and the Windows DLL under Wine. Installs what is missing first.
# Usage: tools/test.sh [preset ...]   (default: native asan tsan clang windows)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(native asan tsan clang windows)

stop_wine() {
  WINEPREFIX="$PWD/build/windows/wineprefix" /usr/lib/wine/wineserver -k </dev/null \
    >/dev/null 2>&1 || true
}

for preset in "${presets[@]}"; do
  echo "=== $preset"
  # The Windows programs run under Wine through tools/wine-run.sh. Wine is started once
  # before the build (the test discovery runs the programs) and stopped at the end.
  if [ "$preset" = windows ]; then
    tools/wine-run.sh "$PWD/build/windows/wineprefix"
    trap stop_wine EXIT
  fi
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  if [ "$preset" = windows ]; then
    # A test program that Wine fails to start (seen rarely under load) gets one more try;
    # a test that fails twice fails the run.
    ctest --preset "$preset" --repeat until-pass:2
  else
    ctest --preset "$preset"
  fi
done
echo "all test runs passed: ${presets[*]}"
