#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs the whole comparison: logtrace's scenarios,
# their floors and the peer loggers, then the Windows DLL's scenarios under Wine.
# Prints one table. Usage: tools/bench.sh [repetitions]   (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
repetitions="${1:-5}"
out=build/bench
cmake --preset bench >/dev/null
cmake --build --preset bench --target logtrace_bench logtrace_scaling logtrace_retention
"$out/bin/logtrace_bench" --benchmark_repetitions="$repetitions" \
  --benchmark_report_aggregates_only=true --benchmark_min_time=0.3 \
  --benchmark_enable_random_interleaving=true \
  --benchmark_out="$out/results.json" --benchmark_out_format=json >/dev/null
python3 tools/bench_table.py "$out/results.json"

echo
echo "Many threads on one logger (400,000 calls per row, lines counted in each file):"
"$out/bin/logtrace_scaling" | grep -v '^SCALING '

echo
echo "Retention: the first record of a period (the call that sweeps), against an ordinary one:"
# More repetitions than above: the ordinary rows differ by one flag test, less than this
# VM's run-to-run noise in a few repetitions.
"$out/bin/logtrace_retention" --benchmark_repetitions="$((repetitions * 2 - 1))" \
  --benchmark_report_aggregates_only=true --benchmark_min_time=0.3 \
  --benchmark_enable_random_interleaving=true 2>/dev/null |
  grep -E '^(Benchmark|First|Ordinary)' | grep -v -E '_(mean|stddev|cv) '

echo
cmake --preset windows >/dev/null
tools/wine-run.sh "$PWD/build/windows/wineprefix"
cmake --build --preset windows --target logtrace_bench_wine
tools/wine-run.sh "$PWD/build/windows/wineprefix" build/windows/bin/logtrace_bench_wine.exe
WINEPREFIX="$PWD/build/windows/wineprefix" /usr/lib/wine/wineserver -k </dev/null >/dev/null 2>&1 || true
