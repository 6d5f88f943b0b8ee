// Many threads on one logger, measured the same way by every threaded benchmark: the
// calls per second of all threads together, the process's CPU time per call, the latency
// of a call at p50, p99, p99.9 and its maximum, and whether the file holds every record.
// Also the time this machine takes to hand a cache line from one core to another, which
// bounds how fast threads can take turns at anything shared and changes with where the
// host places the virtual CPUs: every threaded figure is printed beside it.
#ifndef LOGTRACE_BENCH_THREADED_H
#define LOGTRACE_BENCH_THREADED_H

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace logtrace_bench {

// The median time, in nanoseconds, for a cache line written on one core to be seen
// written on another: two threads pass a counter back and forth.
inline double HandOverNs() {
    constexpr int kTrips = 20000;
    std::vector<double> samples;
    for (int sample = 0; sample < 5; ++sample) {
        std::atomic<int> turn{0};
        std::thread other([&turn] {
            for (int i = 0; i < kTrips; ++i) {
                while (turn.load(std::memory_order_acquire) != 2 * i + 1) {
                }
                turn.store(2 * i + 2, std::memory_order_release);
            }
        });
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kTrips; ++i) {
            turn.store(2 * i + 1, std::memory_order_release);
            while (turn.load(std::memory_order_acquire) != 2 * i + 2) {
            }
        }
        const auto end = std::chrono::steady_clock::now();
        other.join();
        samples.push_back(std::chrono::duration<double, std::nano>(end - start).count() /
                          (2.0 * kTrips));
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The file a daily logger with `prefix` writes today.
inline std::string DailyFile(const std::string& prefix, const char* extension) {
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char name[32];
    strftime(name, sizeof name, "%Y%m%d", &local);
    return prefix + name + extension;
}

// One logger shared by the threads of a run: `log(i)` makes call number i; the file it
// writes is `path`.
struct Shared {
    std::string path;
    std::function<void(int)> log;
    std::function<void()> close;  // releases the logger, so that its file is complete
};

// A file's lines that hold the benchmark message.
inline long long CountRecords(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    long long count = 0;
    for (size_t at = content.find("status ok"); at != std::string::npos;
         at = content.find("status ok", at + 1)) {
        ++count;
    }
    return count;
}

inline double ProcessCpuSeconds() {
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
    double handOverNs;  // measured right before the run
};

inline Row Run(const std::string& name, int threads, int totalCalls, Shared shared) {
    const double handOver = HandOverNs();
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
            CountRecords(shared.path) == calls,
            handOver};
    return row;
}

}  // namespace logtrace_bench

#endif  // LOGTRACE_BENCH_THREADED_H
