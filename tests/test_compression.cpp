// Compression of closed periods: which files a pass compresses and which it leaves, the
// leftovers of a compression cut short, every failure of its OS calls, a kill at each of
// its steps and two processes compressing one prefix at once.
#include <gtest/gtest.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "common/compression.h"
#include "gzip_util.h"
#include "logtrace.h"
#include "platform/os.h"
#include "platform/os_testing.h"
#include "test_util.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace logtrace_test {
namespace {

namespace os = logtrace::os;
namespace seam = logtrace::os::testing;

SYSTEMTIME At(int year, int month, int day, int hour) {
    ManualClock clock(year, month, day, hour);
    SYSTEMTIME now;
    os::ReadLocalTime(&now);
    return now;
}

class Compression : public ::testing::Test {
  protected:
    ~Compression() override { seam::ClearFaults(); }

    void Put(const std::string& name, const std::string& bytes) {
        WriteFileBytes(dir.path() / name, bytes);
    }
    // A daily job of the prefix app_ at level 6, run on 10 December 2026.
    int Run(const std::atomic<uint32_t>* stop = nullptr) {
        logtrace::CompressionJob job;
        EXPECT_TRUE(
            logtrace::MakeCompressionJob(dir.Join("app_").c_str(), SLM_DAY, ".log", 6, &job));
        return logtrace::CompressOldPeriods(job, At(2026, 12, 10, 12), stop);
    }
    bool Exists(const std::string& name) const { return fs::exists(dir.path() / name); }
    void EachCallFailingInTurn(const std::vector<std::string>& days, const std::string& text,
                               const std::function<void()>& setUp);

