// The OS layer: share semantics, seeking, the multibyte helpers and the console.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/os.h"
#include "platform/os_testing.h"
#include "test_util.h"

namespace {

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
    ASSERT_TRUE(os::FileWrite(first, "kept", 4));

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

TEST(PlatformFile, SeeksFromEveryOriginAndReadsBack) {
    TempDir dir;
    const std::string name = dir.Join("seek.log");
    os::FileHandle file = nullptr;
    ASSERT_TRUE(os::FileCreateAlways(name.c_str(), &file));
    ASSERT_TRUE(os::FileWrite(file, "0123456789", 10));
    long long at = -1;
    ASSERT_TRUE(os::FileSeek(file, -4, os::SeekOrigin::kCurrent, &at));
    EXPECT_EQ(at, 6);
    ASSERT_TRUE(os::FileWrite(file, "ab", 2));
    ASSERT_TRUE(os::FileSeek(file, -3, os::SeekOrigin::kEnd, &at));
    EXPECT_EQ(at, 7);
    char buffer[8] = {};
    size_t done = 0;
    ASSERT_TRUE(os::FileRead(file, buffer, sizeof buffer, &done));
    EXPECT_EQ(std::string(buffer, done), "b89");
    ASSERT_TRUE(os::FileSeek(file, 2, os::SeekOrigin::kBegin, &at));
    ASSERT_TRUE(os::FileRead(file, buffer, 3, &done));
    EXPECT_EQ(std::string(buffer, done), "234");
    long long size = 0;
    EXPECT_TRUE(os::FileSize(file, &size));
    EXPECT_EQ(size, 10);
    EXPECT_TRUE(os::FileClose(file));
    EXPECT_EQ(ReadFileBytes(name), "012345ab89");
}

TEST(PlatformDirectory, CreatesOneLevelOnly) {
    TempDir dir;
    EXPECT_TRUE(os::PathExists(dir.Join("").c_str()));
    EXPECT_FALSE(os::PathExists(dir.Join("a").c_str()));
    EXPECT_FALSE(os::MakeDirectory(dir.Join("a/b").c_str()));
    EXPECT_TRUE(os::MakeDirectory(dir.Join("a").c_str()));
    EXPECT_TRUE(os::PathExists(dir.Join("a").c_str()));
}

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

}  // namespace

namespace {

TEST(PlatformLock, IsRecursiveAndExcludesOtherThreads) {
    logtrace::os::RecursiveLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&lock, &counter] {
            for (int i = 0; i < 20000; ++i) {
                lock.Enter();
                lock.Enter();  // the holder may enter again
                const long seen = counter;
                lock.Leave();
                counter = seen + 1;
                lock.Leave();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, 6 * 20000);
}

}  // namespace
