#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs the whole comparison: logtrace's scenarios,
# their floors and the peer loggers, then the Windows DLL's scenarios under Wine.
# Prints one table. Usage: tools/bench.sh [repetitions]   (default 5)
#   BENCH_BASELINE=<commit> tools/bench.sh   also runs that commit's library in the rounds
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
repetitions="${1:-5}"
out=build/bench
cmake --preset bench >/dev/null
cmake --build --preset bench --target logtrace logtrace_bench logtrace_scaling logtrace_retention \
  logtrace_compression logtrace_rounds logtrace_ab logtrace_front_end
# BENCH_BASELINE=<commit>: the library of that commit is built too and runs beside
# today's in the paired rounds (to measure a change against the code before it).
designs=(--design "today=$PWD/$out/liblogtrace.so")
if [ -n "${BENCH_BASELINE:-}" ]; then
  rm -rf "$out/baseline-src" "$out/baseline" && mkdir -p "$out/baseline-src"
  git archive "$BENCH_BASELINE" | tar -x -C "$out/baseline-src"
  cmake -S "$out/baseline-src" -B "$out/baseline" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DLOGTRACE_BUILD_TESTS=OFF >/dev/null
  cmake --build "$out/baseline" --target logtrace >/dev/null
  designs+=(--design "$BENCH_BASELINE=$PWD/$out/baseline/liblogtrace.so")
fi
"$out/bin/logtrace_bench" --benchmark_repetitions="$repetitions" \
  --benchmark_report_aggregates_only=true --benchmark_min_time=0.3 \
  --benchmark_enable_random_interleaving=true \
  --benchmark_out="$out/results.json" --benchmark_out_format=json >/dev/null
python3 tools/bench_table.py "$out/results.json"

# Runs the benchmark program $1 with $2 repetitions in random order and prints its header
# and the median row of each benchmark whose name starts with one of $3 (alternatives).
medians() {
  "$out/bin/$1" --benchmark_repetitions="$2" \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.3 \
    --benchmark_enable_random_interleaving=true 2>/dev/null |
    grep -E "^(Benchmark|$3)" | grep -v -E '_(mean|stddev|cv) '
}

echo
echo "One thread against its floor, A/B blocks in one process:"
"$out/bin/logtrace_ab"

echo
echo "Many threads on one logger (400,000 calls per row, lines counted in each file):"
"$out/bin/logtrace_scaling" | grep -v '^SCALING '

echo
echo "Paired rounds (${repetitions} for threads, fewer durable), hand-over time beside every row:"
"$out/bin/logtrace_rounds" --rounds "$repetitions" "${designs[@]}"

echo
echo "Retention: the first record of a period (the call that sweeps), against an ordinary one:"
# More repetitions than above: the ordinary rows differ by one flag test, less than this
# VM's run-to-run noise in a few repetitions.
medians logtrace_retention "$((repetitions * 2 - 1))" 'First|Ordinary'

echo
echo "Compression: its throughput on one core, and an ordinary record while a worker compresses:"
medians logtrace_compression "$repetitions" 'Compression|Ordinary'

echo
echo "The wrapper: Print against Log (printf), and Print with a context of 3 pairs written"
echo "(call: 0 Log, 1 Print, 2 Print with the context; ext: 0 plain, 1 extended text; null: /dev/null):"
medians logtrace_front_end "$repetitions" 'FrontEnd'

echo
cmake --preset windows >/dev/null
tools/wine-run.sh "$PWD/build/windows/wineprefix"
cmake --build --preset windows --target logtrace_bench_wine
tools/wine-run.sh "$PWD/build/windows/wineprefix" build/windows/bin/logtrace_bench_wine.exe
WINEPREFIX="$PWD/build/windows/wineprefix" /usr/lib/wine/wineserver -k </dev/null >/dev/null 2>&1 || true
