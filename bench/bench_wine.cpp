// The benchmark of the Windows build, run under Wine: logtrace's scenarios and floors
// without peers, with a small harness in place of Google Benchmark (not available for
// the cross toolchain). Wine's figures are indicative only.
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "scenarios.h"

namespace logtrace_bench {

namespace {

// Iterated with a range-for like benchmark::State: `count` iterations, timed.
class MiniState {
  public:
    // The count must not be negative: the loop ends only when the iterator has counted down to
    // exactly 0.
    explicit MiniState(long long count) : m_Count(count) {}
    struct Tick {
        ~Tick() {}  // not trivial: a loop variable of this type is never "unused"
    };
    struct Iterator {
        long long left;
        // A range-for compares the iterator with end(), whose left is 0, so a count of 3 runs the
        // body with left at 3, 2 and 1.
        bool operator!=(const Iterator& other) const { return left != other.left; }
        void operator++() { --left; }
        Tick operator*() const { return Tick(); }
    };
    // A range-for calls begin() once, after the scenario has set up its logger and file, so that
    // setup stays out of the time.
    Iterator begin() {
        m_Start = std::chrono::steady_clock::now();
        return Iterator{m_Count};
    }
    Iterator end() { return Iterator{0}; }
    // Reads the clock at the moment of the call. Callers ask after the scenario has returned, so
    // the destruction of its logger or file is included.
    double Seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Start).count();
    }

  private:
    long long m_Count;
    std::chrono::steady_clock::time_point m_Start;
};

typedef void (*Scenario)(MiniState&);

// Repeats the whole scenario with a growing count until one run lasts over 0.2 s, and only that
// last run counts. At 600 ns per call the counts go 1000, 10000, 100000 (0.06 s), 200000 (0.12 s)
// and 400000 (0.24 s), which ends the search.
double NanosecondsPerCall(Scenario scenario, bool smoke) {
    long long count = 1000;
    if (smoke) {
        MiniState state(count);
        scenario(state);
        return state.Seconds() * 1e9 / static_cast<double>(count);
    }
    for (;;) {
        MiniState state(count);
        scenario(state);
        const double seconds = state.Seconds();
        // The limit on the count ends the search for scenarios that cost next to nothing per call.
        if (seconds > 0.2 || count > 100000000) {
            return seconds * 1e9 / static_cast<double>(count);
        }
        count *= seconds < 0.02 ? 10 : 2;
    }
}

// Calls per second of `threads` threads on one logger, 200,000 calls in all (the smoke
// run: 800), with the lines counted in the file afterwards; -1 when lines are missing.
double SharedCallsPerSecond(int threads, bool smoke, unsigned int extMark) {
    const int total = smoke ? 800 : 200000;
    // The division may round down, so the check at the end multiplies perThread by threads instead
    // of using total.
    const int perThread = total / threads;
    const std::string path = FreshPath("threads");
    auto start = std::chrono::steady_clock::now();
    {
        // Both loggers exist in every run, but only the one extMark selects gets a file. The
        // enclosing block destroys them before the clock is read and the file is counted.
        CSysLog plain;
        CSysLogEx extended;
        if (extMark == 0) {
            plain.SetLogMark(SLM_SINGLE, 0, path.c_str());
        } else {
            extended.SetLogMark(SLX_SINGLE | extMark, 0, path.c_str());
        }
        std::vector<std::thread> workers;
        // Restarts the clock, leaving the loggers' setup out; starting the threads is still timed.
        start = std::chrono::steady_clock::now();
        for (int t = 0; t < threads; ++t) {
            // t is copied because the loop goes on changing it; the references stay valid because
            // the threads are joined inside this block.
            workers.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i) {
                    if (extMark == 0) {
                        plain.Log(LOGTRACE_BENCH_FORMAT, t, i);
                    } else {
                        extended.Log(LOGTRACE_BENCH_FORMAT, t, i);
                    }
                }
            });
        }
        for (auto& worker : workers) {
            worker.join();
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    FILE* file = fopen(path.c_str(), "rb");
    long long lines = 0;
    if (file != nullptr) {
        char buffer[65536];
        const char* key = "status ok";
        // Kept across reads, so that a key split between two buffers is still counted.
        size_t matched = 0;
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;) {
            for (size_t k = 0; k < n; ++k) {
                // A byte that breaks a match may itself begin the next one: in "sstatus ok" the
                // second s sets matched back to 1, not 0.
                matched = buffer[k] == key[matched] ? matched + 1 : (buffer[k] == key[0] ? 1 : 0);
                if (key[matched] == '\0') {
                    ++lines;
                    matched = 0;
                }
            }
        }
        fclose(file);
    }
    // A file that could not be opened leaves lines at 0 and so gives -1 too.
    return lines == static_cast<long long>(perThread) * threads
               ? static_cast<double>(lines) / seconds
               : -1;
}

}  // namespace
}  // namespace logtrace_bench

