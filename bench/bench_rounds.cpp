// Designs and peers compared in paired rounds, in one process: each round runs every
// logger once, in a fresh random order, so that what the machine does meanwhile (where
// the host puts the virtual CPUs, what else runs) weighs on all of them alike, and every
// ratio is taken within a round. A design is a build of logtrace's library, loaded with
// dlopen through its C interface (--design NAME=PATH; the first is the one measured, the
// others are compared with it), so that the library of an earlier commit runs beside
// today's. Rows:
// - threads: 4, 8 and 16 threads on one logger (plain lines and XML records of every
//   design, spdlog with a flush per message, one file behind a std::mutex);
// - durable: 1, 8 and 32 threads, every record on stable storage before its call returns
//   (the designs in durable mode, spdlog with a flush and an fdatasync per message, and
//   for one thread a bare write and fdatasync per record).
// Each row reports the medians over the rounds, the hand-over time of the machine
// measured before each run, and whether every run's file held all its records.
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "logtrace_c.h"
#include "logtrace_marks.h"
#include "scenarios.h"
#include "threaded.h"
#include "threaded_peers.h"

namespace logtrace_bench {
namespace {

// One build of the library, reached through its C interface.
struct Design {
    std::string name;
    decltype(&logtrace_plain_new) plainNew;
    decltype(&logtrace_plain_free) plainFree;
    decltype(&logtrace_plain_set_log_mark) plainSetLogMark;
    decltype(&logtrace_plain_set_durable) plainSetDurable;
    decltype(&logtrace_plain_log) plainLog;
    decltype(&logtrace_ext_new) extNew;
    decltype(&logtrace_ext_free) extFree;
    decltype(&logtrace_ext_set_log_mark) extSetLogMark;
    decltype(&logtrace_ext_log) extLog;
};

template <typename F>
void Resolve(void* library, const char* symbol, F* function) {
    *function = reinterpret_cast<F>(dlsym(library, symbol));
    if (*function == nullptr) {
        fprintf(stderr, "%s\n", dlerror());
        exit(2);
    }
}

// Loaded with its own symbols (RTLD_LOCAL): two builds of one library side by side.
Design Load(const std::string& name, const std::string& path) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        fprintf(stderr, "%s\n", dlerror());
        exit(2);
    }
    Design design;
    design.name = name;
    Resolve(library, "logtrace_plain_new", &design.plainNew);
    Resolve(library, "logtrace_plain_free", &design.plainFree);
    Resolve(library, "logtrace_plain_set_log_mark", &design.plainSetLogMark);
    Resolve(library, "logtrace_plain_set_durable", &design.plainSetDurable);
    Resolve(library, "logtrace_plain_log", &design.plainLog);
    Resolve(library, "logtrace_ext_new", &design.extNew);
    Resolve(library, "logtrace_ext_free", &design.extFree);
    Resolve(library, "logtrace_ext_set_log_mark", &design.extSetLogMark);
    Resolve(library, "logtrace_ext_log", &design.extLog);
    return design;
}

Shared Plain(const Design& design, bool durable) {
    logtrace_plain* log = design.plainNew();
    const std::string prefix = FreshPath("rounds-plain") + "_";
    design.plainSetLogMark(log, SLM_DAY, 0, prefix.c_str());
    design.plainSetDurable(log, durable ? 1 : 0);
    const auto write = design.plainLog;
    const auto free = design.plainFree;
    return {DailyFile(prefix, ".log"),
            [log, write](int i) { write(log, LOGTRACE_BENCH_FORMAT, i, i % 97); },
            [log, free] { free(log); }};
}

Shared Xml(const Design& design) {
    logtrace_ext* log = design.extNew();
    const std::string prefix = FreshPath("rounds-xml") + "_";
    design.extSetLogMark(log, SLX_DAY | SLX_FILE | SLX_XML, 0, prefix.c_str());
    const auto write = design.extLog;
    const auto free = design.extFree;
    return {DailyFile(prefix, ".xml"),
            [log, write](int i) {
                write(log, SLX_FILE, 16, LOGTRACE_NO_COLOR, LOGTRACE_NO_USER_DATA,
                      LOGTRACE_BENCH_FORMAT, i, i % 97);
            },
            [log, free] { free(log); }};
}

