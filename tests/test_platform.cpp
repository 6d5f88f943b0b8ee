// The OS layer: share semantics, positioned and appending writes, the multibyte helpers and the
// console.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "logtrace.h"
#include "platform/os.h"
#include "platform/os_testing.h"
#include "test_util.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
namespace os = logtrace::os;
using logtrace_test::ReadFileBytes;
using logtrace_test::TempDir;
using logtrace_test::WriteFileBytes;

TEST(PlatformFile, OpenExistingFailsForAMissingFileAndLeavesTheHandleNull) {
    TempDir dir;
    os::FileHandle file = reinterpret_cast<os::FileHandle>(&dir);
    EXPECT_FALSE(os::FileOpenExisting(dir.Join("missing.log").c_str(), &file));
    EXPECT_EQ(file, nullptr);
}

TEST(PlatformFile, AHeldFileCannotBeOpenedOrCreatedByAnotherWriter) {
    TempDir dir;
    const std::string name = dir.Join("held.log");
    os::FileHandle first = nullptr;
    ASSERT_TRUE(os::FileCreateAlways(name.c_str(), &first));
    size_t stored = 0;
    ASSERT_TRUE(os::FileAppend(first, "kept", 4, &stored));

    os::FileHandle second = nullptr;
    EXPECT_FALSE(os::FileOpenExisting(name.c_str(), &second));
    EXPECT_FALSE(os::FileCreateAlways(name.c_str(), &second));
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(ReadFileBytes(name), "kept");  // readers still can, and nothing was truncated

    ASSERT_TRUE(os::FileClose(first));
    ASSERT_TRUE(os::FileOpenExisting(name.c_str(), &second));
    EXPECT_TRUE(os::FileClose(second));
}

TEST(PlatformFile, CreateAlwaysEmptiesAFileNobodyHolds) {
    TempDir dir;
    const std::string name = dir.Join("old.log");
    WriteFileBytes(name, "old content");
    os::FileHandle file = nullptr;
    ASSERT_TRUE(os::FileCreateAlways(name.c_str(), &file));
    long long size = -1;
    EXPECT_TRUE(os::FileSize(file, &size));
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(os::FileClose(file));
}

TEST(PlatformFile, AppendsAtTheEndAfterReadsAndCuts) {
    TempDir dir;
    const std::string name = dir.Join("end.log");
    WriteFileBytes(name, "old|");
    os::FileHandle file = nullptr;
    ASSERT_TRUE(os::FileOpenExisting(name.c_str(), &file));
    EXPECT_TRUE(os::FileIsRegular(file));
    size_t stored = 0;
    ASSERT_TRUE(os::FileAppend(file, "0123456789", 10, &stored));
    EXPECT_EQ(stored, 10u);
    char buffer[8] = {};
    size_t done = 0;
    ASSERT_TRUE(os::FileReadAt(file, buffer, 3, 1, &done));
    EXPECT_EQ(std::string(buffer, done), "ld|");
    ASSERT_TRUE(os::FileReadAt(file, buffer, sizeof buffer, 20, &done));  // past the end
    EXPECT_EQ(done, 0u);
    ASSERT_TRUE(os::FileAppend(file, "!", 1, &stored));  // at the end, not behind the read
    ASSERT_TRUE(os::FileTruncate(file, 8));
    ASSERT_TRUE(os::FileAppend(file, "+", 1, &stored));  // at the new end: no hole
    long long size = 0;
    EXPECT_TRUE(os::FileSize(file, &size));
    EXPECT_EQ(size, 9);
    EXPECT_TRUE(os::FileClose(file));
    EXPECT_EQ(ReadFileBytes(name), "old|0123+");
}

TEST(PlatformFile, WritesAtOffsets) {
    TempDir dir;
    const std::string name = dir.Join("at.log");
    os::FileHandle file = nullptr;
    ASSERT_TRUE(os::FileCreateAlways(name.c_str(), &file));
    ASSERT_TRUE(os::FileWriteAt(file, "0123456789", 10, 0));
    ASSERT_TRUE(os::FileWriteAt(file, "ab", 2, 6));
    ASSERT_TRUE(os::FileWriteAt(file, "xy", 2, 9));  // over the end
    EXPECT_TRUE(os::FileClose(file));
    EXPECT_EQ(ReadFileBytes(name), "012345ab8xy");
}