// --smoke: every scenario once, briefly (the test run); otherwise five timed runs each.
int main(int argc, char** argv) {
    const bool smoke = argc > 1 && strcmp(argv[1], "--smoke") == 0;
    using namespace logtrace_bench;
    struct Row {
        const char* name;
        Scenario scenario;
        // The name of the row this one is compared with; when no row matches, the ratio column
        // stays blank.
        const char* floor;
    };
    const Row rows[] = {
        {"plain_daily", PlainDaily<MiniState>, "floor_one_write"},
        {"plain_encoded", PlainEncoded<MiniState>, "floor_one_write"},
        {"ext_text", ExtText<MiniState>, "floor_text_record"},
        {"ext_xml", ExtXml<MiniState>, "floor_xml_record"},
        {"ext_xml_ct_ud", ExtXmlColourUserData<MiniState>, "floor_xml_ct_ud"},
        {"ext_filtered_out", ExtFilteredOut<MiniState>, ""},
        {"ext_switched_off", ExtSwitchedOff<MiniState>, ""},
        {"floor_one_write", FloorOneWrite<MiniState>, ""},
        {"floor_text_record", FloorTextRecord<MiniState>, ""},
        {"floor_xml_record", FloorXml<MiniState>, ""},
        {"floor_xml_ct_ud", FloorXmlColourUserData<MiniState>, ""},
    };
    // Parallel to rows: medians[i] belongs to rows[i].
    std::vector<double> medians;
    for (const Row& row : rows) {
        std::vector<double> runs;
        for (int r = 0; r < (smoke ? 1 : 5); ++r) {
            runs.push_back(NanosecondsPerCall(row.scenario, smoke));
        }
        std::sort(runs.begin(), runs.end());
        // Index 2 of five sorted runs, or index 0 of the single smoke run.
        medians.push_back(runs[runs.size() / 2]);
    }
    printf("Windows DLL under Wine (indicative only)\n");
    printf("%-20s %12s %14s %10s\n", "scenario", "ns/call", "calls/s", "vs floor");
    // Printing waits until all rows are measured, because the floors stand after the rows that
    // refer to them.
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        double floor = 0;
        for (size_t j = 0; j < sizeof rows / sizeof rows[0]; ++j) {
            if (strcmp(rows[j].name, rows[i].floor) == 0) {
                floor = medians[j];
            }
        }
        char ratio[32] = "";
        if (floor > 0) {
            snprintf(ratio, sizeof ratio, "%.2fx", medians[i] / floor);
        }
        printf("%-20s %12.1f %14.0f %10s\n", rows[i].name, medians[i], 1e9 / medians[i], ratio);
    }
    printf("\nthreads on one logger: calls/s of all threads together\n");
    printf("%-20s %12s %12s %12s %12s\n", "logger", "1", "2", "4", "8");
    struct Shared {
        const char* name;
        // 0 selects CSysLog; other values are marks for CSysLogEx.
        unsigned int extMark;
    };
    bool complete = true;
    for (const Shared& shared : {Shared{"CSysLog", 0}, Shared{"CSysLogEx XML", SLX_FILE | SLX_XML},
                                 Shared{"CSysLogEx text", SLX_FILE}}) {
        printf("%-20s", shared.name);
        for (int threads : {1, 2, 4, 8}) {
            const double rate = SharedCallsPerSecond(threads, smoke, shared.extMark);
            // One incomplete run makes the exit status 1, yet the remaining runs still go ahead
            // and the table shows -1 in its place.
            complete = complete && rate > 0;
            printf(" %12.0f", rate);
        }
        printf("\n");
    }
    std::filesystem::remove_all(BenchDirectory());
    return complete ? 0 : 1;
}
