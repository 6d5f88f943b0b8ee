// CSysLog and other writers: one writer per file, readers welcome, and threads on one
// logger.
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plain_fixture.h"

namespace {

using logtrace_test::PlainLoggerTest;

// The second logger's banner would come before its line, so the unchanged bytes show that neither
// was written. It is refused on both calls, and the first logger then goes on without a new
// banner.
TEST_F(PlainLoggerTest, ASecondLoggerOnAHeldFileFailsAndLeavesItIntact) {
    const std::string name = dir.Join("shared.log");
    CSysLog first;
    first.SetLogMark(SLM_SINGLE, 5, name.c_str());
    ASSERT_TRUE(first.Log("first"));
    const std::string before = File("shared.log");
    {
        CSysLog second;
        second.SetLogMark(SLM_SINGLE, 5, name.c_str());
        EXPECT_FALSE(second.Log("second"));
        EXPECT_FALSE(second.Log("second"));
        EXPECT_FALSE(logtrace_test::CanOpenForWriting(name));
    }
    EXPECT_EQ(File("shared.log"), before);  // and a reader sees it while it is open
    EXPECT_TRUE(first.Log("again"));
    EXPECT_EQ(File("shared.log"), before + "14:05:09:007 |  again\r\n");
}

// A file is released in two ways, by a reset and by the destructor. Each later opening appends, so
// all three lines remain, and a daily file puts no banners between them.
TEST_F(PlainLoggerTest, TheFileIsFreeOnceTheLoggerIsGone) {
    const std::string name = dir.Join("shared.log");
    {
        CSysLog first;
        first.SetLogMark(SLM_DAY, 5, prefix.c_str());
        ASSERT_TRUE(first.Log("first"));
        first.SetLogMark(SLM_DAY, 5, prefix.c_str());  // a reset closes the file
        EXPECT_TRUE(logtrace_test::CanOpenForWriting(dir.Join("20080612.log")));
        ASSERT_TRUE(first.Log("again"));
    }
    CSysLog second;
    second.SetLogMark(SLM_DAY, 5, prefix.c_str());
    EXPECT_TRUE(second.Log("second"));
    EXPECT_EQ(File("20080612.log"),
              "14:05:09:007 |  first\r\n14:05:09:007 |  again\r\n14:05:09:007 |  second\r\n");
}

TEST_F(PlainLoggerTest, ThreadsOnOneLoggerWriteEveryLineWhole) {
    CSysLog log;
    log.SetLogMark(SLM_SINGLE | SLM_ENCODE, 5, dir.Join("threads.log").c_str());
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run. Messages carry
        // from 0 to 350 fill bytes, so lines of different lengths compete.
        threads.emplace_back([&log, &failures, t] {
            for (int i = 0; i < kLines; ++i) {
                if (!log.Log("thread %d line %d %s", t, i,
                             std::string(static_cast<size_t>(t) * 50, 'p').c_str())) {
                    ++failures;
                }
            }
        });
    }
    // Changes the size settings while the lines are written; no Log call may fail because of it.
    std::thread setter([&log] {
        for (int i = 0; i < 100; ++i) {
            log.SetLogMaxSize(1 << 20);
            log.SetMaxLogSizeInMB(i % 2 == 0 ? 0 : 64);
        }
    });
    for (auto& thread : threads) {
        thread.join();
    }
    setter.join();
    EXPECT_EQ(failures.load(), 0);

    std::istringstream lines(File("threads.log"));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        if (line.size() > 16 && line[12] == ' ' && line[13] == '\xA9') {
            ASSERT_EQ(line.back(), '\r');
            ++count;
        }
    }
    EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
