// What retention costs: the first record of a period (the call that sweeps the
// directory) with 10,000 of the logger's own old files, or 10,000 foreign files, beside
// it, against the same first record with retention off and against an ordinary record.
// A first record is made by SetLogMark, which starts the logger's period anew, so every
// row but the ordinary one also pays for opening the file. The lines are counted in the
// file afterwards: a row whose count differs from its calls fails.
#include <filesystem>
#include <fstream>
#include <string>

#include "google_bench.h"
#include "logtrace.h"
#include "scenarios.h"

namespace logtrace_bench {
namespace {

namespace fs = std::filesystem;

constexpr int kOldFiles = 10000;

enum Neighbours { kNone, kOwnOld, kForeign };

// A directory of its own for each kind of neighbour, filled once.
std::string DirectoryWith(Neighbours neighbours) {
    const std::string dir = FreshPath(neighbours == kNone     ? "alone"
                                      : neighbours == kOwnOld ? "own-old"
                                                              : "foreign");
    fs::create_directories(dir);
    for (int i = 0; i < kOldFiles && neighbours != kNone; ++i) {
        // 10,000 days (the first 28 of each month) from 1 January 1990 on, long before
        // the logger's own day.
        const int year = 1990 + i / (12 * 28);
        const int month = 1 + i / 28 % 12;
        const int day = 1 + i % 28;
        char name[64];
        snprintf(name, sizeof name, "%s_%04d%02d%02d.log", neighbours == kOwnOld ? "app" : "other",
                 year, month, day);
        std::ofstream(dir + "/" + name) << "x";
    }
    return dir;
}

// Arguments: the neighbours, and whether retention is on (it keeps them all: the sweep
// reads the directory and looks at every name, but removes nothing).
void FirstRecordOfAPeriod(benchmark::State& state) {
    const Neighbours neighbours = static_cast<Neighbours>(state.range(0));
    const std::string dir = DirectoryWith(neighbours);
    const std::string prefix = dir + "/app_";
    CSysLog log;
    if (state.range(1) != 0) {
        log.SetRetention(kOldFiles + 10, 0, 0);
    }
    long long calls = 0;
    for (auto _ : state) {
        log.SetLogMark(SLM_DAY, 0, prefix.c_str());
        if (!log.Log(LOGTRACE_BENCH_FORMAT, static_cast<int>(calls), 7)) {
            state.SkipWithError("Log failed");
        }
        ++calls;
    }
    log.SetLogMark(SLM_DAY, 0, prefix.c_str());  // closes the file
    CheckLines(state, dir, calls);
}

// Argument: whether retention is on (with 10,000 old files beside the logger's own).
void OrdinaryRecord(benchmark::State& state) {
    const std::string dir = DirectoryWith(kOwnOld);
    CSysLog log;
    if (state.range(0) != 0) {
        log.SetRetention(kOldFiles + 10, 0, 0);
    }
    log.SetLogMark(SLM_DAY, 0, (dir + "/app_").c_str());
    const long long calls = LogEachIteration(state, log);
    log.SetLogMark(SLM_DAY, 0, (dir + "/app_").c_str());
    CheckLines(state, dir, calls);
}

BENCHMARK(FirstRecordOfAPeriod)
    ->ArgNames({"neighbours", "retention"})
    ->Args({kNone, 0})
    ->Args({kNone, 1})
    ->Args({kOwnOld, 1})
    ->Args({kForeign, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(OrdinaryRecord)->ArgName("retention")->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace logtrace_bench

int main(int argc, char** argv) {
    return logtrace_bench::RunBenchmarks(argc, argv);
}
