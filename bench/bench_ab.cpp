// One thread against its floor in A/B blocks in one process: blocks of 2,000 calls of the
// library and 2,000 of the floor (the same bytes by hand: the one system call the form
// needs, with the same time formatting) alternate, 200 pairs, and the ratio of each pair
// is taken. What the machine does meanwhile weighs on both blocks of a pair alike, which
// the medians of separate benchmark runs cannot give. Rows: the plain line (one write)
// and the XML record (one positioned write of the record and the document tail). After
// the pairs the records are counted in each file.
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "logtrace.h"
#include "scenarios.h"
#include "threaded.h"

namespace logtrace_bench {
namespace {

constexpr int kBlock = 2000;

// The thread's CPU time so far, user and system, in nanoseconds.
void ThreadCpu(double* user, double* system) {
    rusage usage;
    getrusage(RUSAGE_THREAD, &usage);
    *user = static_cast<double>(usage.ru_utime.tv_sec) * 1e9 +
            static_cast<double>(usage.ru_utime.tv_usec) * 1e3;
    *system = static_cast<double>(usage.ru_stime.tv_sec) * 1e9 +
              static_cast<double>(usage.ru_stime.tv_usec) * 1e3;
}

// One block's wall time per call; adds its CPU time to `*user` and `*system`.
double BlockNs(const std::function<void(int)>& call, int* next, double* user, double* system) {
    double userBefore = 0;
    double systemBefore = 0;
    ThreadCpu(&userBefore, &systemBefore);
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < kBlock; ++k) {
        call((*next)++);
    }
    const auto end = std::chrono::steady_clock::now();
    double userAfter = 0;
    double systemAfter = 0;
    ThreadCpu(&userAfter, &systemAfter);
    *user += userAfter - userBefore;
    *system += systemAfter - systemBefore;
    return std::chrono::duration<double, std::nano>(end - start).count() / kBlock;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Prints the row; false when a file lacks records.
bool Pairs(const char* name, int pairs, const std::function<void(int)>& library,
           const std::function<void(int)>& floor, const std::function<bool(long long)>& counted) {
    int libraryNext = 0;
    int floorNext = 0;
    double ignored = 0;
    // Warm-up: the file's first pages, the code's first run.
    BlockNs(library, &libraryNext, &ignored, &ignored);
    BlockNs(floor, &floorNext, &ignored, &ignored);
    std::vector<double> ratios, libraryNs, floorNs;
    double libraryUser = 0, librarySystem = 0, floorUser = 0, floorSystem = 0;
    for (int pair = 0; pair < pairs; ++pair) {
        // The order within a pair alternates, so that neither block always runs second.
        double a = 0;
        double b = 0;
        if (pair % 2 == 0) {
            a = BlockNs(library, &libraryNext, &libraryUser, &librarySystem);
            b = BlockNs(floor, &floorNext, &floorUser, &floorSystem);
        } else {
            b = BlockNs(floor, &floorNext, &floorUser, &floorSystem);
            a = BlockNs(library, &libraryNext, &libraryUser, &librarySystem);
        }
        ratios.push_back(a / b);
        libraryNs.push_back(a);
        floorNs.push_back(b);
    }
    const bool complete = counted(libraryNext);
    const double calls = static_cast<double>(pairs) * kBlock;
    printf(
        "| %s | %d x %d | %.0f ns (%.0f user, %.0f system) | %.0f ns (%.0f user, %.0f system) "
        "| %.3fx | %s |\n",
        name, pairs, kBlock, Median(libraryNs), libraryUser / calls, librarySystem / calls,
        Median(floorNs), floorUser / calls, floorSystem / calls, Median(ratios),
        complete ? "all counted" : "RECORDS MISSING");
    return complete;
}

}  // namespace
}  // namespace logtrace_bench

int main(int argc, char** argv) {
    using namespace logtrace_bench;
    const bool smoke = argc > 1 && strcmp(argv[1], "--smoke") == 0;
    const int pairs = smoke ? 2 : 200;
    printf(
        "| one thread | pairs of blocks | library per call (CPU) | floor per call (CPU) | "
        "library / floor (median of pairs) | records |\n");
    printf("|---|---|---|---|---|---|\n");
    bool complete = true;
    {
        CSysLog log;
        const std::string prefix = FreshPath("ab-plain") + "_";
        log.SetLogMark(SLM_DAY, 0, prefix.c_str());
        RawFile file(FreshPath("ab-floor-line"));
        complete = Pairs(
                       "plain line, one write", pairs,
                       [&log](int i) { log.Log(LOGTRACE_BENCH_FORMAT, i, i % 97); },
                       [&file](int i) {
                           char line[128];
                           file.Write(line, FormatPlainLine(line, i));
                       },
                       [&prefix](long long calls) {
                           return CountRecords(DailyFile(prefix, ".log")) == calls;
                       }) &&
                   complete;
    }
    {
        CSysLogEx log;
        const std::string prefix = FreshPath("ab-xml") + "_";
        log.SetLogMark(SLX_DAY | SLX_XML | SLX_FILE, 0, prefix.c_str());
        XmlFloor floor(FreshPath("ab-floor-xml"));
        complete = Pairs(
                       "XML record, one positioned write", pairs,
                       [&log](int i) { log.Log(LOGTRACE_BENCH_FORMAT, i, i % 97); },
                       [&floor](int i) { floor.Write(i, false); },
                       [&log, &prefix](long long calls) {
                           log.SetLogMark(0, 0, "");  // closes the document
                           return CountRecords(DailyFile(prefix, ".xml")) == calls;
                       }) &&
                   complete;
    }
    std::filesystem::remove_all(BenchDirectory());
    return complete ? 0 : 1;
}
