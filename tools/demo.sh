#!/usr/bin/env bash
# Builds the library and the example host, and runs the host once.
# Usage: tools/demo.sh [log directory]   (default: build/demo-logs)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native --target logtrace_example
logs="${1:-build/demo-logs}"
build/native/bin/logtrace_example "$logs"
echo "files in $logs:"
ls -l "$logs"
