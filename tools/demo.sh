#!/usr/bin/env bash
# Builds the library and the example host, and runs the host once.
# Usage: tools/demo.sh [log directory]   (default: build/demo-logs)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh demo
# Without the test stack: the tests, their GoogleTest and the benchmarks stay out.
cmake --preset native -DLOGTRACE_BUILD_TESTS=OFF -DLOGTRACE_BUILD_BENCH=OFF >/dev/null
cmake --build --preset native --target logtrace_example logtrace_cat
logs="${1:-build/demo-logs}"
build/native/bin/logtrace_example "$logs"
echo "files in $logs:"
ls -l "$logs"
