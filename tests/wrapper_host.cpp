// A C++20 host of the wrapper (logtrace.hpp) over the shared library, built with each
// compiler at hand: Print writes the bytes that Log writes for the same text and returns
// what it returns, allocates nothing for its message; the thread context crosses threads
// in snapshots, and under calls that wait for one another each record carries its own
// thread's; line escaping keeps a forged record inside its own line.
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <new>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "logtrace.hpp"

#if !defined(LOGTRACE_PRINT_BACKEND)
#error "this host needs Print: C++20 with std::format, or the fmt library"
#endif

namespace {

// Every allocation through operator new is counted: Print's formatting must make none.
std::atomic<long> g_News{0};

// A plain int is enough: Check runs on the main thread alone, while worker threads count their
// failures in an atomic that is checked after the join.
int g_Failures = 0;

// A failed check is reported and counted, and the run goes on, so one run shows all failures; main
// turns the count into the exit status.
void Check(bool ok, const std::string& what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what.c_str());
        ++g_Failures;
    }
}

// Binary mode keeps the \r\n line ends that the checks compare. A file that cannot be opened reads
// as an empty string, which callers have to rule out themselves.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The file with the time of each line or record made "T": the two calls of a pair run apart.
std::string WithoutTimes(const std::string& bytes) {
    // A time counts only at the start of a line or right after <tm>, so digits inside a message
    // stay as they are. The $1 puts back what stood before it: "\n09:00:00:000" becomes "\nT".
    static const std::regex time("(^|\n|<tm>)\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d");
    return std::regex_replace(bytes, time, "$1T");
}

// A user type with a formatter of its own below; Log gets the same text from two %d.
struct Point {
    int x;
    int y;
};

// Its formatter throws on every call, to show what Print does with an exception raised while
// formatting.
struct Throws {};

}  // namespace

// GCC takes the replaced operator new for the library's own and warns that free does not
// match it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Replaces the operator for the whole program, and the standard new[] ends up here too. Zero bytes
// are asked for as one, since malloc(0) may return null, which would be taken for a lack of
// memory.
void* operator new(size_t size) {
    g_News.fetch_add(1);
    void* block = malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}
// The library's own allocations (its loggers are made with nothrow new) meet the same
// delete.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    // Counted like the throwing form; a failure is the null that malloc returns, as callers of
    // nothrow new expect.
    g_News.fetch_add(1);
    return malloc(size == 0 ? 1 : size);
}
void operator delete(void* block) noexcept {
    free(block);
}
// The sized form has to be replaced along with the plain one, since compilers may call either;
// free needs no size.
void operator delete(void* block, size_t) noexcept {
    free(block);
}

#if defined(LOGTRACE_PRINT_WITH_FMT)
// Deriving from the int formatter supplies parse(), so only format is written here. The text goes
// straight to the output with no string in between, which the allocation count relies on.
template <>
struct fmt::formatter<Point> : fmt::formatter<int> {
    auto format(const Point& p, fmt::format_context& context) const {
        return fmt::format_to(context.out(), "({}, {})", p.x, p.y);
    }
};
template <>
struct fmt::formatter<Throws> : fmt::formatter<int> {
    // The return type is spelled out because the body only throws: deduced, it would be void,
    // which is no output iterator.
    auto format(const Throws&, fmt::format_context&) const -> fmt::format_context::iterator {
        throw std::runtime_error("refused");
    }
};
#else
// The same formatter for std::format: Point{1, 2} comes out as "(1, 2)", the text that "(%d, %d)"
// gives in the matching Log call.
template <>
struct std::formatter<Point> : std::formatter<int> {
    auto format(const Point& p, std::format_context& context) const {
        return std::format_to(context.out(), "({}, {})", p.x, p.y);
    }
};
template <>
struct std::formatter<Throws> : std::formatter<int> {
    // As in the fmt form, the return type cannot be left to deduction, since nothing is returned.
    auto format(const Throws&, std::format_context&) const -> std::format_context::iterator {
        throw std::runtime_error("refused");
    }
};
#endif

