// CSysLog lines: the exact bytes of lines, encoded lines and day banners, and the
// message size steps.
#include <stdio.h>

#include <string>

#include "plain_fixture.h"

namespace {

using logtrace_test::BannerOf12June2008;
using logtrace_test::PlainLoggerTest;

// Takes the place of the plain line's bar and one of its two spaces, so both prefixes have 16
// bytes: 13 + 2 + 1 here, 13 + 1 + 2 in a plain line.
const char kEncodedBar[] = "\xA9\xA6";

// The tests drive one logger and compare the whole file with the expected bytes, read while the
// logger still holds it. The clock stands at 14:05:09:007 on 12 June 2008 until a test moves it.
class PlainLine : public PlainLoggerTest {
  protected:
    // A daily logger (no banners) or a single file with the given mark.
    void Open(int mark = SLM_DAY) {
        // A mark with either bit of 0x30 gets the full path of app.log; the others get the prefix
        // that the date is appended to.
        log.SetLogMark(mark, 5, (mark & 0x30) != 0 ? single.c_str() : prefix.c_str());
    }
    std::string Daily() const { return File("20080612.log"); }
    std::string Single() const { return File("app.log"); }

    const std::string single = dir.Join("app.log");
    // Declared last, so it is destroyed first, before the path above and the base class's
    // directory.
    CSysLog log;
};

TEST_F(PlainLine, WritesThePrefixTheMessageAndCrLf) {
    Open();
    EXPECT_TRUE(log.Log("Connected"));
    EXPECT_EQ(Daily(), "14:05:09:007 |  Connected\r\n");
    EXPECT_TRUE(log.Log("%d %s", 42, "more"));
    EXPECT_EQ(Daily(), "14:05:09:007 |  Connected\r\n14:05:09:007 |  42 more\r\n");
}

// Only the message is encoded; banner, time and line end stay as they are. "abc" is 61 62 63, in
// six-bit groups 24, 22, 9, 35; adding 32 to each gives "86)C", and the lead "M" marks a group
// without fill bytes. An empty message gets no lead either.
TEST_F(PlainLine, EncodesTheMessageBehindTheEncodedPrefix) {
    Open(SLM_HOUR | SLM_ENCODE);
    EXPECT_TRUE(log.Log("abc"));
    EXPECT_TRUE(log.Log("%s", ""));
    EXPECT_EQ(File("2008061214.log"), BannerOf12June2008() + "14:05:09:007 " + kEncodedBar +
                                          " M86)C\r\n" + "14:05:09:007 " + kEncodedBar + " \r\n");
}

TEST_F(PlainLine, TheTimePrefixIsAlwaysSixteenBytes) {
    Open();
    clock.Set(2008, 6, 12, 0, 0, 0, 0);
    EXPECT_TRUE(log.Log("%s", ""));
    clock.Set(2008, 6, 12, 23, 59, 59, 999);
    EXPECT_TRUE(log.Log("late"));
    EXPECT_EQ(Daily(), "00:00:00:000 |  \r\n23:59:59:999 |  late\r\n");
}

TEST_F(PlainLine, AMessageEndsAtItsFirstNulByte) {
    Open();
    // The format yields the three bytes a, NUL, b. The length is taken up to the NUL, so b is
    // dropped and CR LF follows directly.
    EXPECT_TRUE(log.Log("a%cb", 0));
    EXPECT_EQ(Daily(), "14:05:09:007 |  a\r\n");
}

TEST_F(PlainLine, ANullFormatFails) {
    Open();
    // The call fails before the day's file is created, so there is no empty file either.
    EXPECT_FALSE(log.Log(nullptr));
    EXPECT_FALSE(Exists("20080612.log"));
}

TEST_F(PlainLine, TheBannerIsExactlyTheCodePage936Text) {
    Open(SLM_SINGLE);
    EXPECT_TRUE(log.Log("x"));
    const std::string banner = BannerOf12June2008();
    EXPECT_EQ(banner.size(), 137u);
    EXPECT_EQ(Single(), banner + "14:05:09:007 |  x\r\n");
#if !defined(_WIN32)
    // A real reader agrees on the characters.
    std::string text;
    ASSERT_EQ(logtrace_test::RunCommand("iconv -f GBK -t UTF-8 '" + single + "'", &text), 0);
    std::string rule;
    for (int i = 0; i < 41; ++i) {
        rule += "\xE2\x95\x90";  // U+2550
    }
    EXPECT_EQ(text,
              "\t\t\t\xE6\x98\x9F\xE6\x9C\x9F\xE5\x9B\x9B 2008/06/12\r\n"  // 星期四
              "\t\t\tCopyright (C) Quorvantis\r\n\r\n" +
                  rule + "\r\n14:05:09:007 |  x\r\n");
#endif
}

TEST_F(PlainLine, EachWeekdayHasItsCharacter) {
    // The third character of the weekday name in code page 936, indexed like wDayOfWeek with
    // Sunday as 0. The first two characters are the same for all seven days.
    const char* const kDays[7] = {"\xC8\xD5", "\xD2\xBB", "\xB6\xFE", "\xC8\xFD",
                                  "\xCB\xC4", "\xCE\xE5", "\xC1\xF9"};
    Open(SLM_SINGLE);
    std::string expected;
    for (int day = 15; day <= 21; ++day) {  // Sunday 15 June 2008 to Saturday 21 June
        clock.Set(2008, 6, day, 9, 0, 0, 0);
        EXPECT_TRUE(log.Log("d"));
        std::string date = "2008/06/" + std::to_string(day);
        expected += std::string("\t\t\t\xD0\xC7\xC6\xDA") + kDays[day - 15] + " " + date + "\r\n";
        // The first 22 bytes are the weekday and date line, which differs each day; the rest of
        // the banner is the same. The file never changes, so each new date adds another banner to
        // it.
        expected += BannerOf12June2008().substr(22) + "09:00:00:000 |  d\r\n";
    }
    EXPECT_EQ(Single(), expected);
}

TEST_F(PlainLine, AWeekdayOutsideTheWeekLeavesOutTheWeekdayLine) {
    SYSTEMTIME odd = {};
    odd.wYear = 2008;
    odd.wMonth = 6;
    odd.wDay = 12;
    odd.wDayOfWeek = 9;
    clock.SetRaw(odd);
    Open(SLM_SINGLE);
    EXPECT_TRUE(log.Log("x"));
    EXPECT_EQ(Single(), BannerOf12June2008().substr(22) + "00:00:00:000 |  x\r\n");
}

struct BannerCase {
    int mark;
    bool banner;
};

class PlainBannerMarks : public PlainLine, public ::testing::WithParamInterface<BannerCase> {};

TEST_P(PlainBannerMarks, BannersGoWithMarksOfFourOrMore) {
    Open(GetParam().mark);
    EXPECT_TRUE(log.Log("x"));
    std::string file = Files();
    // Files() puts a space between names, so a name without one means the mark made a single file,
    // whatever it is called.
    ASSERT_EQ(file.find(' '), std::string::npos) << file;
    std::string bytes = File(file);
    // 22 bytes cover the weekday and date line. A file without a banner holds only 19 bytes here;
    // compare stops at its end and reports a difference.
    EXPECT_EQ(bytes.compare(0, 22, BannerOf12June2008(), 0, 22) == 0, GetParam().banner)
        << std::hex << GetParam().mark;
}

// The last mark has the 0x20 bit and so still opens its file, but as an int it is negative and
// therefore below four: no banner.
INSTANTIATE_TEST_SUITE_P(Marks, PlainBannerMarks,
                         ::testing::Values(BannerCase{0x01, false}, BannerCase{0x02, false},
                                           BannerCase{0x04, true}, BannerCase{0x08, true},
                                           BannerCase{0x10, true}, BannerCase{0x20, true},
                                           BannerCase{0x41, true}, BannerCase{0x60, true},
                                           BannerCase{static_cast<int>(0x80000020u), false}));

TEST_F(PlainLine, EveryNewLoggerWritesTheBannerAgain) {
    Open(SLM_SINGLE);
    EXPECT_TRUE(log.Log("first"));
    log.SetLogMark(SLM_SINGLE, 5, single.c_str());  // a reset, as after a restart
    EXPECT_TRUE(log.Log("second"));
    EXPECT_EQ(Single(), BannerOf12June2008() + "14:05:09:007 |  first\r\n" + BannerOf12June2008() +
                            "14:05:09:007 |  second\r\n");
}

// 12 June and 12 July share the day number, so comparing that alone would miss the change. A later
// hour of the same date adds no banner.
TEST_F(PlainLine, TheBannerFollowsTheDateNotTheDayOfTheMonth) {
    Open(SLM_SINGLE);
    EXPECT_TRUE(log.Log("june"));
    clock.Set(2008, 6, 12, 23, 0, 0, 0);
    EXPECT_TRUE(log.Log("same day"));
    clock.Set(2008, 7, 12, 8, 0, 0, 0);  // a Saturday, one month later
    EXPECT_TRUE(log.Log("july"));
    std::string july =
        "\t\t\t\xD0\xC7\xC6\xDA\xC1\xF9 2008/07/12\r\n" + BannerOf12June2008().substr(22);
    EXPECT_EQ(Single(), BannerOf12June2008() + "14:05:09:007 |  june\r\n" +
                            "23:00:00:000 |  same day\r\n" + july + "08:00:00:000 |  july\r\n");
}

struct SizeCase {
    size_t length;
    bool written;
};

class PlainMessageSize : public PlainLine, public ::testing::WithParamInterface<SizeCase> {};

// Each pair of lengths straddles a step. With the 16 prefix bytes, 2032 makes 2048, 4080 makes
// 4096 and 18416 makes 18432; the last of these is refused.
TEST_P(PlainMessageSize, MessagesUpTo18415BytesAreWrittenWhole) {
    Open();
    const std::string message(GetParam().length, 'm');
    EXPECT_EQ(log.Log("%s", message.c_str()), GetParam().written);
    if (GetParam().written) {
        EXPECT_EQ(Daily(), "14:05:09:007 |  " + message + "\r\n");
    } else {
        // A refused message leaves nothing behind, not even a cut line; a daily file has no banner
        // that could be there instead.
        EXPECT_EQ(Daily(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, PlainMessageSize,
                         ::testing::Values(SizeCase{2031, true}, SizeCase{2032, true},
                                           SizeCase{4079, true}, SizeCase{4080, true},
                                           SizeCase{18415, true}, SizeCase{18416, false},
                                           SizeCase{100000, false}));

TEST_F(PlainLine, TheLongestMessageIsEncodedWhole) {
    Open(SLM_SINGLE | SLM_ENCODE);
    // The limit counts the bytes before encoding: these 18415 grow to 1 + 6138 * 4 + 4 = 24557 and
    // are still written.
    const std::string message(18415, '\xFF');
    EXPECT_TRUE(log.Log("%s", message.c_str()));
    // 6138 full groups of FF FF FF, then FF with two fill bytes (lead "O").
    std::string encoded = "O";
    for (size_t i = 0; i < 18415 / 3; ++i) {
        encoded += "____";
    }
    // A lone FF splits into 63, 48, 0, 0. Adding 32 gives "_" and "P", and a zero is written as a
    // backquote, not as a space.
    encoded += "_P``";
    EXPECT_EQ(Single(),
              BannerOf12June2008() + "14:05:09:007 " + kEncodedBar + " " + encoded + "\r\n");
}

TEST_F(PlainLine, ATooLongMessageFailsAfterItsBannerWhichIsNotRepeated) {
    Open(SLM_SINGLE);
    // The banner goes out before the message is found too long, and its date counts as written.
    // The next call on that date therefore adds only its line.
    EXPECT_FALSE(log.Log("%s", std::string(18416, 'm').c_str()));
    EXPECT_EQ(Single(), BannerOf12June2008());
    EXPECT_TRUE(log.Log("x"));
    EXPECT_EQ(Single(), BannerOf12June2008() + "14:05:09:007 |  x\r\n");
}

}  // namespace
