// A service's process life on POSIX: forks while threads log, threads cancelled in the
// middle of a call, and a console that stops taking output.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "logtrace.h"
#include "logtrace_c.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using logtrace_test::ReadFileBytes;
using logtrace_test::RunInChild;
using logtrace_test::TempDir;

// The three forms over one directory; each record names its writer and number.
struct Forms {
    explicit Forms(const TempDir& dir)
        : plainPath(dir.Join("plain.log")),
          textPath(dir.Join("text.log")),
          xmlPath(dir.Join("events.xml")) {
        plain.SetLogMark(SLM_SINGLE, 0, plainPath.c_str());
        text.SetLogMark(SLX_SINGLE | SLX_FILE, 0, textPath.c_str());
        xml.SetLogMark(SLX_SINGLE | SLX_XML | SLX_FILE, 0, xmlPath.c_str());
    }
    std::string plainPath, textPath, xmlPath;
    CSysLog plain;
    CSysLogEx text;
    CSysLogEx xml;
};

// What a writer's calls returned, by form and record number.
struct Acknowledged {
    std::vector<bool> plain, text, xml;
    void Log(Forms& forms, const std::string& writer, int n) {
        plain.push_back(forms.plain.Log("rec %s-%d;", writer.c_str(), n));
        text.push_back(forms.text.Log("rec %s-%d;", writer.c_str(), n));
        xml.push_back(forms.xml.Log("rec %s-%d;", writer.c_str(), n));
    }
};

// How often each record ("rec <writer>-<n>;") occurs in a file.
std::multiset<std::string> RecordsIn(const std::string& file) {
    const std::string bytes = ReadFileBytes(file);
    static const std::regex record("rec [a-z0-9]+-[0-9]+;");
    std::multiset<std::string> found;
    for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), record);
         it != std::sregex_iterator(); ++it) {
        found.insert(it->str());
    }
    return found;
}

// Every line of a text log is whole: a record line ends with its record, and nothing
// else stands on a line but the title block's and banner's lines.
void ExpectWholeLines(const std::string& file) {
    std::istringstream lines(ReadFileBytes(file));
    static const std::regex whole("[0-9:]{12}( \\|  |  \\| )rec [a-z0-9]+-[0-9]+;\r");
    for (std::string line; std::getline(lines, line);) {
        if (line.find("rec ") != std::string::npos) {
            EXPECT_TRUE(std::regex_match(line, whole)) << file << ": " << line;
        }
    }
}

// Each record whose call returned true is in the file once; one that returned false is
// not in it.
void ExpectAcknowledged(const std::multiset<std::string>& found, const std::string& writer,
                        const std::vector<bool>& results, const std::string& file) {
    for (size_t n = 0; n < results.size(); ++n) {
        const std::string record = "rec " + writer + "-" + std::to_string(n) + ";";
        EXPECT_EQ(found.count(record), results[n] ? 1u : 0u) << file << ": " << record;
    }
}

// Waits for the thread up to `seconds`; false when it is still running.
bool JoinWithin(pthread_t thread, int seconds) {
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += seconds;
    return pthread_timedjoin_np(thread, nullptr, &deadline) == 0;
}

