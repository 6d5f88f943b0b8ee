// What the Google Benchmark programs share: the count of a row's lines against its calls,
// and the run that removes the benchmark directory at its end.
#ifndef LOGTRACE_BENCH_GOOGLE_BENCH_H
#define LOGTRACE_BENCH_GOOGLE_BENCH_H

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "scenarios.h"

namespace logtrace_bench {

// The lines in the logger's files of the prefix app_ in `dir` (a file of a byte is a
// neighbour of the benchmark's making).
inline long long LinesIn(const std::filesystem::path& dir) {
    long long lines = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("app_", 0) == 0 && entry.path().extension() == ".log" &&
            entry.file_size() > 1) {
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) {
                ++lines;
            }
        }
    }
    return lines;
}

// The measured loop of an ordinary line: one call an iteration (a failed call fails the
// row); how many calls it made.
inline long long LogEachIteration(benchmark::State& state, CSysLog& log) {
    long long calls = 0;
    for (auto _ : state) {
        if (!log.Log(LOGTRACE_BENCH_FORMAT, static_cast<int>(calls), 7)) {
            state.SkipWithError("Log failed");
        }
        ++calls;
    }
    return calls;
}

// A row whose files do not hold a line per call fails.
inline void CheckLines(benchmark::State& state, const std::string& dir, long long calls) {
    const long long lines = LinesIn(dir);
    state.counters["lines"] = static_cast<double>(lines);
    if (lines != calls) {
        state.SkipWithError("the file does not hold a line per call");
    }
}

// The program's main: the benchmarks it registered, then its directory removed.
inline int RunBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(BenchDirectory());
    return 0;
}

}  // namespace logtrace_bench

#endif  // LOGTRACE_BENCH_GOOGLE_BENCH_H
