// What the wrapper's features cost a call: Print (a {} format checked at compile time)
// against Log (printf) for the same message, and a record that carries a context of three
// pairs against the same record without, to a file and to /dev/null (where the write
// costs least, so that the difference shows). A file's lines are counted afterwards, and
// every call's result is counted: a row whose count differs from its calls fails.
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

enum Call { kLog, kPrint, kPrintWithContext };

// Arguments: the logger (0 plain, 1 extended text), the call, the target (0 a file,
// 1 /dev/null). The thread holds a context of three pairs in every row; only
// kPrintWithContext writes it. Every call logs "request N served in M ms, status ok".
void FrontEnd(benchmark::State& state) {
    const bool ext = state.range(0) != 0;
    const Call call = static_cast<Call>(state.range(1));
    const bool null = state.range(2) != 0;
    const std::string file = null ? "/dev/null" : FreshPath("front-end") + ".log";
    logtrace::ScopedContext request("request", "7f3a9c2e");
    logtrace::ScopedContext user("user", "ann");
    logtrace::ScopedContext tenant("tenant", 42);
    long long calls = 0;
    long long written = 0;
    {
        logtrace::PlainLogger plain;
        logtrace::ExtLogger extended;
        if (ext) {
            extended.SetLogMark(SLX_SINGLE | SLX_FILE, 0, file.c_str());
            extended.SetLevel(0);
            extended.SetWriteContext(call == kPrintWithContext);
        } else {
            plain.SetLogMark(SLM_SINGLE, 0, file.c_str());
            plain.SetWriteContext(call == kPrintWithContext);
        }
        for (auto _ : state) {
            ++calls;
            const int n = static_cast<int>(calls);
            bool ok;
            if (call == kLog) {
                ok = ext ? extended.Log(SLX_FILE | SLX_CONSOLE, 3, LOGTRACE_NO_COLOR,
                                        LOGTRACE_NO_USER_DATA, LOGTRACE_BENCH_FORMAT, n, n % 97)
                         : plain.Log(LOGTRACE_BENCH_FORMAT, n, n % 97);
            } else {
                ok = ext ? extended.Print(3, "request {} served in {} ms, status ok", n, n % 97)
                         : plain.Print("request {} served in {} ms, status ok", n, n % 97);
            }
            written += ok ? 1 : 0;
        }
    }
    state.counters["written"] = static_cast<double>(written);
    // Before the first record: a plain file's day banner, a text file's title block.
    const long long lines = null ? calls : LinesIn(file) - (ext ? 8 : 4);
    if (written != calls || lines != calls) {
        state.SkipWithError("a call's line is missing");
    }
}

BENCHMARK(FrontEnd)
    ->ArgNames({"ext", "call", "null"})
    ->ArgsProduct({{0, 1}, {kLog, kPrint, kPrintWithContext}, {0, 1}});

}  // namespace
}  // namespace logtrace_bench

BENCHMARK_MAIN();
