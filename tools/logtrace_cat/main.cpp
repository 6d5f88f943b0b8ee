// logtrace-cat: prints the files the loggers write as UTF-8 text or JSON Lines.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "file_source.h"
#include "follower.h"
#include "log_stream.h"
#include "logtrace_marks.h"
#include "record_output.h"
#include "time_zone.h"

namespace {

using logtrace_cat::Entry;
using logtrace_cat::FileLabels;

const char kUsage[] =
    "usage: logtrace-cat [--json] [--tz ZONE] [--level N | --bits MASK] FILE...\n"
    "       logtrace-cat --follow [--from-end] [--state FILE] [--output FILE] [--json] ...\n"
    "                    FILE|'PATTERN'...\n"
    "Prints logtrace files (plain, extended text or XML) as UTF-8, several files merged in\n"
    "time order; - reads standard input. Compressed files (gzip) are read as they are.\n"
    "  --json        one JSON object per record (JSON Lines)\n"
    "  --tz ZONE     the zone of the machine that wrote the files (their times are its local\n"
    "                time), for the JSON timestamps' UTC offsets: Asia/Shanghai, UTC, a\n"
    "                POSIX rule; without it, the reader's own zone (TZ)\n"
    "  --level N     only records of level N and above (records without a level count as 1);\n"
    "                N a number or a name: debug, info, warning, error, critical\n"
    "  --bits MASK   only records whose level shares a bit with MASK (0x.. or decimal)\n"
    "  --follow      keep printing records as they are added (not for standard input); a\n"
    "                quoted pattern of a logger's period names ('logs/events_*.xml') is\n"
    "                followed into each newer file as it appears\n"
    "  --from-end    with --follow: only records added from now on\n"
    "  --state FILE  with --follow: keep each file's position in FILE and resume from it,\n"
    "                so that a restarted follower prints every record once\n"
    "  --output FILE with --follow: append to FILE instead of standard output; reopened\n"
    "                when it is renamed or removed, and on SIGHUP\n"
    "  --version     print the version\n";

struct Options {
    bool json = false;
    bool byLevel = false;
    long long level = 0;
    bool byBits = false;
    unsigned long long bits = 0;
    bool follow = false;
    bool fromEnd = false;
    std::string stateFile;
    std::string output;
    bool byZone = false;
    std::string zone;
    std::vector<std::string> files;
};

// A level by its name (as logtrace_level_name gives it) or its number.
bool ParseLevel(const std::string& text, unsigned long long* level) {
    const unsigned long named[] = {LOGTRACE_LEVEL_DEBUG, LOGTRACE_LEVEL_INFO,
                                   LOGTRACE_LEVEL_WARNING, LOGTRACE_LEVEL_ERROR,
                                   LOGTRACE_LEVEL_CRITICAL};
    for (const unsigned long n : named) {
        if (text == logtrace_level_name(n)) {
            *level = n;
            return true;
        }
    }
    char* end = nullptr;
    *level = strtoull(text.c_str(), &end, 0);
    return !text.empty() && end != nullptr && *end == '\0';
}

bool Passes(const Options& options, const Entry& entry) {
    const long long level = entry.hasLevel ? entry.level : 1;
    if (options.byLevel && level < options.level) {
        return false;
    }
    return !options.byBits || (static_cast<unsigned long long>(level) & options.bits) != 0;
}

bool ParseArguments(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json") {
            options->json = true;
        } else if (arg == "--follow" || arg == "-f") {
            options->follow = true;
        } else if (arg == "--from-end") {
            options->fromEnd = true;
        } else if (arg == "--state" && i + 1 < argc) {
            options->stateFile = argv[++i];
        } else if (arg == "--output" && i + 1 < argc) {
            options->output = argv[++i];
        } else if (arg == "--tz" && i + 1 < argc) {
            options->byZone = true;
            options->zone = argv[++i];
        } else if ((arg == "--level" || arg == "--bits") && i + 1 < argc) {
            unsigned long long value = 0;
            if (!ParseLevel(argv[++i], &value)) {
                return false;
            }
            if (arg == "--level") {
                options->byLevel = true;
                options->level = static_cast<long long>(value);
            } else {
                options->byBits = true;
                options->bits = value;
            }
        } else if (arg == "--help" || arg == "-h") {
            fputs(kUsage, stdout);
            exit(0);
        } else if (arg == "--version") {
            puts("logtrace-cat " LOGTRACE_VERSION);
            exit(0);
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return false;
        } else {
            options->files.push_back(arg);
        }
    }
    // Standard input is read once, to its end: there is nothing to follow.
    const bool standardInput =
        std::find(options->files.begin(), options->files.end(), "-") != options->files.end();
    return !options->files.empty() && !(standardInput && options->follow) &&
           (options->follow ||
            (!options->fromEnd && options->stateFile.empty() && options->output.empty()));
}

