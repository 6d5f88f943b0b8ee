// Compression through the loggers: the setters, the worker a new period starts (and what
// its calls never wait for), its delay, its stop at destruction, a host's own
// CompressOldFiles, a cancelled host thread and a fork while a worker runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/compression_worker.h"
#include "gzip_util.h"
#include "logtrace.h"
#include "logtrace.hpp"
#include "period_fixture.h"
#include "platform/os_testing.h"
#include "test_util.h"

#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace logtrace_test {
namespace {

namespace seam = logtrace::os::testing;

class CompressionWorker : public PeriodDirectoryTest {
  protected:
    void Put(const std::string& name, const std::string& bytes) {
        WriteFileBytes(dir.path() / name, bytes);
    }
    bool Exists(const std::string& name) const { return fs::exists(dir.path() / name); }
    // Each of the days before 10 December back to `first`, with `text`.
    void PutDays(int first, const std::string& text, const std::string& extension = ".log") {
        for (int day = first; day <= 9; ++day) {
            Put("app_202612" + std::string(day < 10 ? "0" : "") + std::to_string(day) + extension,
                text);
        }
    }
    // Whole, in one form or the other, with no temporary file beside.
    void ExpectWhole(const std::string& name, const std::string& text) {
        EXPECT_FALSE(Exists(name + ".gz.tmp")) << name;
        const bool plain = Exists(name) && ReadFileBytes(dir.path() / name) == text;
        const bool archive = Exists(name + ".gz") && Gunzip(dir.path() / (name + ".gz")) == text;
        EXPECT_TRUE(plain || archive) << name;
    }
    // Makes `log` a daily logger of the prefix app_ that compresses at `level`, after a delay of
    // up to `delay` seconds.
    void Compressing(CSysLog& log, int level, unsigned delay = 0) {
        log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
        log.SetCompression(level);
        log.SetCompressionDelay(delay);
    }
};

TEST_F(CompressionWorker, TheCallThatOpensAPeriodStartsTheWorkerForBothLoggers) {
    const std::string text = LogText(64 * 1024);
    PutDays(6, text);
    PutDays(6, text, ".xml");
    CSysLog plain;
    Compressing(plain, 6);
    CSysLogEx xml;
    xml.SetLogMark(SLX_DAY | SLX_XML | SLX_FILE, 0, dir.Join("app_").c_str());
    xml.SetCompression(9);
    xml.SetCompressionDelay(0);
    ASSERT_TRUE(plain.Log("opens 10 December"));
    ASSERT_TRUE(xml.Log("opens 10 December"));
    logtrace::WaitForCompressionWorkers();
    EXPECT_EQ(ListFiles(dir.path()),
              "app_20261206.log.gz app_20261206.xml.gz app_20261207.log.gz app_20261207.xml.gz "
              "app_20261208.log.gz app_20261208.xml.gz app_20261209.log app_20261209.xml "
              "app_20261210.log app_20261210.xml");
    EXPECT_TRUE(Gunzip(dir.path() / "app_20261206.xml.gz") == text);
    // The next day: the 9th is closed now, and the 10th the one before.
    clock.Set(2026, 12, 11, 0, 0, 1);
    ASSERT_TRUE(plain.Log("opens 11 December"));
    logtrace::WaitForCompressionWorkers();
    EXPECT_TRUE(Exists("app_20261209.log.gz"));
    EXPECT_TRUE(Exists("app_20261210.log"));
    ExpectWellFormedXml(dir.path() / "app_20261210.xml");
}

// Periods that open while the worker is still at the earlier ones are not lost: it runs
// once more, or a new one starts.
TEST_F(CompressionWorker, PeriodsThatOpenWhileTheWorkerRunsAreCompressedToo) {
    const std::string text = LogText(2 * 1024 * 1024);
    for (int hour = 0; hour < 6; ++hour) {
        Put("app_202612100" + std::to_string(hour) + ".log", text);  // seconds of work
    }
    CSysLog log;
    log.SetLogMark(SLM_HOUR, 0, dir.Join("app_").c_str());
    log.SetCompression(9);
    log.SetCompressionDelay(0);
    for (int hour = 12; hour < 16; ++hour) {
        clock.Set(2026, 12, 10, hour, 0, 0);
        ASSERT_TRUE(log.Log("hour %d", hour));
    }
    logtrace::WaitForCompressionWorkers();
    EXPECT_EQ(ListFiles(dir.path()),
              "app_2026121000.log.gz app_2026121001.log.gz app_2026121002.log.gz "
              "app_2026121003.log.gz app_2026121004.log.gz app_2026121005.log.gz "
              "app_2026121012.log.gz app_2026121013.log.gz app_2026121014.log "
              "app_2026121015.log");
}

TEST_F(CompressionWorker, ANewLoggerCompressesNothingAndLevelZeroTurnsItOff) {
    PutDays(1, "old");
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
    log.SetCompressionDelay(0);
    EXPECT_EQ(log.CompressOldFiles(), 0);
    ASSERT_TRUE(log.Log("off"));
    logtrace::WaitForCompressionWorkers();
    log.SetCompression(3);
    log.SetCompression(0);
    clock.Set(2026, 12, 10, 13);
    log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());  // a new opening
    ASSERT_TRUE(log.Log("still off"));
    logtrace::WaitForCompressionWorkers();
    EXPECT_EQ(ListFiles(dir.path()).find(".gz"), std::string::npos);
}