    TempDir dir;
};

TEST_F(Compression, OnlyClosedPeriodsOfTheLoggersOwnNamesAreCompressed) {
    const std::string text = LogText(200 * 1024);
    for (const char* name :
         {"app_20261210.log", "app_20261209.log", "app_20261220.log", "app_20261201.log",
          "app_20261130.log", "other_20261201.log", "app_20261201.log.1", "app_2026120112.log",
          "app_20261201.xml", "app_20261205.log", "app_20261206.log", "app_20261207.log",
          "app_20261208.log"}) {
        Put(name, text);
    }
    Put("app_20261203.log.gz", Gzip("only the archive"));
    Put("app_20261206.log.gz", Gzip(text));                     // a whole copy: the name goes
    Put("app_20261207.log.gz", Gzip(text).substr(0, 100));      // cut short: made again
    Put("app_20261208.log.gz", Gzip("another day's records"));  // other bytes: both stay
    // Another logger holds 5 December's file.
    CSysLog holder;
    holder.SetLogMark(SLM_SINGLE, 0, dir.Join("app_20261205.log").c_str());
    ASSERT_TRUE(holder.Log("held"));
    const std::string held = ReadFileBytes(dir.path() / "app_20261205.log");

    EXPECT_EQ(Run(), 4);  // 30 November, 1, 6 and 7 December
    EXPECT_EQ(ListFiles(dir.path()),
              "app_20261130.log.gz app_20261201.log.1 app_20261201.log.gz app_20261201.xml "
              "app_2026120112.log app_20261203.log.gz app_20261205.log app_20261206.log.gz "
              "app_20261207.log.gz app_20261208.log app_20261208.log.gz app_20261209.log "
              "app_20261210.log app_20261220.log other_20261201.log");
    for (const char* name : {"app_20261130.log.gz", "app_20261201.log.gz", "app_20261206.log.gz",
                             "app_20261207.log.gz"}) {
        EXPECT_TRUE(Gunzip(dir.path() / name) == text) << name;
    }
    EXPECT_EQ(Gunzip(dir.path() / "app_20261203.log.gz"), "only the archive");
    EXPECT_EQ(Gunzip(dir.path() / "app_20261208.log.gz"), "another day's records");
    for (const char* name : {"app_20261208.log", "app_20261209.log", "app_20261220.log",
                             "app_20261201.log.1", "app_2026120112.log", "other_20261201.log"}) {
        EXPECT_TRUE(ReadFileBytes(dir.path() / name) == text) << name;
    }
    // Once the holder lets go, the next pass takes the held file.
    holder.SetLogMark(SLM_SINGLE, 0, dir.Join("elsewhere.log").c_str());
    EXPECT_EQ(Run(), 1);
    EXPECT_FALSE(Exists("app_20261205.log"));
    EXPECT_TRUE(Gunzip(dir.path() / "app_20261205.log.gz") == held);
    EXPECT_EQ(Run(), 0);
}

TEST_F(Compression, WeeksHoursAndMonthsAndTheExtendedForms) {
    // 10 December is in week 50 (day of the year / 7 + 1); week 48 began in November.
    Put("w_20261248.log", "week 48");
    Put("w_20261249.log", "week 49, the one before");
    Put("h_2026121010.xml", "hour 10");
    Put("h_2026121011.xml", "hour 11, the one before");
    Put("m_202610.log", "October");
    Put("m_202611.log", "November, the one before");
    const SYSTEMTIME now = At(2026, 12, 10, 12);
    logtrace::CompressionJob job;
    ASSERT_TRUE(logtrace::MakeCompressionJob(dir.Join("w_").c_str(), SLM_WEEK, ".log", 1, &job));
    EXPECT_EQ(logtrace::CompressOldPeriods(job, now, nullptr), 1);
    ASSERT_TRUE(logtrace::MakeCompressionJob(dir.Join("h_").c_str(), SLX_HOUR, ".xml", 9, &job));
    EXPECT_EQ(logtrace::CompressOldPeriods(job, now, nullptr), 1);
    ASSERT_TRUE(logtrace::MakeCompressionJob(dir.Join("m_").c_str(), SLM_MONTH, ".log", 6, &job));
    EXPECT_EQ(logtrace::CompressOldPeriods(job, now, nullptr), 1);
    EXPECT_EQ(ListFiles(dir.path()),
              "h_2026121010.xml.gz h_2026121011.xml m_202610.log.gz m_202611.log "
              "w_20261248.log.gz w_20261249.log");
    EXPECT_EQ(Gunzip(dir.path() / "h_2026121010.xml.gz"), "hour 10");

    EXPECT_FALSE(logtrace::MakeCompressionJob("x_", SLM_SINGLE, ".log", 6, &job));
    EXPECT_FALSE(logtrace::MakeCompressionJob("x_", SLM_DAY, ".log", 0, &job));
    EXPECT_FALSE(logtrace::MakeCompressionJob("x_", SLM_DAY, ".log", 10, &job));
    ASSERT_TRUE(
        logtrace::MakeCompressionJob(dir.Join("gone/app_").c_str(), SLM_DAY, ".log", 6, &job));
    EXPECT_EQ(logtrace::CompressOldPeriods(job, now, nullptr), -1);
}

TEST_F(Compression, LeftoversOfACompressionCutShortAreFinished) {
    const std::string text = LogText(100 * 1024);
    Put("app_20261201.log", text);
    Put("app_20261201.log.gz.tmp", Gzip(text).substr(0, 500));  // cut short before its rename
    Put("app_20261202.log.gz.tmp", "a source that retention took since");
    // Another compression holds its source and its temporary file.
    Put("app_20261203.log", text);
    Put("app_20261203.log.gz.tmp", "another compression is writing this");
    os::FileHandle source = nullptr;
    os::FileHandle writer = nullptr;
    ASSERT_TRUE(os::FileOpenExisting(dir.Join("app_20261203.log").c_str(), &source));
    ASSERT_TRUE(os::FileOpenExisting(dir.Join("app_20261203.log.gz.tmp").c_str(), &writer));
    // One whose source was removed while it is being written.
    Put("app_20261204.log.gz.tmp", "its source went while it is written");
    os::FileHandle orphan = nullptr;
    ASSERT_TRUE(os::FileOpenExisting(dir.Join("app_20261204.log.gz.tmp").c_str(), &orphan));
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(ListFiles(dir.path()),
              "app_20261201.log.gz app_20261203.log app_20261203.log.gz.tmp "
              "app_20261204.log.gz.tmp");
    EXPECT_TRUE(Gunzip(dir.path() / "app_20261201.log.gz") == text);
    // Both are cut short: their files go free.
    os::FileClose(source);
    os::FileClose(writer);
    os::FileClose(orphan);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(ListFiles(dir.path()), "app_20261201.log.gz app_20261203.log.gz");
}

TEST_F(Compression, AStopRequestEndsThePassAndLosesNothing) {
    const std::string text = LogText(1024 * 1024);
    Put("app_20261201.log", text);
    Put("app_20261202.log", text);
    std::atomic<uint32_t> stop{1};
    EXPECT_EQ(Run(&stop), 0);
    EXPECT_EQ(ListFiles(dir.path()), "app_20261201.log app_20261202.log");
    // Between pieces: a stop requested at the first write of the compressed data.
    static std::atomic<uint32_t>* s_Stop;
    s_Stop = &stop;
    stop = 0;
    seam::ObserveCalls(
        [](seam::Call call, const void*, size_t, void*) {
            if (call == seam::Call::kWrite) {
                s_Stop->store(1);
            }
        },
        nullptr);
    EXPECT_EQ(Run(&stop), 0);
    seam::ClearFaults();
    EXPECT_EQ(ListFiles(dir.path()), "app_20261201.log app_20261202.log");
    EXPECT_TRUE(ReadFileBytes(dir.path() / "app_20261201.log") == text);
}

#if !defined(_WIN32)
TEST_F(Compression, ThePermissionsOfTheSourceGoToItsArchive) {
    Put("app_20261201.log", "private");
    fs::permissions(dir.path() / "app_20261201.log",
                    fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(fs::status(dir.path() / "app_20261201.log.gz").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}
#endif

// Every call of a compression fails in turn, each from its first to its last, over the
// files `setUp` puts (`days`' periods, each of `text`): each period stays whole in one of
// its names, no temporary file stays, and the next pass finishes.
void Compression::EachCallFailingInTurn(const std::vector<std::string>& days,
                                        const std::string& text,
                                        const std::function<void()>& setUp) {
    std::vector<seam::Call> calls = {seam::Call::kOpen,  seam::Call::kCreate, seam::Call::kRead,
                                     seam::Call::kWrite, seam::Call::kSync,   seam::Call::kRename,
                                     seam::Call::kRemove};
#if !defined(_WIN32)
    // A handle whose close failed stays open, and Windows removes no file held open.
    calls.push_back(seam::Call::kClose);
#endif
    std::string archives;
    for (const std::string& day : days) {
        archives += (archives.empty() ? "app_" : " app_") + day + ".log.gz";
    }
    const int periods = static_cast<int>(days.size());
    for (const seam::Call call : calls) {
        for (unsigned nth = 1;; ++nth) {
            SCOPED_TRACE(testing::Message() << "call " << static_cast<int>(call) << " #" << nth);
            fs::remove_all(dir.path());
            fs::create_directories(dir.path());
            setUp();
            seam::InjectFault(call, nth);
            const int first = Run();
            const bool hit = seam::CallCount(call) >= nth;
            seam::ClearFaults();
            EXPECT_LE(first, periods);
            for (const std::string& day : days) {
                const std::string name = "app_" + day + ".log";
                EXPECT_FALSE(Exists(name + ".gz.tmp"));
                const bool source = Exists(name) && ReadFileBytes(dir.path() / name) == text;
                const bool archive =
                    Exists(name + ".gz") && Gunzip(dir.path() / (name + ".gz")) == text;
                EXPECT_TRUE(source || archive) << day;
            }
            EXPECT_EQ(Run() + first, periods);
            EXPECT_EQ(ListFiles(dir.path()), archives);
            for (const std::string& day : days) {
                EXPECT_TRUE(Gunzip(dir.path() / ("app_" + day + ".log.gz")) == text) << day;
            }
            if (!hit) {
                break;  // the pass made fewer calls of this kind: every one has failed
            }
        }
    }
}

TEST_F(Compression, EachFailingCallKeepsThePeriodWhole) {
    const std::string text = LogText(300 * 1024);
    EachCallFailingInTurn({"20261201", "20261202"}, text, [&] {
        Put("app_20261201.log", text);
        Put("app_20261202.log", text);
        Put("app_20261202.log.gz", Gzip(text).substr(0, 99));
    });
}

// The leftovers of compressions cut short after their renames: a whole archive beside its
// source (its name to be removed) and a temporary file whose source went.
TEST_F(Compression, EachFailingCallOfFinishingLeftoversKeepsThePeriodWhole) {
    const std::string text = LogText(300 * 1024);
    EachCallFailingInTurn({"20261203"}, text, [&] {
        Put("app_20261203.log", text);
        Put("app_20261203.log.gz", Gzip(text));
        Put("app_20261204.log.gz.tmp", "its source went");
    });
}

// A directory that cannot be opened or read: the pass says so (and so does a host's
// CompressOldFiles) and touches nothing; the next one compresses.
TEST_F(Compression, ADirectoryThatCannotBeReadIsReportedAndNothingChanges) {
    for (const seam::Call call : {seam::Call::kOpenDirectory, seam::Call::kListDirectory}) {
        SCOPED_TRACE(testing::Message() << "call " << static_cast<int>(call));
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        Put("app_20261201.log", "old");
        Put("app_20261202.log.gz.tmp", "a leftover");
        seam::InjectFault(call, 1);
        EXPECT_EQ(Run(), -1);
        seam::ClearFaults();
        EXPECT_EQ(ListFiles(dir.path()), "app_20261201.log app_20261202.log.gz.tmp");
        CSysLog log;
        log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
        log.SetCompression(6);
        ManualClock clock(2026, 12, 10, 12);
        seam::InjectFault(call, 1);
        EXPECT_EQ(log.CompressOldFiles(), -1);
        seam::ClearFaults();
        EXPECT_EQ(ListFiles(dir.path()), "app_20261201.log app_20261202.log.gz.tmp");
        EXPECT_EQ(Run(), 1);
        EXPECT_EQ(ListFiles(dir.path()), "app_20261201.log.gz");
    }
}

#if !defined(_WIN32)
// The step of a compression at which a child is killed.
struct KillStep {
    const char* name;
    seam::Call call;
    unsigned nth;          // of the calls of that kind; 0: the child is not killed
    bool compressedAfter;  // whether a whole archive is there after the kill
};

class KilledCompression : public Compression, public ::testing::WithParamInterface<KillStep> {};

TEST_P(KilledCompression, TheNextPassFinishesIt) {
    const KillStep& step = GetParam();
    const std::string text = LogText(1024 * 1024);
    Put("app_20261201.log", text);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        static KillStep s_Step;
        static unsigned s_Seen;
        s_Step = step;
        s_Seen = 0;
        seam::ObserveCalls(
            [](seam::Call call, const void*, size_t, void*) {
                if (call == s_Step.call && ++s_Seen == s_Step.nth) {
                    kill(getpid(), SIGKILL);
                }
            },
            nullptr);
        Run();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(step.nth == 0 ? WIFEXITED(status) : WIFSIGNALED(status));
    EXPECT_EQ(Exists("app_20261201.log.gz") && Gunzip(dir.path() / "app_20261201.log.gz") == text,
              step.compressedAfter);
    if (Exists("app_20261201.log")) {
        EXPECT_TRUE(ReadFileBytes(dir.path() / "app_20261201.log") == text);
    }
    // The next start (what it finds is looked at before it runs).
    const int due = Exists("app_20261201.log") ? 1 : 0;
    EXPECT_EQ(Run(), due);
    EXPECT_EQ(ListFiles(dir.path()), "app_20261201.log.gz");
    EXPECT_TRUE(Gunzip(dir.path() / "app_20261201.log.gz") == text);
}

INSTANTIATE_TEST_SUITE_P(
    AtEveryStep, KilledCompression,
    ::testing::Values(
        // The second write of compressed data: the temporary file holds a part.
        KillStep{"BeforeTheTemporaryFileIsWhole", seam::Call::kWrite, 2, false},
        // Its sync: all of it is written.
        KillStep{"OnceTheTemporaryFileIsWhole", seam::Call::kSync, 1, false},
        // The directory's sync after the rename.
        KillStep{"AfterTheRename", seam::Call::kSync, 2, true},
        // The source's removal, once the archive and its name are on disk.
        KillStep{"BeforeTheSourceIsRemoved", seam::Call::kRemove, 1, true},
        // The child ends once the source is gone.
        KillStep{"AfterTheRemoval", seam::Call::kRemove, 0, true}),
    [](const ::testing::TestParamInfo<KillStep>& param) { return std::string(param.param.name); });

TEST_F(Compression, TwoProcessesCompressingOnePrefixShareTheWork) {
    std::vector<std::string> texts;
    for (int day = 1; day <= 24; ++day) {
        texts.push_back(
            LogText(64 * 1024 * static_cast<size_t>(day % 5 + 1), static_cast<unsigned>(day)));
        char name[40];
        snprintf(name, sizeof name, "app_202611%02d.log", day);
        Put(name, texts.back());
    }
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t children[2];
    for (pid_t& child : children) {
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(go[1]);
            char byte;
            const bool started = read(go[0], &byte, 1) == 0;  // both start when the pipe closes
            _exit(started ? Run() : 255);
        }
    }
    close(go[0]);
    close(go[1]);
    int total = 0;
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        total += WEXITSTATUS(status);
    }
    EXPECT_EQ(total, 24);  // each period once, by one of them
    std::string expected;
    for (int day = 1; day <= 24; ++day) {
        char name[40];
        snprintf(name, sizeof name, "app_202611%02d.log.gz", day);
        expected += (expected.empty() ? "" : " ") + std::string(name);
        EXPECT_TRUE(Gunzip(dir.path() / name) == texts[static_cast<size_t>(day - 1)]) << name;
    }
    EXPECT_EQ(ListFiles(dir.path()), expected);
}
#endif

}  // namespace
}  // namespace logtrace_test