// One file of a whole reading, and the entries read from it but not printed yet: a day's
// entry waits for the record after it, whose date and time it is merged by.
class Input {
  public:
    explicit Input(const std::string& name) : labels(logtrace_cat::LabelsOf(name)) {}

    FileLabels labels;
    logtrace_cat::LogStream stream;
    std::string key;  // of Front(): where it goes among the files' entries

    bool Empty() const { return m_Count == 0; }
    Entry& Front() { return m_Ahead[m_First]; }
    void Pop() {
        m_First = (m_First + 1) % kAhead;
        --m_Count;
    }
    // Reads until the front entry's key is known: up to the next record (or kAhead - 1
    // days without one: the first of them is then merged by its own date). False with
    // `*error` set at a fault.
    bool Fill(std::string* error);
    // The next entry read (valid until the next read); null at the end or at a fault
    // (`*error` set).
    Entry* Read(std::string* error);

  private:
    static constexpr size_t kAhead = 64;
    Entry m_Ahead[kAhead];
    size_t m_First = 0;
    size_t m_Count = 0;
    bool m_Done = false;
    std::string m_Origin;
};

Entry* Input::Read(std::string* error) {
    Entry* entry = stream.Next(error);
    if (entry == nullptr) {
        return nullptr;
    }
    // The first record's date and time, as the file holds them (before any date is taken
    // from its name): the follower finds the same.
    if (!entry->day) {
        if (m_Origin.empty() && !entry->time.empty()) {
            m_Origin = logtrace_cat::Origin(*entry);
        }
        entry->origin = m_Origin;
    }
    return entry;
}

bool Input::Fill(std::string* error) {
    while (!m_Done &&
           (m_Count == 0 || (m_Ahead[(m_First + m_Count - 1) % kAhead].day && m_Count < kAhead))) {
        const Entry* entry = Read(error);
        if (entry == nullptr) {
            m_Done = true;
            break;
        }
        m_Ahead[(m_First + m_Count) % kAhead] = *entry;
        ++m_Count;
    }
    if (m_Count == 0) {
        return error->empty();
    }
    const Entry& front = Front();
    key = logtrace_cat::DateOf(front, labels);
    if (front.day) {
        // The day's header goes right before the file's next record of that day.
        const Entry& last = m_Ahead[(m_First + m_Count - 1) % kAhead];
        if (!last.day) {
            const std::string next = logtrace_cat::DateOf(last, labels) + last.time;
            if (next.compare(0, key.size(), key) == 0) {
                key = next;
            }
        }
    } else {
        key += front.time;
    }
    return error->empty();
}

void Report(const std::string& file, const std::string& error) {
    logtrace_cat::FlushOutput();  // what came before the fault is printed before its report
    fprintf(stderr, "logtrace-cat: %s: %s\n", file.c_str(), error.c_str());
}

