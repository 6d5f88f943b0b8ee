#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan) and runs each for a fixed time, seeded
# with tests/fuzz/corpus/<target>. Usage: tools/fuzz.sh [seconds per target]   (default 60)
# New inputs go to build/fuzz/corpus/; a crash leaves its input in build/fuzz/ and fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
for target in encode reopen format reader; do
  echo "=== fuzz_$target for ${seconds}s"
  mkdir -p "build/fuzz/corpus/$target"
  log="build/fuzz/$target.log"
  status=0
  build/fuzz/bin/fuzz_$target "build/fuzz/corpus/$target" "tests/fuzz/corpus/$target" \
    -max_total_time="$seconds" -max_len=16384 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/$target-" >"$log" 2>&1 || status=$?
  grep -E "^stat::number_of_executed_units|^#[0-9]+ +DONE" "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log"
    echo "fuzz_$target failed (exit $status); the input is in build/fuzz/$target-*"
    exit 1
  fi
done
echo "fuzzing passed: encode reopen format reader (${seconds}s each)"