TEST_F(CompressionWorker, CompressOldFilesRunsInTheHostsThreadAndSaysWhatItDid) {
    PutDays(1, "old");
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
    log.SetCompression(6);
    EXPECT_EQ(log.CompressOldFiles(), 8);  // 1 to 8 December; the 9th is the one before
    EXPECT_EQ(log.CompressOldFiles(), 0);
    log.SetLogMark(SLM_DAY, 0, dir.Join("gone/app_").c_str());
    EXPECT_EQ(log.CompressOldFiles(), -1);
    log.SetLogMark(SLM_SINGLE, 0, dir.Join("app_20261201.log").c_str());
    EXPECT_EQ(log.CompressOldFiles(), 0);  // a single file has no periods

    CSysLogEx ext;
    ext.SetLogMark(SLX_DAY | SLX_FILE, 0, dir.Join("ext_").c_str());
    Put("ext_20261201.log", "old");
    EXPECT_EQ(ext.CompressOldFiles(), 0);
    ext.SetCompression(1);
    EXPECT_EQ(ext.CompressOldFiles(), 1);
}

// The delay comes after the call: a logger destroyed within it ends its worker at once,
// having compressed nothing, and the next start does the work.
TEST_F(CompressionWorker, TheDelayIsTheWorkersAndTheDestructorEndsIt) {
    PutDays(1, "old");
    {
        CSysLog log;
        log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
        log.SetCompression(6);  // the default bound: up to five minutes
        ASSERT_TRUE(log.Log("opens the period"));
        ASSERT_TRUE(log.Log("and goes on"));
    }
    logtrace::WaitForCompressionWorkers();
    EXPECT_EQ(ListFiles(dir.path()).find(".gz"), std::string::npos);
    CSysLog next;
    Compressing(next, 6);
    ASSERT_TRUE(next.Log("the next start"));
    logtrace::WaitForCompressionWorkers();
    EXPECT_TRUE(Exists("app_20261201.log.gz"));
    EXPECT_TRUE(Exists("app_20261208.log.gz"));
}

TEST_F(CompressionWorker, ALoggerDestroyedWhileItsWorkerCompressesLosesNothing) {
    const std::string text = LogText(8 * 1024 * 1024);
    PutDays(7, text);
    {
        CSysLog log;
        Compressing(log, 9);
        ASSERT_TRUE(log.Log("opens the period"));
    }  // the worker is stopped, at whatever step it was
    for (const char* day : {"07", "08"}) {
        ExpectWhole(std::string("app_202612") + day + ".log", text);
    }
}

TEST_F(CompressionWorker, AThreadThatCannotStartLeavesTheWorkForTheNextPeriod) {
    PutDays(1, "old");
    CSysLog log;
    Compressing(log, 6);
    seam::InjectFault(seam::Call::kThread, 1);
    ASSERT_TRUE(log.Log("the call does not see it"));
    seam::ClearFaults();
    logtrace::WaitForCompressionWorkers();
    EXPECT_EQ(ListFiles(dir.path()).find(".gz"), std::string::npos);
    clock.Set(2026, 12, 11, 0, 0, 1);
    ASSERT_TRUE(log.Log("the next period"));
    logtrace::WaitForCompressionWorkers();
    EXPECT_TRUE(Exists("app_20261201.log.gz"));
}

