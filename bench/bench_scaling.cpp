// Many threads on one logger: for 1, 2, 4 and 8 threads sharing one logger (or one peer
// logger, or one file behind a std::mutex), the calls per second of all threads together,
// the process's CPU time per call, and the latency of a call at p50, p99, p99.9 and its
// maximum. Every call hands its line to the OS before it returns. After each run the
// lines are counted in the file: a run whose file lacks lines is reported as failed.
// Prints a Markdown table and, per row, a JSON line.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <log4cxx/patternlayout.h>

#include "log4cxx_file.h"
#include "scenarios.h"
#include "threaded.h"
#include "threaded_peers.h"

namespace logtrace_bench {
namespace {

Shared Plain() {
    auto log = std::make_shared<CSysLog>();
    const std::string prefix = FreshPath("scaling-plain") + "_";
    log->SetLogMark(SLM_DAY, 0, prefix.c_str());
    return {DailyFile(prefix, ".log"), [log](int i) { log->Log(LOGTRACE_BENCH_FORMAT, i, i % 97); },
            [log]() mutable { log.reset(); }};
}

Shared Extended(unsigned int form, const char* extension) {
    auto log = std::make_shared<CSysLogEx>();
    const std::string prefix = FreshPath("scaling-ext") + "_";
    log->SetLogMark(SLX_DAY | SLX_FILE | form, 0, prefix.c_str());
    return {DailyFile(prefix, extension),
            [log](int i) { log->Log(LOGTRACE_BENCH_FORMAT, i, i % 97); },
            [log]() mutable { log.reset(); }};
}

Shared Log4cxxFmt() {
    const std::string path = FreshPath("scaling-log4cxx");
    log4cxx::LoggerPtr log = Log4cxxFileLogger(
        "scaling", log4cxx::LayoutPtr(new log4cxx::PatternLayout("%d{HH:mm:ss,SSS} |  %m%n")),
        path);
    return {
        path,
        [log](int i) { LOG4CXX_INFO_FMT(log, "request {} served in {} ms, status ok", i, i % 97); },
        [log]() { log->removeAllAppenders(); }};
}

}  // namespace
}  // namespace logtrace_bench

int main(int argc, char** argv) {
    using namespace logtrace_bench;
    // --smoke: a few calls per row, to check that every row runs; --only NAME: the rows of
    // the loggers whose name starts with NAME.
    bool smoke = false;
    const char* only = "";
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        } else if (strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        }
    }
    const int totalCalls = smoke ? 800 : 400000;
    struct Entry {
        const char* name;
        Shared (*make)();
    };
    const Entry entries[] = {
        {"CSysLog", Plain},
        {"CSysLogEx XML", [] { return Extended(SLX_XML, ".xml"); }},
        {"CSysLogEx text", [] { return Extended(0, ".log"); }},
        {"std::mutex + format + write", [] { return MutexWrite(false); }},
        {"spdlog basic_file_sink_mt, flush each", [] { return Spdlog(false); }},
        {"log4cxx FMT macro, immediate flush", Log4cxxFmt},
    };
    std::vector<Row> rows;
    for (const Entry& entry : entries) {
        if (strncmp(entry.name, only, strlen(only)) != 0) {
            continue;
        }
        for (int threads : {1, 2, 4, 8}) {
            rows.push_back(Run(entry.name, threads, totalCalls, entry.make()));
        }
    }
    printf("| logger | threads | hand-over | calls/s | CPU per call | p50 | p99 | p99.9 | max |\n");
    printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const Row& row : rows) {
        printf("| %s | %d | %.0f ns | %.0f | %.0f ns | %.1f us | %.1f us | %.1f us | %.0f us |%s\n",
               row.name.c_str(), row.threads, row.handOverNs, row.callsPerSecond, row.cpuNsPerCall,
               row.p50, row.p99, row.p999, row.max, row.complete ? "" : " LINES MISSING");
    }
    for (const Row& row : rows) {
        printf(
            "SCALING {\"name\": \"%s\", \"threads\": %d, \"calls_per_s\": %.0f, \"cpu_ns\": %.0f, "
            "\"p50\": %.2f, \"p99\": %.2f, \"p999\": %.2f, \"max\": %.2f, \"complete\": %s, "
            "\"hand_over_ns\": %.1f}\n",
            row.name.c_str(), row.threads, row.callsPerSecond, row.cpuNsPerCall, row.p50, row.p99,
            row.p999, row.max, row.complete ? "true" : "false", row.handOverNs);
    }
    std::filesystem::remove_all(BenchDirectory());
    bool complete = true;
    for (const Row& row : rows) {
        complete = complete && row.complete;
    }
    return complete ? 0 : 1;
}