// Threads that log through every form until told to stop.
class Writers {
  public:
    Writers(Forms& forms, int count) : m_Forms(forms), m_Results(static_cast<size_t>(count)) {
        for (int i = 0; i < count; ++i) {
            m_Threads.emplace_back([this, i] {
                for (int n = 0; !m_Stop.load(); ++n) {
                    m_Results[static_cast<size_t>(i)].Log(m_Forms, "t" + std::to_string(i), n);
                }
            });
        }
    }
    ~Writers() { Stop(); }
    void Stop() {
        m_Stop = true;
        for (std::thread& thread : m_Threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }
    // Once stopped: each acknowledged record is in its file once, and no other.
    void ExpectAllIn() const {
        const auto plain = RecordsIn(m_Forms.plainPath);
        const auto text = RecordsIn(m_Forms.textPath);
        const auto xml = RecordsIn(m_Forms.xmlPath);
        for (size_t i = 0; i < m_Results.size(); ++i) {
            const std::string writer = "t" + std::to_string(i);
            ExpectAcknowledged(plain, writer, m_Results[i].plain, m_Forms.plainPath);
            ExpectAcknowledged(text, writer, m_Results[i].text, m_Forms.textPath);
            ExpectAcknowledged(xml, writer, m_Results[i].xml, m_Forms.xmlPath);
        }
    }

  private:
    Forms& m_Forms;
    std::vector<Acknowledged> m_Results;
    std::vector<std::thread> m_Threads;
    std::atomic<bool> m_Stop{false};
};

// Forks at random moments while four threads log: some forks catch a thread inside a call.
// Each child logs 50 records through the same loggers and ends: its calls fail (the files
// are its parent's), and the parent's files keep every record it acknowledged, each
// whole, the document well-formed.
TEST(ProcessLife, ForksWhileThreadsLogNeverHangOrLoseARecord) {
    TempDir dir;
    constexpr int kForks = 16;
    constexpr int kChildRecords = 50;
    {
        Forms forms(dir);
        // Every logger holds its file before the first fork: a child that forked before its
        // parent opened the document would open it itself, as any first writer may.
        ASSERT_TRUE(forms.plain.Log("rec main-0;"));
        ASSERT_TRUE(forms.text.Log("rec main-0;"));
        ASSERT_TRUE(forms.xml.Log("rec main-0;"));
        Writers writers(forms, 4);
        std::mt19937 random(12345);
        for (int k = 0; k < kForks; ++k) {
            usleep(static_cast<useconds_t>(random() % 3000));  // a random moment of the writers
            const int status = RunInChild([&forms, k] {
                int written = 0;
                const std::string writer = "c" + std::to_string(k);
                for (int n = 0; n < kChildRecords; ++n) {
                    written |= forms.plain.Log("rec %s-%d;", writer.c_str(), n) ? 1 : 0;
                    written |= forms.text.Log("rec %s-%d;", writer.c_str(), n) ? 2 : 0;
                    written |= forms.xml.Log("rec %s-%d;", writer.c_str(), n) ? 4 : 0;
                }
                return written;
            });
            ASSERT_NE(status, logtrace_test::kHung) << "child " << k << " hung in its first calls";
            EXPECT_LT(status, 128) << "child " << k << " ended by signal " << status - 128;
            EXPECT_EQ(status, 0) << "child " << k
                                 << ": a record was written into the parent's file (1 plain, "
                                 << "2 text, 4 XML)";
        }
        writers.Stop();
        writers.ExpectAllIn();
    }
    logtrace_test::ExpectWellFormedXml(dir.path() / "events.xml");
    for (const char* file : {"plain.log", "text.log", "events.xml"}) {
        EXPECT_EQ(ReadFileBytes(dir.path() / file).find("rec c"), std::string::npos) << file;
    }
    for (const char* file : {"plain.log", "text.log"}) {
        ExpectWholeLines((dir.path() / file).string());
    }
}

// A thread that logs until it is cancelled, reaching a cancellation point of its own
// between its calls.
void* LogUntilCancelled(void* forms) {
    Forms& f = *static_cast<Forms*>(forms);
    for (int n = 0;; ++n) {
        f.plain.Log("victim %d;", n);
        f.text.Log("victim %d;", n);
        f.xml.Log("victim %d;", n);
        pthread_testcancel();
    }
    return nullptr;
}

// Threads cancelled at random moments among four others, as holders of a logger's lock
// and as waiters in its queue: the others go on, and every file holds whole records.
TEST(ProcessLife, AThreadCancelledInACallLeavesTheLoggersWorking) {
    TempDir dir;
    {
        Forms forms(dir);
        Writers writers(forms, 4);
        std::mt19937 random(4321);
        for (int k = 0; k < 30; ++k) {
            pthread_t victim;
            ASSERT_EQ(pthread_create(&victim, nullptr, LogUntilCancelled, &forms), 0);
            usleep(static_cast<useconds_t>(random() % 2000));
            pthread_cancel(victim);
            ASSERT_TRUE(JoinWithin(victim, 10)) << "a cancelled thread did not end";
        }
        // The others still get their turns: the lock was not left held.
        EXPECT_TRUE(forms.plain.Log("rec main-0;"));
        EXPECT_TRUE(forms.text.Log("rec main-0;"));
        EXPECT_TRUE(forms.xml.Log("rec main-0;"));
        writers.Stop();
        writers.ExpectAllIn();
    }
    logtrace_test::ExpectWellFormedXml(dir.path() / "events.xml");
    ExpectWholeLines((dir.path() / "text.log").string());
    for (const char* file : {"plain.log", "text.log"}) {
        std::istringstream lines(ReadFileBytes(dir.path() / file));
        static const std::regex whole("[0-9:]{12}( \\|  |  \\| )victim [0-9]+;\r");
        for (std::string line; std::getline(lines, line);) {
            if (line.find("victim") != std::string::npos) {
                EXPECT_TRUE(std::regex_match(line, whole)) << file << ": " << line;
            }
        }
    }
}

// What a thread does that calls `operation` with a cancellation already requested: the
// call returns (0), the cancellation then ends the thread at its next cancellation
// point. 1: the cancellation ended the thread inside the call; 2: it never took effect.
struct CancelRun {
    std::function<void()> before;     // the setup, before the cancellation is requested
    std::function<void()> operation;  // a call of the library
    bool returned = false;
};

void* CancelledCall(void* context) {
    CancelRun& run = *static_cast<CancelRun*>(context);
    run.before();
    pthread_cancel(pthread_self());
    run.operation();
    run.returned = true;
    pthread_testcancel();
    return nullptr;
}

int RunCancelled(CancelRun* run) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, CancelledCall, run) != 0) {
        return 3;
    }
    void* result = nullptr;
    pthread_join(thread, &result);
    return !run->returned ? 1 : result != PTHREAD_CANCELED ? 2 : 0;
}

