// What the wrapper's features cost a call: Print (a {} format checked at compile time)
// against Log (printf) for the same message, and a record that carries a context of three
// pairs against the same record without. Each row writes a file of its own, whose lines
// are counted afterwards: a row whose count differs from its calls fails.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "logtrace.hpp"
#include "scenarios.h"

namespace logtrace_bench {
namespace {

long long LinesIn(const std::string& file) {
    std::ifstream in(file);
    long long lines = 0;
    for (std::string line; std::getline(in, line);) {
        ++lines;
    }
    return lines;
}

// The title block of a new text file: the lines before the first record.
constexpr long long kTitleLines = 8;

void CheckLines(benchmark::State& state, const std::string& file, long long calls,
                long long before) {
    const long long lines = LinesIn(file) - before;
    state.counters["lines"] = static_cast<double>(lines);
    if (lines != calls) {
        state.SkipWithError("the file does not hold a line per call");
    }
}

// The scenarios' message, "request 17 served in 17 ms, status ok": through printf, or
// through Print.
void PlainLog(benchmark::State& state) {
    const std::string file = FreshPath("plain-log") + ".log";
    long long calls = 0;
    {
        logtrace::PlainLogger log;
        log.SetLogMark(SLM_SINGLE, 0, file.c_str());
        for (auto _ : state) {
            ++calls;
            log.Log(LOGTRACE_BENCH_FORMAT, static_cast<int>(calls), static_cast<int>(calls % 97));
        }
    }
    CheckLines(state, file, calls, 4);  // the day banner
}

void PlainPrint(benchmark::State& state) {
    const std::string file = FreshPath("plain-print") + ".log";
    long long calls = 0;
    {
        logtrace::PlainLogger log;
        log.SetLogMark(SLM_SINGLE, 0, file.c_str());
        for (auto _ : state) {
            ++calls;
            log.Print("request {} served in {} ms, status ok", calls, calls % 97);
        }
    }
    CheckLines(state, file, calls, 4);
}

void ExtLog(benchmark::State& state) {
    const std::string file = FreshPath("ext-log") + ".log";
    long long calls = 0;
    {
        logtrace::ExtLogger log;
        log.SetLogMark(SLX_SINGLE | SLX_FILE, 0, file.c_str());
        log.SetLevel(0);
        for (auto _ : state) {
            ++calls;
            log.Log(SLX_FILE | SLX_CONSOLE, 3, LOGTRACE_NO_COLOR, LOGTRACE_NO_USER_DATA,
                    LOGTRACE_BENCH_FORMAT, static_cast<int>(calls), static_cast<int>(calls % 97));
        }
    }
    CheckLines(state, file, calls, kTitleLines);
}

void ExtPrint(benchmark::State& state) {
    const std::string file = FreshPath("ext-print") + ".log";
    long long calls = 0;
    {
        logtrace::ExtLogger log;
        log.SetLogMark(SLX_SINGLE | SLX_FILE, 0, file.c_str());
        log.SetLevel(0);
        for (auto _ : state) {
            ++calls;
            log.Print(3, "request {} served in {} ms, status ok", calls, calls % 97);
        }
    }
    CheckLines(state, file, calls, kTitleLines);
}

// Argument: 1 writes the context of three pairs, 0 has the same context but writes none.
void ExtContext(benchmark::State& state) {
    const bool write = state.range(0) != 0;
    const std::string file = FreshPath(write ? "context-on" : "context-off") + ".log";
    long long calls = 0;
    {
        logtrace::ScopedContext request("request", "7f3a9c2e");
        logtrace::ScopedContext user("user", "ann");
        logtrace::ScopedContext tenant("tenant", 42);
        logtrace::ExtLogger log;
        log.SetLogMark(SLX_SINGLE | SLX_FILE, 0, file.c_str());
        log.SetLevel(0);
        log.SetWriteContext(write);
        for (auto _ : state) {
            ++calls;
            log.Print(3, "request {} served in {} ms, status ok", calls, calls % 97);
        }
    }
    CheckLines(state, file, calls, kTitleLines);
}

BENCHMARK(PlainLog);
BENCHMARK(PlainPrint);
BENCHMARK(ExtLog);
BENCHMARK(ExtPrint);
BENCHMARK(ExtContext)->ArgName("written")->Arg(0)->Arg(1);

}  // namespace
}  // namespace logtrace_bench

BENCHMARK_MAIN();