namespace {

std::string Repeat(const std::string& piece, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

// Each case logs one message through Log (printf) and through Print, into two files.
struct Case {
    const char* name;
    // Plain function pointers, so the lambdas in the table cannot capture; the long texts they log
    // are namespace constants for that reason.
    bool (*plainLog)(logtrace::PlainLogger&);
    bool (*plainPrint)(logtrace::PlainLogger&);
    bool (*extLog)(logtrace::ExtLogger&);
    bool (*extPrint)(logtrace::ExtLogger&);
};

// 5001 bytes: the single "x" puts the start of each two-byte character at an odd offset, so a cut
// after any even number of bytes below 5001 falls inside a character.
const std::string kCutInACharacter = "x" + Repeat("\xC4\xE3", 2500);  // 你 after one byte
const std::string kLongLine = Repeat("y", 9000);
// Exactly as long as the plain logger's limit; with one byte more, kTooLong is the shortest
// message beyond it. kTooLong is built from this constant and has to stay below it.
const std::string kLongest = Repeat("z", LOGTRACE_PLAIN_MAX_MESSAGE);
const std::string kTooLong = kLongest + "z";

// The order of the cases matters: PrintWritesWhatLogWrites compares the return values with a fixed
// string by position, so a case added, moved or removed changes that string too.
const Case kCases[] = {
    {"fields", [](logtrace::PlainLogger& l) { return l.Log("n=%d %s", 7, "seven"); },
     [](logtrace::PlainLogger& l) { return l.Print("n={} {}", 7, "seven"); },
     [](logtrace::ExtLogger& l) {
         // Level 5 is above the 2 that the test sets, so the record is written.
         return l.Log(SLX_FILE | SLX_CONSOLE, 5, LOGTRACE_NO_COLOR, LOGTRACE_NO_USER_DATA,
                      "n=%d %s", 7, "seven");
     },
     [](logtrace::ExtLogger& l) { return l.Print(5, "n={} {}", 7, "seven"); }},
    {"specs",
     [](logtrace::PlainLogger& l) { return l.Log("%5.2f|%-4d|%x|%+d", 3.14159, 42, 255u, 9); },
     [](logtrace::PlainLogger& l) {
         // Numbers are right-aligned by default in format strings, so %-4d needs the "<". Both
         // calls give " 3.14|42  |ff|+9".
         return l.Print("{:5.2f}|{:<4}|{:x}|{:+}", 3.14159, 42, 255u, 9);
     },
     [](logtrace::ExtLogger& l) {
         return l.Log(SLX_FILE | SLX_CONSOLE, 5, LOGTRACE_NO_COLOR, LOGTRACE_NO_USER_DATA,
                      "%5.2f|%-4d|%x", 3.14159, 42, 255u);
     },
     [](logtrace::ExtLogger& l) { return l.Print(5, "{:5.2f}|{:<4}|{:x}", 3.14159, 42, 255u); }},
    {"strings and user types",
     [](logtrace::PlainLogger& l) { return l.Log("%s at (%d, %d)", "upload", 1, 2); },
     [](logtrace::PlainLogger& l) {
         return l.Print("{} at {}", std::string("upload"), Point{1, 2});
     },
     [](logtrace::ExtLogger& l) {
         return l.Log(SLX_FILE | SLX_CONSOLE, 5, LOGTRACE_NO_COLOR, LOGTRACE_NO_USER_DATA,
                      "%s at (%d, %d)", "upload", 1, 2);
     },
     [](logtrace::ExtLogger& l) {
         return l.Print(5, "{} at {}", std::string("upload"), Point{1, 2});
     }},
    // A NUL in the formatted text ends the message, as a %c of 0 does.
    {"a NUL", [](logtrace::PlainLogger& l) { return l.Log("a%cb", 0); },
     [](logtrace::PlainLogger& l) { return l.Print("a{}b", '\0'); },
     [](logtrace::ExtLogger& l) {
         return l.Log(SLX_FILE | SLX_CONSOLE, 5, LOGTRACE_NO_COLOR, LOGTRACE_NO_USER_DATA, "a%cb",
                      0);
     },
     [](logtrace::ExtLogger& l) { return l.Print(5, "a{}b", '\0'); }},
    // Records are cut at their limit inside a double-byte character as printf ones are;
    // lines are written up to their limit and fail beyond it.
    {"long", [](logtrace::PlainLogger& l) { return l.Log("%s", kLongLine.c_str()); },
     [](logtrace::PlainLogger& l) { return l.Print("{}", kLongLine); },
     [](logtrace::ExtLogger& l) {
         return l.Log(SLX_FILE | SLX_CONSOLE, 5, LOGTRACE_NO_COLOR, LOGTRACE_NO_USER_DATA, "%s",
                      kCutInACharacter.c_str());
     },
     [](logtrace::ExtLogger& l) { return l.Print(5, "{}", kCutInACharacter); }},
    {"the longest", [](logtrace::PlainLogger& l) { return l.Log("%s", kLongest.c_str()); },
     [](logtrace::PlainLogger& l) { return l.Print("{}", kLongest); },
     [](logtrace::ExtLogger& l) {
         return l.Log(SLX_FILE | SLX_CONSOLE, 5, LOGTRACE_NO_COLOR, LOGTRACE_NO_USER_DATA, "%s",
                      kLongest.c_str());
     },
     [](logtrace::ExtLogger& l) { return l.Print(5, "{}", kLongest); }},
    {"too long", [](logtrace::PlainLogger& l) { return l.Log("%s", kTooLong.c_str()); },
     [](logtrace::PlainLogger& l) { return l.Print("{}", kTooLong); },
     [](logtrace::ExtLogger& l) {
         return l.Log(SLX_FILE | SLX_CONSOLE, 5, LOGTRACE_NO_COLOR, LOGTRACE_NO_USER_DATA, "%s",
                      kTooLong.c_str());
     },
     [](logtrace::ExtLogger& l) { return l.Print(5, "{}", kTooLong); }},
    // Below the level: not written, true.
    {"filtered", [](logtrace::PlainLogger& l) { return l.Log("%d", 1); },
     [](logtrace::PlainLogger& l) { return l.Print("{}", 1); },
     [](logtrace::ExtLogger& l) {
         // Level 1 is under the test's level 2. Only the extended pair passes a level; for the
         // plain logger this is one more line.
         return l.Log(SLX_FILE | SLX_CONSOLE, 1, LOGTRACE_NO_COLOR, LOGTRACE_NO_USER_DATA, "%d", 1);
     },
     [](logtrace::ExtLogger& l) { return l.Print(1, "{}", 1); }},
};

// Runs the whole table once through Log and once through Print, then compares return values and
// files. The second round repeats this with the extended logger writing XML; the plain logger
// works the same in both.
void PrintWritesWhatLogWrites(const std::string& dir) {
    for (int form = 0; form < 2; ++form) {
        const unsigned int xml = form == 1 ? SLX_XML : 0;
        const std::string plainFiles[2] = {dir + "log.log", dir + "print.log"};
        const std::string extFiles[2] = {dir + (xml ? "log.xml" : "log_ext.log"),
                                         dir + (xml ? "print.xml" : "print_ext.log")};
        // One digit per call, plain before extended, so case k (from 0) has its results at
        // positions 2k and 2k + 1.
        std::string results[2];
        for (int via = 0; via < 2; ++via) {
            // Clears what an earlier round or run left, which would otherwise mix with the new
            // bytes; that the file may not exist is no matter.
            remove(plainFiles[via].c_str());
            remove(extFiles[via].c_str());
            // The loggers live for one pass only, so both pairs are gone before the files are
            // compared.
            logtrace::PlainLogger plain;
            plain.SetLogMark(SLM_SINGLE, 0, plainFiles[via].c_str());
            logtrace::ExtLogger ext;
            ext.SetLogMark(SLX_SINGLE | SLX_FILE | xml, 0, extFiles[via].c_str());
            ext.SetLevel(2);
            for (const Case& c : kCases) {
                results[via] += (via == 0 ? c.plainLog(plain) : c.plainPrint(plain)) ? '1' : '0';
                results[via] += (via == 0 ? c.extLog(ext) : c.extPrint(ext)) ? '1' : '0';
            }
        }
        Check(results[0] == results[1], "results " + results[0] + " and " + results[1]);
        // Equal results could still be equally wrong, so the values themselves are checked. The
        // one 0 is at position 12, the plain call of case 6, "too long"; the extended call beside
        // it cuts its record and returns true.
        Check(results[0] == "1111111111110111", "results " + results[0]);
        for (const std::string* files : {plainFiles, extFiles}) {
            const std::string logged = ReadFile(files[0]);
            // Two missing files would both read as empty and pass as equal, hence the check for
            // content.
            Check(!logged.empty() && WithoutTimes(logged) == WithoutTimes(ReadFile(files[1])),
                  files[0] + " and " + files[1] + " hold the same bytes");
        }
    }
}

void PrintAllocatesNothing(const std::string& dir) {
    logtrace::PlainLogger plain;
    plain.SetLogMark(SLM_SINGLE, 0, (dir + "quiet.log").c_str());
    logtrace::ExtLogger ext;
    ext.SetLogMark(SLX_SINGLE | SLX_FILE, 0, (dir + "quiet_ext.log").c_str());
    ext.SetLevel(0);
    const std::string name = "upload";
    const Point point{3, 4};
    plain.Print("warm up");  // the file's opening
    ext.Print(3, "warm up");
    // Taken after the warm-up calls and after name is built, so that only the three calls below
    // are counted.
    const long before = g_News.load();
    // The arguments cover a string, a number too large for 32 bits, a floating-point value with a
    // precision and a user type.
    Check(plain.Print("{} of {} took {:.3f} s at {}", name, 12345678901LL, 0.25, point), "plain");
    Check(ext.Print(3, "{} of {} took {:.3f} s at {}", name, 12345678901LL, 0.25, point), "ext");
    // Pads "upload" with 2994 spaces. The label is itself turned into a std::string while
    // allocations are counted: its 15 characters fit inside the string object in the common
    // libraries, but a longer label could allocate and fail the check below.
    Check(ext.Print(3, "{:>3000}", name), "ext, 3000 bytes");
    // Read before the next message is put together, since that may allocate.
    const long news = g_News.load() - before;
    Check(news == 0, "Print allocated " + std::to_string(news) + " times");
    // A formatter that throws: nothing is logged, nothing thrown at the caller.
    Check(!plain.Print("{}", Throws{}) && !ext.Print(3, "{}", Throws{}), "a formatter threw");
    ext.SetLogFilePath("", 0);
    // "refused" is the text of the formatter's exception, so finding it would mean that the
    // exception had been logged in place of the message.
    Check(ReadFile(dir + "quiet_ext.log").find("refused") == std::string::npos, "nothing logged");
}

// The record's context prefix and message, for the checks below.
const std::regex kContextRecord("\\[ctx thread=(\\d+) request=r(\\d+)\\] t(\\d+) n(\\d+)");

// First hands a context to another thread through a snapshot, then has eight threads share one
// logger and checks that no record carries another thread's context.
void ContextCrossesThreads(const std::string& dir) {
    const std::string file = dir + "context.log";
    remove(file.c_str());
    logtrace::ExtLogger ext;
    ext.SetLogMark(SLX_SINGLE | SLX_FILE, 0, file.c_str());
    ext.SetLevel(0);
    ext.SetWriteContext(true);
    logtrace::ContextSnapshot snapshot;
    {
        logtrace::ScopedContext request("request", 42);
        logtrace::ScopedContext user("user", std::string("ann lee"));
        ext.Print(3, "main");
        snapshot = logtrace::ContextSnapshot::Capture();
        // Joined at once, which keeps the records in a fixed order and the captured references
        // valid. The worker starts with an empty context and has main's values only after Restore.
        std::thread([&] {
            ext.Print(3, "worker before");
            snapshot.Restore();
            ext.Print(3, "worker after");
        }).join();
        // 500 bytes are more than a context value may have; Kept tells that the pair was not
        // taken.
        const std::string tooLong(500, 'v');
        logtrace::ScopedContext kept("long", tooLong);
        Check(!kept.Kept(), "a value past the limit is kept out");
    }
    // The block has ended and its scoped values with it, so this record shows an empty [ctx].
    ext.Print(3, "main after");
    ext.SetLogFilePath("", 0);
    const std::string bytes = ReadFile(file);
    // Matched from the separator to the line end, so an extra or missing context pair fails too.
    // The space in "ann lee" is expected as the four characters \x20.
    for (const char* line :
         {"  | [ctx request=42 user=ann\\x20lee] main\r\n", "  | [ctx] worker before\r\n",
          "  | [ctx request=42 user=ann\\x20lee] worker after\r\n", "  | [ctx] main after\r\n"}) {
        Check(bytes.find(line) != std::string::npos, std::string("a record ") + line);
    }

    // Under calls that wait for one another.
    const std::string group = dir + "group.log";
    remove(group.c_str());
    logtrace::ExtLogger shared;
    shared.SetLogMark(SLX_SINGLE | SLX_FILE, 0, group.c_str());
    shared.SetLevel(0);
    shared.SetWriteContext(true);
    constexpr int kThreads = 8;
    constexpr int kCalls = 200;
    std::atomic<int> ready{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            logtrace::ScopedContext thread("thread", t);
            // Threads count themselves in and wait until all eight are there, so that their calls
            // overlap instead of running one thread after another.
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
                std::this_thread::yield();
            }
            for (int n = 0; n < kCalls; ++n) {
                // Lives for one pass of the loop, so the context changes between any two records
                // of a thread.
                logtrace::ScopedContext request("request", "r" + std::to_string(n));
                failed.fetch_add(shared.Print(3, "t{} n{}", t, n) ? 0 : 1);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    shared.SetLogFilePath("", 0);
    Check(failed.load() == 0, "every call was written");
    const std::string written = ReadFile(group);
    int records = 0;
    for (std::sregex_iterator it(written.begin(), written.end(), kContextRecord), end; it != end;
         ++it) {
        // The message repeats what the context should say: "[ctx thread=3 request=r17] t3 n17"
        // passes, while t5 behind thread=3 would be a context taken from another thread.
        const std::smatch& match = *it;
        Check(match[1] == match[3] && match[2] == match[4], "its own context: " + match.str());
        ++records;
    }
    // A lost or garbled record does not match the pattern and would go unnoticed above; only the
    // total of 8 * 200 = 1600 shows it.
    Check(records == kThreads * kCalls, "records: " + std::to_string(records));
}

void EscapingKeepsAForgedRecordInItsLine(const std::string& dir) {
    // A line end followed by text in the form of a record's beginning, as untreated input could
    // hold.
    const std::string forged = "x\r\n09:00:00:000  | admin logged in";
    const std::string plainFile = dir + "escaped.log";
    const std::string extFile = dir + "escaped_ext.log";
    remove(plainFile.c_str());
    remove(extFile.c_str());
    logtrace::PlainLogger plain;
    plain.SetLogMark(SLM_SINGLE, 0, plainFile.c_str());
    logtrace::ExtLogger ext;
    ext.SetLogMark(SLX_SINGLE | SLX_FILE, 0, extFile.c_str());
    ext.SetLevel(0);
    // The same text is written before and after escaping is switched on, into the same files, so
    // both forms can be looked for in one reading.
    plain.Print("{}", forged);
    ext.Print(3, "{}", forged);
    plain.SetLineEscape(true);
    ext.SetLineEscape(true);
    plain.Print("{}", forged);
    ext.Print(3, "{}", forged);
    ext.SetLogFilePath("", 0);
    const std::string plainBytes = ReadFile(plainFile);
    const std::string extBytes = ReadFile(extFile);
    Check(plainBytes.find(" |  x\r\n09:00:00:000  | admin logged in\r\n") != std::string::npos,
          "off: the plain line as it came");
    Check(plainBytes.find(" |\\ x\\r\\n09:00:00:000  | admin logged in\r\n") != std::string::npos,
          "on: the plain line escaped");
    Check(extBytes.find("  | x\r\n09:00:00:000  | admin logged in\r\n") != std::string::npos,
          "off: the record as it came");
    Check(extBytes.find(" \\| x\\r\\n09:00:00:000  | admin logged in\r\n") != std::string::npos,
          "on: the record escaped");
}

}  // namespace

// Exit status 2 is for wrong usage, 1 for failed checks, 0 for success. File names are appended to
// the directory as they are, hence the separator it must end with.
int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <log directory with trailing separator>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    PrintWritesWhatLogWrites(dir);
    PrintAllocatesNothing(dir);
    ContextCrossesThreads(dir);
    EscapingKeepsAForgedRecordInItsLine(dir);
    if (g_Failures != 0) {
        return 1;
    }
    printf("ok: Print through %s\n", LOGTRACE_PRINT_BACKEND);
    return 0;
}