// Every call of the library that reaches a cancellation point (a close, a read, a sync)
// with a cancellation pending returns, and the cancellation takes effect after it: no
// abort (a destructor left by an unwind), no unwind out of the library.
TEST(ProcessLife, ACancellationPendingAtAnyCallTakesEffectAfterIt) {
    TempDir dir;
    const std::string plainFile = dir.Join("plain.log");
    const std::string textFile = dir.Join("text.log");
    const std::string xmlFile = dir.Join("events.xml");
    const std::string prefix = dir.Join("day_");
    CSysLog* plain = nullptr;
    CSysLogEx* ext = nullptr;
    logtrace_plain* cPlain = nullptr;
    logtrace_ext* cExt = nullptr;
    auto openPlain = [&] {
        plain = new CSysLog();
        plain->SetLogMark(SLM_SINGLE, 0, plainFile.c_str());
        plain->Log("rec main-0;");
    };
    auto openExt = [&](unsigned form, const std::string& file) {
        ext = new CSysLogEx();
        ext->SetLogMark(SLX_SINGLE | SLX_FILE | form, 0, file.c_str());
        ext->Log("rec main-0;");
    };
    auto openXml = [&] { openExt(SLX_XML, xmlFile); };
    auto openOldDays = [&] {  // a daily XML logger with two old files to remove
        ext = new CSysLogEx();
        for (const char* day : {"20260101", "20260102"}) {
            logtrace_test::WriteFileBytes(prefix + day + ".xml", "old");
        }
        ext->SetLogMark(SLX_DAY | SLX_FILE | SLX_XML, 0, prefix.c_str());
        ext->SetRetention(1, 0, 0);
        ext->Log("rec main-0;");
    };
    struct Case {
        const char* name;
        std::function<void()> before;
        std::function<void()> operation;
    };
    const Case cases[] = {
        {"~CSysLog", openPlain, [&] { delete plain; }},
        {"~CSysLogEx, text", [&] { openExt(0, textFile); }, [&] { delete ext; }},
        {"~CSysLogEx, XML", openXml, [&] { delete ext; }},
        {"logtrace_plain_free",
         [&] {
             cPlain = logtrace_plain_new();
             logtrace_plain_set_log_mark(cPlain, SLM_SINGLE, 0, plainFile.c_str());
             logtrace_plain_log(cPlain, "rec main-0;");
         },
         [&] { logtrace_plain_free(cPlain); }},
        {"logtrace_ext_free",
         [&] {
             cExt = logtrace_ext_new();
             logtrace_ext_set_log_mark(cExt, SLX_SINGLE | SLX_FILE | SLX_XML, 0, xmlFile.c_str());
             logtrace_ext_log(cExt, SLX_FILE, 20, LOGTRACE_NO_COLOR, LOGTRACE_NO_USER_DATA,
                              "rec main-0;");
         },
         [&] { logtrace_ext_free(cExt); }},
        {"CSysLog::SetLogMark", openPlain,
         [&] { plain->SetLogMark(SLM_SINGLE, 0, textFile.c_str()); }},
        {"CSysLog::SetLogFilePath", openPlain, [&] { plain->SetLogFilePath(textFile.c_str(), 0); }},
        {"CSysLogEx::SetLogMark", openXml,
         [&] { ext->SetLogMark(SLX_SINGLE | SLX_FILE, 0, textFile.c_str()); }},
        {"CSysLogEx::SetLogFilePath", openXml, [&] { ext->SetLogFilePath(textFile.c_str(), 0); }},
        {"CSysLogEx::SetDurable", openXml, [&] { ext->SetDurable(true); }},
        {"CSysLogEx::RemoveOldFiles", openOldDays, [&] { ext->RemoveOldFiles(); }},
        {"CSysLogEx::Log at an emptying",
         [&] {
             openXml();
             ext->SetLogMark(SLX_SINGLE_CLEAR | SLX_FILE | SLX_XML, 0, xmlFile.c_str());
         },
         [&] { ext->Log("rec main-1;"); }},
        {"fork", openPlain,
         [&] {
             if (fork() == 0) {
                 _exit(0);  // reaped by RunInChild's process as it ends
             }
         }},
        {"C interface setter", openXml,
         [&] {
             logtrace_ext_set_log_mark(reinterpret_cast<logtrace_ext*>(ext), SLX_SINGLE, 0,
                                       textFile.c_str());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int status = RunInChild([&c] {
            CancelRun run{c.before, c.operation};
            return RunCancelled(&run);
        });
        EXPECT_EQ(status, 0) << (status == 128 + SIGABRT ? "aborted"
                                 : status == 1           ? "unwound out of the call"
                                                         : "failed");
    }
}

// The library's writes to a pipe whose reader is gone, in each form and as the console
// echo, under each way a host may treat SIGPIPE: the call sees the failure, and the signal
// never reaches the host (no death, no handler run, nothing left pending, the thread's
// signal mask as it was).
TEST(ProcessLife, APipeWhoseReaderWentAwayNeverSignalsTheHost) {
    enum class Host { kDefault, kHandler, kBlocked };
    enum class Output { kPlain, kText, kXml, kEcho };
    static std::atomic<int> handled{0};
    TempDir dir;
    const std::string fifo = dir.Join("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (Host host : {Host::kDefault, Host::kHandler, Host::kBlocked}) {
        for (Output output : {Output::kPlain, Output::kText, Output::kXml, Output::kEcho}) {
            SCOPED_TRACE("host " + std::to_string(static_cast<int>(host)) + ", output " +
                         std::to_string(static_cast<int>(output)));
            const int status = RunInChild([&] {
                if (host == Host::kHandler) {
                    signal(SIGPIPE, [](int) { ++handled; });
                }
                sigset_t pipeOnly;
                sigemptyset(&pipeOnly);
                sigaddset(&pipeOnly, SIGPIPE);
                if (host == Host::kBlocked) {
                    pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);
                }
                CSysLog plain;
                CSysLogEx ext;
                bool first = true;
                bool second = true;
                if (output == Output::kEcho) {
                    int ends[2];
                    if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0) {
                        return 10;
                    }
                    close(ends[0]);
                    ext.SetLogMark(SLX_CONSOLE, 0, "");
                    first = ext.Log("echo");
                } else {
                    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
                    const unsigned form = output == Output::kXml ? unsigned{SLX_XML} : 0u;
                    plain.SetLogMark(SLM_SINGLE, 0, fifo.c_str());
                    ext.SetLogMark(SLX_SINGLE | SLX_FILE | form, 0, fifo.c_str());
                    auto log = [&](const char* text) {
                        return output == Output::kPlain ? plain.Log("%s", text)
                                                        : ext.Log("%s", text);
                    };
                    first = log("rec c-0;");
                    close(reader);
                    second = log("rec c-1;");
                }
                sigset_t pending;
                sigpending(&pending);
                sigset_t mask;
                pthread_sigmask(SIG_SETMASK, nullptr, &mask);
                if (!first) {
                    return 1;  // the record before the reader went away failed
                }
                if (second && output != Output::kEcho) {
                    return 2;  // the write to a pipe without a reader was reported written
                }
                if (sigismember(&pending, SIGPIPE)) {
                    return 3;
                }
                if (handled != 0) {
                    return 4;
                }
                return sigismember(&mask, SIGPIPE) == (host == Host::kBlocked) ? 0 : 5;
            });
            EXPECT_EQ(status, 0) << (status == 128 + SIGPIPE ? "killed by SIGPIPE"
                                     : status == 3           ? "SIGPIPE left pending"
                                     : status == 4           ? "the host's handler ran"
                                                             : "failed");
        }
    }
}