#if !defined(_WIN32)
// Others can change a file that a logger holds on POSIX; the layer notices.
TEST(PlatformFile, NoticesAFileCutRenamedOrRemovedByAnotherProgram) {
    TempDir dir;
    const std::string name = dir.Join("held.log");
    os::FileHandle file = nullptr;
    ASSERT_TRUE(os::FileCreateAlways(name.c_str(), &file));
    size_t stored = 0;
    ASSERT_TRUE(os::FileAppend(file, "0123456789", 10, &stored));
    EXPECT_FALSE(os::FileShrunkBelow(file, 10));
    EXPECT_TRUE(os::FileIsAtPath(file, name.c_str()));
    fs::resize_file(name, 3);
    EXPECT_TRUE(os::FileShrunkBelow(file, 10));
    ASSERT_TRUE(os::FileAppend(file, "+", 1, &stored));  // at the new end: no hole
    EXPECT_EQ(ReadFileBytes(name), "012+");
    fs::rename(name, name + ".1");
    EXPECT_FALSE(os::FileIsAtPath(file, name.c_str()));
    WriteFileBytes(name, "");
    EXPECT_FALSE(os::FileIsAtPath(file, name.c_str()));  // another file at the name
    fs::remove(name + ".1");
    EXPECT_TRUE(os::FileClose(file));
}

