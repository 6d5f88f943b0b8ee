// The benchmark of the Windows build, run under Wine: logtrace's scenarios and floors
// without peers, with a small harness in place of Google Benchmark (not available for
// the cross toolchain). Wine's figures are indicative only.
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "scenarios.h"

namespace logtrace_bench {

namespace {

// Iterated with a range-for like benchmark::State: `count` iterations, timed.
class MiniState {
  public:
    explicit MiniState(long long count) : m_Count(count) {}
    struct Tick {
        ~Tick() {}  // not trivial: a loop variable of this type is never "unused"
    };
    struct Iterator {
        long long left;
        bool operator!=(const Iterator& other) const { return left != other.left; }
        void operator++() { --left; }
        Tick operator*() const { return Tick(); }
    };
    Iterator begin() {
        m_Start = std::chrono::steady_clock::now();
        return Iterator{m_Count};
    }
    Iterator end() { return Iterator{0}; }
    double Seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Start).count();
    }

  private:
    long long m_Count;
    std::chrono::steady_clock::time_point m_Start;
};

typedef void (*Scenario)(MiniState&);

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
        if (seconds > 0.2 || count > 100000000) {
            return seconds * 1e9 / static_cast<double>(count);
        }
        count *= seconds < 0.02 ? 10 : 2;
    }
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
    std::vector<double> medians;
    for (const Row& row : rows) {
        std::vector<double> runs;
        for (int r = 0; r < (smoke ? 1 : 5); ++r) {
            runs.push_back(NanosecondsPerCall(row.scenario, smoke));
        }
        std::sort(runs.begin(), runs.end());
        medians.push_back(runs[runs.size() / 2]);
    }
    printf("Windows DLL under Wine (indicative only)\n");
    printf("%-20s %12s %14s %10s\n", "scenario", "ns/call", "calls/s", "vs floor");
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
    std::filesystem::remove_all(BenchDirectory());
    return 0;
}