// Standard output turned into a pipe that nobody reads, and back.
class StalledStdout {
  public:
    StalledStdout() {
        fflush(stdout);
        m_Saved = dup(STDOUT_FILENO);
        if (pipe(m_Pipe) != 0 || dup2(m_Pipe[1], STDOUT_FILENO) < 0) {
            ADD_FAILURE() << "no pipe for standard output";
            return;
        }
        // Filled up: the next echo blocks.
        fcntl(m_Pipe[1], F_SETFL, O_NONBLOCK);
        const std::string chunk(4096, 'f');
        while (write(m_Pipe[1], chunk.data(), chunk.size()) > 0) {
        }
        fcntl(m_Pipe[1], F_SETFL, 0);
    }
    ~StalledStdout() {
        Drain();
        fflush(stdout);
        dup2(m_Saved, STDOUT_FILENO);
        close(m_Saved);
        close(m_Pipe[1]);
        close(m_Pipe[0]);
    }
    // Reads what is in the pipe: a blocked echo goes on.
    void Drain() {
        fcntl(m_Pipe[0], F_SETFL, O_NONBLOCK);
        char bytes[65536];
        for (int idle = 0; idle < 50; ++idle) {
            idle = read(m_Pipe[0], bytes, sizeof bytes) > 0 ? 0 : idle;
            usleep(1000);
        }
    }