struct Entry {
    std::string name;
    std::function<Shared()> make;
    bool isDesign;       // the first design's entry of a form is compared with the others
    std::string form;    // of a design's entry
    std::string design;  // of a design's entry: the design's name
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs every entry once per round, in a fresh random order each round, and prints one
// Markdown row per entry: medians over the rounds, and the medians of the per-round
// ratios of its calls/s: the first design's entry of a form to each other design's of
// the form, and every entry to each of `references`.
bool Compare(const char* title, const std::vector<Entry>& entries, int threads, int calls,
             int rounds, const std::vector<std::pair<std::string, std::string>>& references,
             std::mt19937* random) {
    std::map<std::string, std::vector<Row>> runs;
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), *random);
        for (size_t i : order) {
            runs[entries[i].name].push_back(
                Run(entries[i].name, threads, calls, entries[i].make()));
        }
    }
    // The per-round ratio of `name`'s calls/s to `other`'s, as "1.23x label".
    const auto ratio = [&runs](const std::string& name, const std::string& other,
                               const std::string& label) {
        std::vector<double> values;
        for (size_t r = 0; r < runs[name].size(); ++r) {
            values.push_back(runs[name][r].callsPerSecond / runs[other][r].callsPerSecond);
        }
        char text[96];
        snprintf(text, sizeof text, "%.2fx %s", Median(values), label.c_str());
        return std::string(text);
    };
    bool complete = true;
    std::map<std::string, std::string> firstOfForm;
    for (const Entry& entry : entries) {
        if (entry.isDesign && firstOfForm.count(entry.form) == 0) {
            firstOfForm[entry.form] = entry.name;
        }
    }
    for (const Entry& entry : entries) {
        const std::vector<Row>& mine = runs[entry.name];
        std::vector<double> rate, cpu, p999, handOver;
        bool allCounted = true;
        for (const Row& row : mine) {
            rate.push_back(row.callsPerSecond);
            cpu.push_back(row.cpuNsPerCall);
            p999.push_back(row.p999);
            handOver.push_back(row.handOverNs);
            allCounted = allCounted && row.complete;
        }
        std::string ratios;
        const auto add = [&ratios](const std::string& text) {
            ratios += (ratios.empty() ? "" : ", ") + text;
        };
        if (entry.isDesign && firstOfForm[entry.form] == entry.name) {
            for (const Entry& other : entries) {
                if (other.isDesign && other.form == entry.form && other.name != entry.name) {
                    add(ratio(entry.name, other.name, other.design));
                }
            }
        }
        for (const auto& reference : references) {
            if (reference.first != entry.name) {
                add(ratio(entry.name, reference.first, reference.second));
            }
        }
        complete = complete && allCounted;
        const auto range = std::minmax_element(rate.begin(), rate.end());
        const auto handRange = std::minmax_element(handOver.begin(), handOver.end());
        printf(
            "| %s | %s | %d | %.0f ns (%.0f-%.0f) | %.0f (%.0f-%.0f) | %.0f ns | %.1f us | %s | "
            "%s |\n",
            title, entry.name.c_str(), threads, Median(handOver), *handRange.first,
            *handRange.second, Median(rate), *range.first, *range.second, Median(cpu), Median(p999),
            ratios.c_str(), allCounted ? "all counted" : "RECORDS MISSING");
        fflush(stdout);
    }
    return complete;
}

}  // namespace
}  // namespace logtrace_bench

int main(int argc, char** argv) {
    using namespace logtrace_bench;
    // --design NAME=PATH (at least one); --rounds N; --threads N[,N...]: only these
    // threaded rows, and no durable ones; --smoke: a few calls per run, to check that
    // every row runs.
    std::vector<Design> designs;
    int rounds = 10;
    bool smoke = false;
    std::vector<int> threadCounts = {4, 8, 16};
    bool durableRows = true;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--design") == 0 && i + 1 < argc) {
            const std::string spec = argv[++i];
            const size_t equals = spec.find('=');
            if (equals == std::string::npos) {
                fprintf(stderr, "--design NAME=PATH\n");
                return 2;
            }
            designs.push_back(Load(spec.substr(0, equals), spec.substr(equals + 1)));
        } else if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            threadCounts.clear();
            for (const char* at = argv[++i]; *at != '\0';) {
                char* end = nullptr;
                threadCounts.push_back(static_cast<int>(strtol(at, &end, 10)));
                at = *end == ',' ? end + 1 : end;
                if (end == at && *at != '\0') {
                    break;
                }
            }
            durableRows = false;
        } else if (strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        }
    }
    if (designs.empty()) {
        fprintf(stderr, "usage: %s --design NAME=PATH [--design NAME=PATH...] [--rounds N]\n",
                argv[0]);
        return 2;
    }
    std::mt19937 random(12345);
    const std::string kMutex = "std::mutex + format + write";
    const std::string kSpdlogFlush = "spdlog basic_file_sink_mt, flush each";
    const std::string kSpdlogSync = "spdlog, flush + fdatasync each";
    const std::string kBareSync = "write + fdatasync each";
    printf(
        "| rows | logger | threads | hand-over (range) | calls/s (range) | CPU per call | "
        "p99.9 | calls/s, paired | records |\n");
    printf("|---|---|---|---|---|---|---|---|---|\n");
    bool complete = true;
    for (int threads : threadCounts) {
        std::vector<Entry> entries;
        for (const Design& design : designs) {
            entries.push_back({"CSysLog " + design.name, [&design] { return Plain(design, false); },
                               true, "plain", design.name});
        }
        for (const Design& design : designs) {
            entries.push_back({"CSysLogEx XML " + design.name, [&design] { return Xml(design); },
                               true, "xml", design.name});
        }
        entries.push_back({kMutex, [] { return MutexWrite(false); }, false, "", ""});
        entries.push_back({kSpdlogFlush, [] { return Spdlog(false); }, false, "", ""});
        complete = Compare("threads", entries, threads, smoke ? 16 * 50 : 200000,
                           smoke ? 1 : rounds, {{kSpdlogFlush, "spdlog"}}, &random) &&
                   complete;
    }
    for (int threads : durableRows ? std::vector<int>{1, 8, 32} : std::vector<int>{}) {
        std::vector<Entry> entries;
        for (const Design& design : designs) {
            entries.push_back({"CSysLog durable " + design.name,
                               [&design] { return Plain(design, true); }, true, "plain",
                               design.name});
        }
        entries.push_back({kSpdlogSync, [] { return Spdlog(true); }, false, "", ""});
        std::vector<std::pair<std::string, std::string>> references = {
            {kSpdlogSync, "spdlog + fdatasync"}};
        if (threads == 1) {
            entries.push_back({kBareSync, [] { return MutexWrite(true); }, false, "", ""});
            references.push_back({kBareSync, "write + fdatasync"});
        }
        const int calls = smoke ? 32 * 4 : (threads == 1 ? 1000 : threads == 8 ? 4000 : 9600);
        complete = Compare("durable", entries, threads, calls, smoke ? 1 : (rounds + 1) / 2,
                           references, &random) &&
                   complete;
    }
    std::filesystem::remove_all(BenchDirectory());
    return complete ? 0 : 1;
}