TEST(PlatformFile, APipeWithoutAReaderIsNeverWaitedOn) {
    TempDir dir;
    const std::string name = dir.Join("pipe");
    ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
    os::FileHandle file = nullptr;
    EXPECT_FALSE(os::FileOpenExisting(name.c_str(), &file));  // nobody reads it
    const int reader = open(name.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(os::FileOpenExisting(name.c_str(), &file));
    EXPECT_FALSE(os::FileIsRegular(file));
    size_t stored = 0;
    EXPECT_TRUE(os::FileAppend(file, "line\n", 5, &stored));
    char buffer[8] = {};
    EXPECT_EQ(read(reader, buffer, sizeof buffer), 5);
    // A full pipe fails the write instead of blocking it.
    const std::string block(64 * 1024, 'x');
    bool failed = false;
    for (int i = 0; i < 64 && !failed; ++i) {
        failed = !os::FileAppend(file, block.data(), block.size(), &stored);
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(os::FileClose(file));
    close(reader);
}

TEST(PlatformFile, DevicesNeedNoWriterLock) {
    os::FileHandle first = nullptr;
    os::FileHandle second = nullptr;
    ASSERT_TRUE(os::FileOpenExisting("/dev/null", &first));
    ASSERT_TRUE(os::FileOpenExisting("/dev/null", &second));
    size_t stored = 0;
    EXPECT_TRUE(os::FileAppend(second, "x", 1, &stored));
    EXPECT_TRUE(os::FileClose(first));
    EXPECT_TRUE(os::FileClose(second));
}
#endif

TEST(PlatformDirectory, CreatesOneLevelOnly) {
    TempDir dir;
    EXPECT_TRUE(os::PathExists(dir.Join("").c_str()));
    EXPECT_FALSE(os::PathExists(dir.Join("a").c_str()));
    EXPECT_FALSE(os::MakeDirectory(dir.Join("a/b").c_str()));
    EXPECT_TRUE(os::MakeDirectory(dir.Join("a").c_str()));
    EXPECT_TRUE(os::PathExists(dir.Join("a").c_str()));
}

#if !defined(_WIN32)
// The descriptors a logger holds (its file and the file's directory) are closed when the
// host execs another program: a child program never keeps the logger's directory.
TEST(PlatformDirectory, TheHeldDescriptorsAreClosedOnExec) {
    TempDir dir;
    CSysLog log;
    log.SetLogMark(SLM_SINGLE, 0, dir.Join("logs/app.log").c_str());
    ASSERT_TRUE(log.Log("x"));
    const fs::path logs = fs::canonical(dir.path() / "logs");
    int held = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        const fs::path target = fs::read_symlink(entry.path(), ignored);
        if (target == logs || target == logs / "app.log") {
            ++held;
            const int fd = std::stoi(entry.path().filename().string());
            EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << target;
        }
    }
    EXPECT_EQ(held, 2);
}
#endif

// The multibyte helpers in a double-byte code page: "表" is B1 ED and "予" is D3 E8,
// "\x81\x5C" a character whose trail byte is a backslash.
class DoubleBytePage : public ::testing::Test {
  protected:
    void SetUp() override { os::testing::SetCodePage(936); }
    void TearDown() override { os::testing::SetCodePage(0); }
};

TEST_F(DoubleBytePage, ATrailByteIsNeverFound) {
    const char text[] = "a\x81\\b\\c\x81\\";
    EXPECT_EQ(os::MbsFindLast(text, '\\'), text + 4);
    EXPECT_EQ(os::MbsFindLast("\x81\\", '\\'), nullptr);
    const char haystack[] = "\x81\\ln\\ln";
    EXPECT_EQ(os::MbsFind(haystack, "\\ln"), haystack + 4);
    EXPECT_EQ(os::MbsFind("\x81\\ln", "\\ln"), nullptr);
}

TEST_F(DoubleBytePage, CopyKeepsWholeCharacters) {
    char dest[8] = {};
    os::MbsCopy(dest, "ab\xB1\xED", 3);
    EXPECT_STREQ(dest, "ab");
    memset(dest, 0, sizeof dest);
    os::MbsCopy(dest, "ab\xB1\xED", 4);
    EXPECT_STREQ(dest, "ab\xB1\xED");
}

TEST(SingleBytePage, EveryByteIsACharacter) {
    os::testing::SetCodePage(1252);
    const char text[] = "a\x81\\b";
    EXPECT_EQ(os::MbsFindLast(text, '\\'), text + 2);
    char dest[8] = {};
    os::MbsCopy(dest, "ab\xB1\xED", 3);
    EXPECT_STREQ(dest, "ab\xB1");
    os::testing::SetCodePage(0);
}

#if !defined(_WIN32)
TEST(Utf8Page, SequencesStayWhole) {
    os::testing::SetCodePage(65001);
    char dest[8] = {};
    os::MbsCopy(dest, "a\xE2\x94\x82", 3);  // "a│" cut inside the character
    EXPECT_STREQ(dest, "a");
    os::testing::SetCodePage(0);
}
#endif

TEST(PlatformSeparator, FindsTheLastSeparatorOfThePlatform) {
    EXPECT_EQ(os::FindLastPathSeparator("app.log"), nullptr);
    const char path[] = "logs/app/x.log";
    EXPECT_EQ(os::FindLastPathSeparator(path), path + 8);
#if defined(_WIN32)
    const char mixed[] = "C:\\logs/app\\x.log";
    EXPECT_EQ(os::FindLastPathSeparator(mixed), mixed + 11);
#else
    EXPECT_EQ(os::FindLastPathSeparator("logs\\x.log"), nullptr);
#endif
}

// How each platform splits a logger's path into the directory that is created, listed and
// synced, and the part that prefixes the names.
struct PathShape {
    const char* path;
    size_t part;            // bytes before the names' prefix
    const char* directory;  // as the system names it
    bool makeable;
};

TEST(PlatformPaths, SplitAsTheSystemDoes) {
    const PathShape shapes[] = {
        {"app_", 0, ".", false},
        {"logs/app_", 5, "logs", true},
        {"/app_", 1, "/", false},
        {"/var/log/app_", 9, "/var/log", true},
        {"logs//app_", 6, "logs/", true},
#if defined(_WIN32)
        {"\\app_", 1, "\\", false},      // the current drive's root
        {"C:app_", 2, "C:", false},      // the drive's current directory
        {"C:\\app_", 3, "C:\\", false},  // the drive's root
        {"c:/app_", 3, "c:/", false},
        {"C:logs\\app_", 7, "C:logs", true},  // relative to the drive's directory
        {"C:\\logs/app_", 8, "C:\\logs", true},
        {"\\\\server\\share\\app_", 15, "\\\\server\\share\\", false},  // a share
        {"//server/share/app_", 15, "//server/share/", false},
        {"\\\\server\\share\\logs\\app_", 20, "\\\\server\\share\\logs", true},
        {"logs\\app_", 5, "logs", true},
#else
        {"logs\\app_", 0, ".", false},  // a backslash is a byte of the name
        {"C:app_", 0, ".", false},
#endif
    };
    for (const PathShape& shape : shapes) {
        SCOPED_TRACE(shape.path);
        const size_t part = os::DirectoryPartLength(shape.path);
        EXPECT_EQ(part, shape.part);
        char directory[256] = {};
        bool makeable = !shape.makeable;
        ASSERT_TRUE(os::DirectoryOfPart(shape.path, part, directory, sizeof directory, &makeable));
        EXPECT_STREQ(directory, shape.directory);
        EXPECT_EQ(makeable, shape.makeable);
    }
    char small[4];
    bool makeable = false;
    EXPECT_FALSE(os::DirectoryOfPart("logs/app_", 5, small, sizeof small, &makeable));
}

// A system's error text in a buffer of any size: whole where it fits, else cut, always
// terminated; an empty buffer is left alone.
TEST(PlatformErrors, TheTextIsCutToFitAndTerminated) {
    const int code = os::testing::InjectedError();
    char whole[256];
    os::ErrorText(code, whole, sizeof whole);
    const std::string text = whole;
    ASSERT_GT(text.size(), 4u);
    for (const size_t size : {size_t{1}, size_t{4}, text.size(), text.size() + 1}) {
        SCOPED_TRACE(size);
        std::string buffer(size + 1, 'x');
        os::ErrorText(code, &buffer[0], size);
        EXPECT_EQ(buffer.c_str(), text.substr(0, size - 1));
        EXPECT_EQ(buffer[size], 'x');  // nothing past the buffer
    }
    char untouched = 'x';
    os::ErrorText(code, &untouched, 0);
    EXPECT_EQ(untouched, 'x');
}

TEST(PlatformConsole, WritesALineToStandardOutput) {
    const std::string out =
        logtrace_test::CaptureStdout([] { os::ConsoleWriteLine("hello\0world", 11); });
#if defined(_WIN32)
    const std::string end = "\r\n";
#else
    const std::string end = "\n";
#endif
    EXPECT_EQ(out, std::string("hello\0world", 11) + end);
}

TEST(PlatformClock, ReadsTheTestClockWhileOneIsSet) {
    {
        logtrace_test::ManualClock clock(2008, 6, 12, 14, 5, 9, 7);
        SYSTEMTIME now;
        os::ReadLocalTime(&now);
        EXPECT_EQ(now.wYear, 2008);
        EXPECT_EQ(now.wMonth, 6);
        EXPECT_EQ(now.wDay, 12);
        EXPECT_EQ(now.wDayOfWeek, 4);  // a Thursday
        EXPECT_EQ(now.wHour, 14);
        EXPECT_EQ(now.wMilliseconds, 7);
    }
    SYSTEMTIME real;
    os::ReadLocalTime(&real);
    EXPECT_GE(real.wYear, 2024);
    EXPECT_LE(real.wDayOfWeek, 6);
    EXPECT_LE(real.wMilliseconds, 999);
}

#if !defined(_WIN32)
// The real clock read by several threads while the second changes: each reading is the
// local time of the second just before or just after it (the layer keeps the last
// second's local time for every thread).
TEST(PlatformClock, EveryThreadReadsTheLocalTimeOfTheCurrentSecond) {
    auto realSecond = [] {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        return now.tv_sec;
    };
    auto sameSecond = [](const SYSTEMTIME& read, time_t second) {
        struct tm local;
        localtime_r(&second, &local);
        return read.wYear == local.tm_year + 1900 && read.wMonth == local.tm_mon + 1 &&
               read.wDay == local.tm_mday && read.wDayOfWeek == local.tm_wday &&
               read.wHour == local.tm_hour && read.wMinute == local.tm_min &&
               read.wSecond == local.tm_sec;
    };
    const time_t end = realSecond() + 2;
    std::atomic<long> readings{0};
    std::atomic<long> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (time_t before = realSecond(); before < end; before = realSecond()) {
                SYSTEMTIME read;
                os::ReadLocalTime(&read);
                const time_t after = realSecond();
                readings.fetch_add(1, std::memory_order_relaxed);
                if (!sameSecond(read, before) && !sameSecond(read, after)) {
                    wrong.fetch_add(1, std::memory_order_relaxed);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_GT(readings.load(), 1000);
    EXPECT_EQ(wrong.load(), 0);
}
#endif

}  // namespace

namespace {

TEST(PlatformLock, IsRecursiveAndExcludesOtherThreads) {
    logtrace::os::RecursiveLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&lock, &counter] {
            for (int i = 0; i < 20000; ++i) {
                logtrace::os::Waiter outer;
                logtrace::os::Waiter inner;
                lock.Enter(&outer);
                lock.Enter(&inner);  // the holder may enter again
                EXPECT_TRUE(lock.HeldByThisThread());
                const long seen = counter;
                lock.Leave();
                counter = seen + 1;
                lock.Leave();
            }
            EXPECT_FALSE(lock.HeldByThisThread());
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, 6 * 20000);
}

// Calls with work and lock-only calls, mixed: a holder carries out the work queued
// behind it, in queue order, up to the first lock-only call, in rounds. Every item is carried out
// once, each thread's items in the order it made them, and each call gets its own result;
// also with waiters that sleep at once (each on its own word or all on one), and with the
// mode switched while calls wait in both kinds of sleep.
enum class WaiterMode { kSpinFirst, kSleepAtOnce, kSwitching };
class PlatformLockModes : public ::testing::TestWithParam<WaiterMode> {};

TEST_P(PlatformLockModes, HolderCarriesOutTheQueuedWorkInOrder) {
    namespace os = logtrace::os;
    os::RecursiveLock lock;
    lock.SleepAtOnce(GetParam() == WaiterMode::kSleepAtOnce);
    struct Item {
        int thread;
        int sequence;
        bool result;  // set by whoever carries the item out
    };
    std::vector<Item> done;  // guarded by the lock
    long lockOnlyCalls = 0;
    constexpr int kThreads = 8;
    constexpr int kItems = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kItems; ++i) {
                if (GetParam() == WaiterMode::kSwitching && t == 0 && i % 10 == 0) {
                    lock.SleepAtOnce(i % 20 == 0);
                }
                if (i % 50 == 0) {
                    os::Waiter only;
                    lock.Enter(&only);
                    ++lockOnlyCalls;
                    lock.Leave();
                }
                Item item{t, i, false};
                os::Waiter self;
                self.work = &item;
                if (lock.EnterOrHandOver(&self) != os::RecursiveLock::Turn::kHolder) {
                    ASSERT_TRUE(item.result) << "carried out without its result";
                    continue;
                }
                os::Waiter* last = &self;
                done.push_back(item);
                // Up to three rounds of up to seven calls; between rounds the calls
                // carried out so far return while the holder keeps the lock.
                for (int round = 1;; ++round) {
                    for (os::Waiter* next = lock.Behind(last);
                         next != nullptr && done.size() % 7 != 0; next = lock.Behind(last)) {
                        done.push_back(*static_cast<Item*>(next->work));
                        static_cast<Item*>(next->work)->result = true;
                        last = next;
                    }
                    os::Waiter* next = lock.Behind(last);
                    if (next == nullptr || round == 3) {
                        break;
                    }
                    lock.ReleaseCarriedOut(&self, last, next);
                    done.push_back(*static_cast<Item*>(next->work));
                    static_cast<Item*>(next->work)->result = true;
                    last = next;
                }
                lock.Finish(&self, last);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_EQ(done.size(), static_cast<size_t>(kThreads * kItems));
    EXPECT_EQ(lockOnlyCalls, kThreads * kItems / 50);
    std::vector<int> nextOf(kThreads, 0);
    for (const Item& item : done) {
        ASSERT_EQ(item.sequence, nextOf[static_cast<size_t>(item.thread)]++);
    }
}

INSTANTIATE_TEST_SUITE_P(Waiters, PlatformLockModes,
                         ::testing::Values(WaiterMode::kSpinFirst, WaiterMode::kSleepAtOnce,
                                           WaiterMode::kSwitching),
                         [](const ::testing::TestParamInfo<WaiterMode>& mode) {
                             return mode.param == WaiterMode::kSpinFirst ? std::string("SpinFirst")
                                    : mode.param == WaiterMode::kSleepAtOnce
                                        ? std::string("SleepAtOnce")
                                        : std::string("Switching");
                         });

}  // namespace