  private:
    int m_Saved = -1;
    int m_Pipe[2] = {-1, -1};
};

void* EchoUntilCancelled(void* logger) {
    for (int n = 0;; ++n) {
        static_cast<CSysLogEx*>(logger)->Log(SLX_CONSOLE, "echo %d", n);
        pthread_testcancel();
    }
    return nullptr;
}

// One thread's echo blocks on a standard output that takes nothing more: the file-only
// records of other threads are written meanwhile. The blocked thread, cancelled there,
// ends once the output moves again, and leaves the logger working.
TEST(ProcessLife, AStalledConsoleHoldsUpOnlyTheCallsThatEcho) {
    TempDir dir;
    const std::string file = dir.Join("app.log");
    CSysLogEx log;
    log.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_CONSOLE, 0, file.c_str());
    bool filesWentOn = false;
    bool echoEnded = false;
    {
        StalledStdout stalled;
        pthread_t echo;
        ASSERT_EQ(pthread_create(&echo, nullptr, EchoUntilCancelled, &log), 0);
        usleep(100 * 1000);  // until its echo blocks
        struct Writer {
            CSysLogEx* log;
            int index;
            pthread_t thread;
        } writers[3];
        for (int i = 0; i < 3; ++i) {
            writers[i] = Writer{&log, i, pthread_t()};
            ASSERT_EQ(pthread_create(
                          &writers[i].thread, nullptr,
                          [](void* context) -> void* {
                              const Writer& w = *static_cast<Writer*>(context);
                              for (int n = 0; n < 100; ++n) {
                                  w.log->Log(SLX_FILE, "rec w%d-%d;", w.index, n);
                              }
                              return nullptr;
                          },
                          &writers[i]),
                      0);
        }
        filesWentOn = true;
        for (Writer& writer : writers) {
            filesWentOn = JoinWithin(writer.thread, 10) && filesWentOn;
        }
        pthread_cancel(echo);
        stalled.Drain();
        echoEnded = JoinWithin(echo, 10);
    }
    EXPECT_TRUE(filesWentOn) << "file-only records waited for the console";
    EXPECT_TRUE(echoEnded) << "the cancelled echo did not end once the output moved";
    EXPECT_TRUE(log.Log(SLX_FILE, "rec main-0;"));
    const auto found = RecordsIn(file);
    for (int i = 0; i < 3; ++i) {
        for (int n = 0; n < 100; ++n) {
            EXPECT_EQ(found.count("rec w" + std::to_string(i) + "-" + std::to_string(n) + ";"), 1u);
        }
    }
    EXPECT_EQ(found.count("rec main-0;"), 1u);
}

