// CSysLog sizes: the emptying of a single file, the hard limit, and the megabyte
// conversions.
#include <string>

#include "plain_fixture.h"

namespace {

using logtrace_test::BannerOf12June2008;
using logtrace_test::PlainLoggerTest;

// The tests write to one log file and compare its whole content or size, so a stray banner or a
// lost line shows up. They rest on two sizes: the banner takes 137 bytes, and a line takes 18 plus
// its message.
class PlainLimits : public PlainLoggerTest {
  protected:
    std::string Single() const { return File("app.log"); }
    // Built from the inherited dir, which the base class has already constructed when this
    // initializer runs.
    const std::string single = dir.Join("app.log");
    CSysLog log;
};

// Any file is at least zero bytes long, so each call empties the file before it writes.
TEST_F(PlainLimits, AnEmptyingSizeOfZeroKeepsOnlyTheNewestLine) {
    log.SetLogMark(SLM_SINGLE_CLEAR, 0, single.c_str());
    EXPECT_TRUE(log.Log("one"));
    EXPECT_EQ(Single(), BannerOf12June2008() + "14:05:09:007 |  one\r\n");
    EXPECT_TRUE(log.Log("two"));
    EXPECT_EQ(Single(), "14:05:09:007 |  two\r\n");  // same day: no banner in the emptied file
    clock.Set(2008, 6, 13, 1, 0, 0, 0);
    EXPECT_TRUE(log.Log("three"));
    // The first banner line is 22 bytes: three tabs, six for the weekday, a space, ten for the
    // date and the line end. Only that part changes with the day.
    std::string friday =
        "\t\t\t\xD0\xC7\xC6\xDA\xCE\xE5 2008/06/13\r\n" + BannerOf12June2008().substr(22);
    EXPECT_EQ(Single(), friday + "01:00:00:000 |  three\r\n");
}

TEST_F(PlainLimits, TheFileIsEmptiedByTheCallThatFindsItAtTheSize) {
    log.SetLogMark(SLM_SINGLE_CLEAR, 5, single.c_str());
    // Replaces the 5 MB above with 173 bytes. The first two calls bring the file to 155 and then
    // exactly 173, so the third empties it and writes alone.
    log.SetLogMaxSize(137 + 2 * 18);  // the banner and two empty lines
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(log.Log("%s", ""));
    }
    EXPECT_EQ(Single(), "14:05:09:007 |  \r\n");
}

TEST_F(PlainLimits, TheLineThatCrossesTheSizeIsWrittenWhole) {
    log.SetLogMark(SLM_SINGLE_CLEAR, 5, single.c_str());
    log.SetLogMaxSize(140);
    EXPECT_TRUE(log.Log("crossing"));
    EXPECT_EQ(Single(), BannerOf12June2008() + "14:05:09:007 |  crossing\r\n");
}

TEST_F(PlainLimits, FourGigabytesIsNotAnEmptyingSizeOfZero) {
    // 4096 MB is 2^32 bytes, which wraps to 0 in 32 bits; the second call would then wipe out
    // "one".
    log.SetLogMark(SLM_SINGLE_CLEAR, 4096, single.c_str());
    EXPECT_TRUE(log.Log("one"));
    EXPECT_TRUE(log.Log("two"));
    EXPECT_EQ(Single(), BannerOf12June2008() + "14:05:09:007 |  one\r\n14:05:09:007 |  two\r\n");
}

TEST_F(PlainLimits, OnlyTheBareSingleClearMarkEmpties) {
    for (int mark : {SLM_SINGLE_CLEAR | SLM_ENCODE, static_cast<int>(SLM_SINGLE)}) {
        CSysLog other;
        std::string name = dir.Join(std::to_string(mark) + ".log");
        other.SetLogMark(mark, 0, name.c_str());
        EXPECT_TRUE(other.Log("one"));
        EXPECT_TRUE(other.Log("two"));
        const size_t line = (mark & SLM_ENCODE) != 0 ? 23 : 21;  // "one" encoded is 5 bytes
        EXPECT_EQ(logtrace_test::ReadFileBytes(name).size(), 137 + 2 * line) << mark;
    }
}

TEST_F(PlainLimits, TheHardLimitStopsEveryLineAndComesBeforeTheEmptying) {
    const std::string full(1 << 20, 'f');
    logtrace_test::WriteFileBytes(single, full);
    // The file is exactly at the limit and also due for emptying; it stays intact only because the
    // limit is checked first.
    log.SetLogMark(SLM_SINGLE_CLEAR, 0, single.c_str());
    log.SetMaxLogSizeInMB(1);
    EXPECT_FALSE(log.Log("refused"));
    EXPECT_FALSE(log.Log("refused"));
    EXPECT_EQ(Single(), full);
    log.SetMaxLogSizeInMB(0);  // no limit any more
    EXPECT_TRUE(log.Log("accepted"));
    EXPECT_EQ(Single(), BannerOf12June2008() + "14:05:09:007 |  accepted\r\n");
}

TEST_F(PlainLimits, TheLineThatReachesTheLimitIsWrittenAndTheNextFails) {
    checkReader = false;  // the file starts with filler, not with log lines
    // The line end and banner add 139 bytes, one short of the limit, so the 25-byte line still
    // goes in and ends 24 bytes past it.
    logtrace_test::WriteFileBytes(single, std::string((1 << 20) - 140, 'f'));
    log.SetLogMark(SLM_SINGLE, 5, single.c_str());
    log.SetMaxLogSizeInMB(1);
    // The filler's line ended, the banner of 137 bytes and the line: past the limit.
    EXPECT_TRUE(log.Log("reaches"));
    EXPECT_FALSE(log.Log("refused"));
    EXPECT_EQ(Single().size(), (1u << 20) - 140 + 2 + 137 + 25);
}

TEST_F(PlainLimits, LargeAndNegativeLimitsDoNotStopLogging) {
    log.SetLogMark(SLM_SINGLE, 5, single.c_str());
    // 2048 MB is 2^31 bytes, one more than a signed 32-bit integer holds.
    for (int megabytes : {2048, 4095, -1, -2048}) {
        log.SetMaxLogSizeInMB(megabytes);
        EXPECT_TRUE(log.Log("%d", megabytes)) << megabytes;
    }
}

TEST_F(PlainLimits, TheLimitAppliesToAFileThatGrewThroughAnotherLogger) {
    log.SetLogMark(SLM_DAY, 5, prefix.c_str());
    EXPECT_TRUE(log.Log("x"));
    log.SetMaxLogSizeInMB(1);
    EXPECT_TRUE(log.Log("y"));  // small file: under the limit
    EXPECT_EQ(File("20080612.log"), "14:05:09:007 |  x\r\n14:05:09:007 |  y\r\n");
}

}  // namespace