TEST_F(CompressionWorker, TheCInterfaceAndTheWrapper) {
    PutDays(8, "old");
    Put("ext_20261201.log", "old");
    logtrace_plain* plain = logtrace_plain_new();
    logtrace_plain_set_log_mark(plain, SLM_DAY, 0, dir.Join("app_").c_str());
    EXPECT_EQ(logtrace_plain_compress_old_files(plain), 0);
    logtrace_plain_set_compression(plain, 6);
    logtrace_plain_set_compression_delay(plain, 0);
    logtrace_plain_set_min_free_space(plain, 0);
    EXPECT_EQ(logtrace_plain_compress_old_files(plain), 1);
    logtrace_plain_free(plain);
    EXPECT_EQ(logtrace_plain_compress_old_files(nullptr), -1);
    logtrace_plain_set_compression(nullptr, 6);

    logtrace::ExtLogger ext;
    ext.SetLogMark(SLX_DAY | SLX_FILE, 0, dir.Join("ext_").c_str());
    ext.SetCompression(6);
    ext.SetCompressionDelay(0);
    ext.SetMinFreeSpace(0);
    EXPECT_EQ(ext.CompressOldFiles(), 1);
    EXPECT_EQ(ListFiles(dir.path()), "app_20261208.log.gz app_20261209.log ext_20261201.log.gz");
}

// A year of a daily logger with compression and retention (60 periods), and on some
// days another process of the same prefix killed in the middle of its compression:
// after every day the newest 60 periods are there, all but the current and previous
// one compressed and whole, and nothing else.
TEST_F(CompressionWorker, AYearOfDaysWithRetentionAndKilledCompressions) {
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
    log.SetRetention(60, 0, 0);
    log.SetCompression(6);
    log.SetCompressionDelay(0);
    Put("other_20260101.log", "not the logger's");
    int year = 2026;
    int month = 1;
    int day = 1;
    std::vector<std::string> days;
    for (int n = 0; n < 365; ++n) {
        char digits[40];
        snprintf(digits, sizeof digits, "%04d%02d%02d", year, month, day);
        days.push_back(digits);
        clock.Set(year, month, day, 9, 0, 0);
        for (int line = 0; line < 20; ++line) {
            ASSERT_TRUE(log.Log("day %s line %d", digits, line));
        }
        logtrace::WaitForCompressionWorkers();
#if !defined(_WIN32)
        if (n % 17 == 16) {
            // Another process compresses too (the files this day's pass left: none but a
            // leftover) and is killed at its first write; then a day's file of the past
            // is made plain again, as an older run left it, for it to be killed over.
            const std::string& old = days[days.size() - 5];
            ASSERT_TRUE(fs::remove(dir.path() / ("app_" + old + ".log.gz")));
            std::string text;
            for (int line = 0; line < 20; ++line) {
                text += "12:00:00:000 |  day " + old + " line " + std::to_string(line) + "\r\n";
            }
            Put("app_" + old + ".log", text);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                seam::ObserveCalls(
                    [](seam::Call call, const void*, size_t, void*) {
                        if (call == seam::Call::kSync) {
                            kill(getpid(), SIGKILL);  // the temporary file is whole
                        }
                    },
                    nullptr);
                log.CompressOldFiles();
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status));
            ASSERT_TRUE(Exists("app_" + old + ".log.gz.tmp"));
        }
#endif
        // The newest 60 periods; all but the last two compressed (a period whose
        // compression was killed waits for the next day's pass).
        std::vector<std::string> listed = {"other_20260101.log"};
        const size_t first = days.size() > 60 ? days.size() - 60 : 0;
        for (size_t i = first; i < days.size(); ++i) {
            const bool closed = i + 2 < days.size();
            const std::string name = "app_" + days[i] + ".log";
            if (closed && !Exists(name)) {
                listed.push_back(name + ".gz");
            } else {
                listed.push_back(name);
                if (Exists(name + ".gz.tmp")) {
                    listed.push_back(name + ".gz.tmp");
                }
            }
        }
        std::sort(listed.begin(), listed.end());
        std::string expected;
        for (const std::string& name : listed) {
            expected += (expected.empty() ? "" : " ") + name;
        }
        ASSERT_EQ(ListFiles(dir.path()), expected) << days.back();
        static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (++day > kDays[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0)) {
            day = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    }
    // Every period kept holds its 20 lines, compressed or not.
    for (size_t i = days.size() - 60; i < days.size(); ++i) {
        const std::string name = "app_" + days[i] + ".log";
        const std::string text =
            Exists(name) ? ReadFileBytes(dir.path() / name) : Gunzip(dir.path() / (name + ".gz"));
        size_t lines = 0;
        for (size_t at = text.find("line "); at != std::string::npos;
             at = text.find("line ", at + 1)) {
            ++lines;
        }
        EXPECT_EQ(lines, 20u) << name;
    }
}