// What a call needs of its thread's stack, as the header states it; sanitizers make every
// frame larger, so the figures hold for the builds that ship.
constexpr size_t kStackNeed = 64 * 1024;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kShippedFrames = false;
#else
constexpr bool kShippedFrames = true;
#endif

// The calls that go deepest: a long message through every form, with the encoding, the
// console echo, the retention sweep and the reopening of an existing document.
void* DeepestCalls(void* directory) {
    const std::string dir = *static_cast<std::string*>(directory);
    const std::string message(5000, 'm');  // cut at the longest message
    {
        CSysLog plain;
        plain.SetLogMark(SLM_DAY | SLM_ENCODE, 0, (dir + "/plain_").c_str());
        plain.SetRetention(1, 1, 1);
        plain.Log("%s", message.c_str());
    }
    for (unsigned int form : {0u, unsigned{SLX_XML}}) {
        for (int opening = 0; opening < 2; ++opening) {  // a new file, then an existing one
            CSysLogEx ext;
            ext.SetLogMark(SLX_DAY | SLX_FILE | SLX_ENCODE | form, 0, (dir + "/ext_").c_str());
            ext.SetRetention(1, 1, 1);
            ext.Log(SLX_FILE, 20UL, static_cast<unsigned char>(3), 7L, "%s", message.c_str());
        }
    }
    return nullptr;
}

// Runs DeepestCalls in a thread whose stack is `size` bytes at `stack`.
void RunOnStack(void* stack, size_t size, std::string* dir) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack, size);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, DeepestCalls, dir), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// The deepest calls, on a stack filled with a pattern first: what they overwrote of it is
// what they used.
TEST(ProcessLife, ACallNeedsAtMostTheStackTheHeaderStates) {
    if (!kShippedFrames) {
        GTEST_SKIP() << "sanitizers enlarge every frame";
    }
    TempDir dir;
    std::string path = dir.path().string();
    constexpr size_t kSize = 1 << 20;
    std::vector<unsigned char> stack(kSize + 4096, 0xA5);
    unsigned char* base = reinterpret_cast<unsigned char*>(
        (reinterpret_cast<uintptr_t>(stack.data()) + 4095) & ~uintptr_t{4095});
    RunOnStack(base, kSize, &path);
    size_t untouched = 0;
    while (untouched < kSize && base[untouched] == 0xA5) {
        ++untouched;
    }
    EXPECT_LE(kSize - untouched, kStackNeed) << "bytes of stack used";
    EXPECT_GT(logtrace_test::ListFiles(dir.path()).size(), 0u);
}

// A thread created with that much and room for its own frames logs through every form.
TEST(ProcessLife, AThreadWithTheStatedStackLogsThroughEveryForm) {
    if (!kShippedFrames) {
        GTEST_SKIP() << "sanitizers enlarge every frame";
    }
    TempDir dir;
    std::string path = dir.path().string();
    const size_t size = kStackNeed + 16 * 1024;  // and the thread's own frames and TLS
    void* stack = aligned_alloc(4096, size);
    ASSERT_NE(stack, nullptr);
    RunOnStack(stack, size, &path);
    free(stack);
    const std::string files = logtrace_test::ListFiles(dir.path());
    EXPECT_NE(files.find("plain_"), std::string::npos) << files;
    EXPECT_NE(files.find(".xml"), std::string::npos) << files;
    EXPECT_NE(files.find("ext_"), std::string::npos) << files;
}

}  // namespace

#endif  // !defined(_WIN32)
