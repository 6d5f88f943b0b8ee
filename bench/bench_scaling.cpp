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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <log4cxx/patternlayout.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "log4cxx_file.h"
#include "scenarios.h"

namespace logtrace_bench {
namespace {

// One logger shared by the threads of a run: `log(i)` makes call number i; the file it
// writes is `path`.
struct Shared {
    std::string path;
    std::function<void(int)> log;
    std::function<void()> close;  // releases the logger, so that its file is complete
};

// A file's lines that hold the benchmark message.
long long CountRecords(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    long long count = 0;
    for (size_t at = content.find("status ok"); at != std::string::npos;
         at = content.find("status ok", at + 1)) {
        ++count;
    }
    return count;
}

double ProcessCpuSeconds() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Row {
    std::string name;
    int threads;
    double callsPerSecond;
    double cpuNsPerCall;
    double p50, p99, p999, max;  // microseconds
    bool complete;
};

Row Run(const std::string& name, int threads, int totalCalls, Shared shared) {
    const int perThread = totalCalls / threads;
    std::vector<std::vector<float>> samples(static_cast<size_t>(threads));
    std::vector<std::thread> workers;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            std::vector<float>& mine = samples[static_cast<size_t>(t)];
            mine.reserve(static_cast<size_t>(perThread));
            ++ready;
            while (!go.load()) {
            }
            for (int i = 0; i < perThread; ++i) {
                const auto start = std::chrono::steady_clock::now();
                shared.log(t * perThread + i);
                const auto end = std::chrono::steady_clock::now();
                mine.push_back(std::chrono::duration<float, std::micro>(end - start).count());
            }
        });
    }
    while (ready.load() < threads) {
    }
    const double cpuStart = ProcessCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    go.store(true);
    for (auto& worker : workers) {
        worker.join();
    }
    const auto wallEnd = std::chrono::steady_clock::now();
    const double cpu = ProcessCpuSeconds() - cpuStart;
    shared.close();
    const double wall = std::chrono::duration<double>(wallEnd - wallStart).count();
    const long long calls = static_cast<long long>(perThread) * threads;

    std::vector<float> all;
    all.reserve(static_cast<size_t>(calls));
    for (const auto& s : samples) {
        all.insert(all.end(), s.begin(), s.end());
    }
    std::sort(all.begin(), all.end());
    const auto at = [&all](double q) {
        return static_cast<double>(
            all[static_cast<size_t>(q * static_cast<double>(all.size() - 1))]);
    };
    Row row{name,
            threads,
            static_cast<double>(calls) / wall,
            cpu * 1e9 / static_cast<double>(calls),
            at(0.5),
            at(0.99),
            at(0.999),
            static_cast<double>(all.back()),
            CountRecords(shared.path) == calls};
    return row;
}

std::string DailyFile(const std::string& prefix, const char* extension) {
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char name[32];
    strftime(name, sizeof name, "%Y%m%d", &local);
    return prefix + name + extension;
}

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

// The same line, formatted the same way, written with one write(2) under a std::mutex.
Shared MutexWrite() {
    const std::string path = FreshPath("scaling-mutex");
    auto file = std::make_shared<RawFile>(path);
    auto mutex = std::make_shared<std::mutex>();
    return {path,
            [file, mutex](int i) {
                char line[128];
                const size_t size = FormatPlainLine(line, i);
                std::lock_guard<std::mutex> hold(*mutex);
                file->Write(line, size);
            },
            [file]() mutable { file.reset(); }};
}

Shared SpdlogFlushEach() {
    const std::string path = FreshPath("scaling-spdlog");
    auto log = std::make_shared<spdlog::logger>(
        "scaling", std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true));
    log->set_pattern("%H:%M:%S:%e |  %v");
    log->flush_on(spdlog::level::trace);
    return {path, [log](int i) { log->info("request {} served in {} ms, status ok", i, i % 97); },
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
        {"std::mutex + format + write", MutexWrite},
        {"spdlog basic_file_sink_mt, flush each", SpdlogFlushEach},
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
    printf("| logger | threads | calls/s | CPU per call | p50 | p99 | p99.9 | max |\n");
    printf("|---|---|---|---|---|---|---|---|\n");
    for (const Row& row : rows) {
        printf("| %s | %d | %.0f | %.0f ns | %.1f us | %.1f us | %.1f us | %.0f us |%s\n",
               row.name.c_str(), row.threads, row.callsPerSecond, row.cpuNsPerCall, row.p50,
               row.p99, row.p999, row.max, row.complete ? "" : " LINES MISSING");
    }
    for (const Row& row : rows) {
        printf(
            "SCALING {\"name\": \"%s\", \"threads\": %d, \"calls_per_s\": %.0f, \"cpu_ns\": %.0f, "
            "\"p50\": %.2f, \"p99\": %.2f, \"p999\": %.2f, \"max\": %.2f, \"complete\": %s}\n",
            row.name.c_str(), row.threads, row.callsPerSecond, row.cpuNsPerCall, row.p50, row.p99,
            row.p999, row.max, row.complete ? "true" : "false");
    }
    std::filesystem::remove_all(BenchDirectory());
    bool complete = true;
    for (const Row& row : rows) {
        complete = complete && row.complete;
    }
    return complete ? 0 : 1;
}