#if !defined(_WIN32)
// A host thread cancelled in CompressOldFiles: the cancellation waits for the call's end,
// and nothing is cut half-way.
TEST_F(CompressionWorker, ACancelledHostThreadFinishesItsCall) {
    const std::string text = LogText(4 * 1024 * 1024);
    PutDays(6, text);
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
    log.SetCompression(9);
    struct Call {
        CSysLog* log;
        std::atomic<int> result{-2};
    } call{&log};
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, nullptr,
                  [](void* context) -> void* {
                      Call& self = *static_cast<Call*>(context);
                      self.result = self.log->CompressOldFiles();
                      pthread_testcancel();
                      return nullptr;
                  },
                  &call),
              0);
    pthread_cancel(thread);
    void* end = nullptr;
    ASSERT_EQ(pthread_join(thread, &end), 0);
    for (const char* day : {"06", "07", "08"}) {
        ExpectWhole(std::string("app_202612") + day + ".log", text);
    }
    // Cancelled at its first cancellation point after the call.
    EXPECT_EQ(call.result, 3);
    EXPECT_EQ(end, PTHREAD_CANCELED);
}

// A fork while the worker waits out its delay: the child has no worker, ends its logger
// without waiting for one, and starts its own at its next period.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// Until a thread of the process other than the caller sleeps (Linux's task states): the
// worker that a call just started has left its start-up and waits in its delay. A fork
// while a thread starts can leave the sanitizers' allocator locked in the child.
void WaitForAnotherThreadAsleep() {
    const std::string self = std::to_string(gettid());
    for (;;) {
        for (const auto& task : fs::directory_iterator("/proc/self/task")) {
            if (task.path().filename() == self) {
                continue;
            }
            std::ifstream stat(task.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const size_t end = line.rfind(')');  // the state follows the command's name
            if (end != std::string::npos && line.size() > end + 2 && line[end + 2] == 'S') {
                return;
            }
        }
        std::this_thread::yield();
    }
}
#endif

TEST_F(CompressionWorker, AForkLeavesTheChildNoHalfWorker) {
    PutDays(1, "old");
    CSysLog log;
    Compressing(log, 6, 3600);
    ASSERT_TRUE(log.Log("the parent's worker waits"));
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    WaitForAnotherThreadAsleep();
#endif
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        clock.Set(2026, 12, 11, 0, 0, 1);
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
        // The sanitizers' runtimes start no thread safely in the child of a process with
        // threads (ThreadSanitizer refuses, AddressSanitizer's allocator may stay locked):
        // the child's work is its own call's.
        log.SetCompression(0);
        const bool logged = log.Log("the child's period");
        log.SetCompression(6);
        log.CompressOldFiles();
#else
        log.SetCompressionDelay(0);
        const bool logged = log.Log("the child's period");
        logtrace::WaitForCompressionWorkers();
#endif
        const bool compressed = fs::exists(dir.path() / "app_20261201.log.gz");
        log.~CSysLog();  // the child's logger ends at once: no worker of the parent's to join
        _exit(logged && compressed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A fork while the worker holds a source and its temporary file open: the child closes
// its copies (they would hold the parent's files, and their locks, for as long as the
// child lives), and the parent's worker finishes.
TEST_F(CompressionWorker, AChildForkedMidCompressionKeepsNoneOfTheWorkersFiles) {
    const std::string text = LogText(1024 * 1024);
    Put("app_20261201.log", text);
    static std::atomic<int> s_Holding;
    static std::atomic<int> s_Release;
    static std::thread::id s_Test;
    s_Holding = 0;
    s_Release = 0;
    s_Test = std::this_thread::get_id();
    seam::ObserveCalls(
        [](seam::Call call, const void*, size_t, void*) {
            // The worker's first write of compressed data waits (the test's own writes,
            // the logger's lines, do not).
            if (call == seam::Call::kWrite && std::this_thread::get_id() != s_Test &&
                s_Holding.exchange(1) == 0) {
                while (s_Release.load() == 0) {
                    std::this_thread::yield();
                }
            }
        },
        nullptr);
    CSysLog log;
    Compressing(log, 6);
    ASSERT_TRUE(log.Log("starts the worker"));
    while (s_Holding.load() == 0) {
        std::this_thread::yield();
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int held = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            const fs::path target = fs::read_symlink(entry.path(), error);
            // The source and its temporary file; the logger's own file is the child's too.
            held += !error && target.parent_path() == dir.path() &&
                            target.filename().string().rfind("app_20261201.log", 0) == 0
                        ? 1
                        : 0;
        }
        _exit(held);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    s_Release = 1;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    logtrace::WaitForCompressionWorkers();
    seam::ClearFaults();
    EXPECT_EQ(ListFiles(dir.path()), "app_20261201.log.gz app_20261210.log");
    EXPECT_TRUE(Gunzip(dir.path() / "app_20261201.log.gz") == text);
}
#endif

}  // namespace
}  // namespace logtrace_test