// Every open file of a merge is one input: the descriptors may go up to the hard limit.
void AllowManyFiles() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int ReadWhole(const Options& options) {
    int status = 0;
    std::vector<std::unique_ptr<Input>> inputs;
    for (const std::string& name : options.files) {
        std::unique_ptr<Input> input(new Input(name));
        std::string error;
        std::unique_ptr<logtrace_cat::Source> source = logtrace_cat::OpenFileSource(name, &error);
        if (source == nullptr || !input->stream.Open(std::move(source), &error)) {
            Report(name, error);
            status = 1;
            continue;
        }
        inputs.push_back(std::move(input));
    }
    const bool nameFiles = options.files.size() > 1;
    std::string error;
    if (options.files.size() == 1 && !inputs.empty()) {
        Input& input = *inputs[0];
        while (const Entry* entry = input.Read(&error)) {
            if (entry->day || Passes(options, *entry)) {
                logtrace_cat::PrintEntry(*entry, &input.labels, options.json, nameFiles);
            }
        }
        if (!error.empty()) {
            Report(input.labels.name, error);
            status = 1;
        }
        return logtrace_cat::FlushOutput() ? status : 1;
    }
    // Several files: merged by date and time; each file's own order is kept, and a file's
    // day entry stays right before its first record of that day. Of equal keys, the
    // earlier file's entry comes first.
    const auto later = [&inputs](size_t a, size_t b) {
        const int order = inputs[a]->key.compare(inputs[b]->key);
        return order > 0 || (order == 0 && a > b);
    };
    std::vector<size_t> heap;
    const auto fill = [&](size_t i) {
        Input& input = *inputs[i];
        error.clear();
        if (!input.Fill(&error)) {
            Report(input.labels.name, error);
            status = 1;
        }
        if (!input.Empty()) {
            heap.push_back(i);
            std::push_heap(heap.begin(), heap.end(), later);
        }
    };
    for (size_t i = 0; i < inputs.size(); ++i) {
        fill(i);
    }
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const size_t i = heap.back();
        heap.pop_back();
        Input& input = *inputs[i];
        const Entry& entry = input.Front();
        if (entry.day || Passes(options, entry)) {
            logtrace_cat::PrintEntry(entry, &input.labels, options.json, nameFiles);
        }
        input.Pop();
        fill(i);
    }
    return logtrace_cat::FlushOutput() ? status : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseArguments(argc, argv, &options)) {
        fputs(kUsage, stderr);
        return 2;
    }
    std::string reason;
    if (options.byZone && !logtrace_cat::UseTimeZone(options.zone, &reason)) {
        fprintf(stderr, "logtrace-cat: %s\n", reason.c_str());
        return 2;
    }
    if (options.follow) {
        const bool nameFiles = options.files.size() > 1;
        logtrace_cat::FollowOptions follow;
        follow.sources = options.files;
        follow.fromEnd = options.fromEnd;
        follow.stateFile = options.stateFile;
        follow.output = options.output;
        std::map<std::string, FileLabels> labels;
        FileLabels* last = nullptr;  // the records of a batch come from one file
        return logtrace_cat::Follow(follow, [&](const Entry& entry, const std::string& file) {
            if (!entry.day && !Passes(options, entry)) {
                return;
            }
            if (last == nullptr || last->name != file) {
                auto found = labels.find(file);
                if (found == labels.end()) {
                    found = labels.emplace(file, logtrace_cat::LabelsOf(file)).first;
                }
                last = &found->second;
            }
            logtrace_cat::PrintEntry(entry, last, options.json, nameFiles);
        });
    }
    AllowManyFiles();
    // Into a pipe the output goes in blocks of 1 MiB: a pipe that holds one whole takes it
    // with one wake of its reader, not sixteen.
    fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    // A memory limit too tight even for the bounded windows ends the reading with a
    // report, not with an abort.
    try {
        return ReadWhole(options);
    } catch (const std::bad_alloc&) {
        logtrace_cat::FlushOutput();
        fputs("logtrace-cat: out of memory\n", stderr);
        return 1;
    }
}
