// What compression costs: its throughput on one core (MB of log a second, by gzip level,
// through CompressOldFiles in the calling thread, syncs and all), and what an ordinary
// record costs on another thread while a logger's worker compresses, against the same
// record with no worker running. Each compressed file is read back and must hold the
// source's bytes; the records are counted in their file afterwards.
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "google_bench.h"
#include "logtrace.h"
#include "scenarios.h"

namespace logtrace_bench {
namespace {

namespace fs = std::filesystem;

// A day's log as a logger writes it: `megabytes` of lines with changing numbers.
const std::string& LogDay(size_t megabytes) {
    static std::string text;
    if (text.size() != megabytes << 20) {
        text.clear();
        unsigned x = 1;
        char line[128];
        while (text.size() < megabytes << 20) {
            x = x * 1103515245u + 12345u;
            const int size = snprintf(line, sizeof line,
                                      "%02u:%02u:%02u:%03u |  request %u served in %u ms, "
                                      "status ok, from 10.0.%u.%u\r\n",
                                      x % 24, x / 24 % 60, x / 7 % 60, x % 1000, x / 3 % 100000,
                                      x % 997, x / 11 % 256, x / 13 % 256);
            text.append(line, static_cast<size_t>(size));
        }
        text.resize(megabytes << 20);
    }
    return text;
}

void PutDays(const std::string& dir, int days, const std::string& text) {
    for (int day = 1; day <= days; ++day) {
        char name[64];
        snprintf(name, sizeof name, "/app_202001%02d.log", day);
        std::ofstream(dir + name, std::ios::binary) << text;
    }
}

// The bytes a gzip file holds; empty when it is damaged.
std::string Gunzip(const std::string& file) {
    gzFile in = gzopen(file.c_str(), "rb");
    std::string bytes;
    char buffer[1 << 16];
    int n = 0;
    while (in != nullptr && (n = gzread(in, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<size_t>(n));
    }
    if (in != nullptr) {
        gzclose(in);
    }
    return n < 0 ? std::string() : bytes;
}

// Argument: the gzip level. One 16 MiB day per iteration.
void CompressionThroughput(benchmark::State& state) {
    const std::string& text = LogDay(16);
    const std::string dir = FreshPath("compress");
    fs::create_directories(dir);
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, (dir + "/app_").c_str());
    log.SetCompression(static_cast<int>(state.range(0)));
    long long compressedBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(dir + "/app_20200101.log.gz");
        PutDays(dir, 1, text);
        state.ResumeTiming();
        if (log.CompressOldFiles() != 1) {
            state.SkipWithError("the day was not compressed");
            break;
        }
        state.PauseTiming();
        compressedBytes = static_cast<long long>(fs::file_size(dir + "/app_20200101.log.gz"));
        state.ResumeTiming();
    }
    if (Gunzip(dir + "/app_20200101.log.gz") != text) {
        state.SkipWithError("the archive does not hold the day's bytes");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(text.size()));
    state.counters["ratio"] = compressedBytes > 0 ? static_cast<double>(text.size()) /
                                                        static_cast<double>(compressedBytes)
                                                  : 0;
}

// Argument: whether another logger's worker compresses (24 days of 2 MiB at level 9,
// seconds of work) while the records are written. The worker must still be at it when
// the measurement ends.
void OrdinaryRecordBesideAWorker(benchmark::State& state) {
    const bool compressing = state.range(0) != 0;
    const std::string dir = FreshPath("beside");
    const std::string old = dir + "/old";
    fs::create_directories(old);
    CSysLog worker;
    if (compressing) {
        PutDays(old, 24, LogDay(2));
        worker.SetCompression(9);
        worker.SetCompressionDelay(0);
        worker.SetLogMark(SLM_DAY, 0, (old + "/app_").c_str());
        worker.Log("opens a period: the worker starts");  // today, long after January 2020
    }
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, (dir + "/app_").c_str());
    const long long calls = LogEachIteration(state, log);
    if (compressing && !fs::exists(old + "/app_20200124.log")) {
        state.SkipWithError("the worker finished before the measurement: a shorter run, please");
    }
    log.SetLogMark(SLM_DAY, 0, (dir + "/app_").c_str());  // closes the file
    CheckLines(state, dir, calls);
}  // the worker is stopped here, with what it has not done left as it was

BENCHMARK(CompressionThroughput)
    ->ArgName("level")
    ->Arg(1)
    ->Arg(6)
    ->Arg(9)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(OrdinaryRecordBesideAWorker)
    ->ArgName("compressing")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace logtrace_bench

int main(int argc, char** argv) {
    return logtrace_bench::RunBenchmarks(argc, argv);
}
