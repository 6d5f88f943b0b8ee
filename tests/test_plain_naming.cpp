// CSysLog file names: the naming modes, period changes, the directory, and marks that
// name no file.
#include <string>
#include <vector>

#include "plain_fixture.h"

namespace {

namespace fs = std::filesystem;
using logtrace_test::PlainLoggerTest;

struct Stamp {
    int year, month, day, hour, minute;
};

// One logger's calls in time order and the names they must leave, separated by spaces.
struct NamingCase {
    const char* what;
    int mark;
    std::vector<Stamp> calls;  // one Log call at each
    const char* files;         // the directory afterwards
};

class PlainNaming : public PlainLoggerTest, public ::testing::WithParamInterface<NamingCase> {};

// One logger makes all the calls, so a change of period is met with the previous file still open.
// Every call must succeed, the one that switches files too.
TEST_P(PlainNaming, NamesTheFileOfEachCallsPeriod) {
    const NamingCase& c = GetParam();
    CSysLog log;
    log.SetLogMark(c.mark, 5, prefix.c_str());
    for (const Stamp& s : c.calls) {
        clock.Set(s.year, s.month, s.day, s.hour, s.minute);
        EXPECT_TRUE(log.Log("x"));
    }
    EXPECT_EQ(Files(), c.files) << c.what;
}

// The weekly name is year, month and week, so 20080624 is no date: 12 June 2008 is day 163 counted
// from 0, and 163 / 7 + 1 = 24. 29 January (day 28) and 2 February (day 32) both give week 5, and
// the file keeps the month of its first call. The cases with an equal hour, day, month or week in
// another day, month or year fail if only that one number is compared.
INSTANTIATE_TEST_SUITE_P(
    Periods, PlainNaming,
    ::testing::Values(NamingCase{"hourly", SLM_HOUR, {{2008, 6, 12, 14, 5}}, "2008061214.log"},
                      NamingCase{"daily", SLM_DAY, {{2008, 6, 12, 14, 5}}, "20080612.log"},
                      NamingCase{
                          "weekly, week 24", SLM_WEEK, {{2008, 6, 12, 14, 5}}, "20080624.log"},
                      NamingCase{"monthly", SLM_MONTH, {{2008, 6, 12, 14, 5}}, "200806.log"},
                      NamingCase{"hour 00 keeps its file",
                                 SLM_HOUR,
                                 {{2008, 6, 12, 0, 31}, {2008, 6, 12, 0, 45}},
                                 "2008061200.log"},
                      NamingCase{"the same hour of a later day is another period",
                                 SLM_HOUR,
                                 {{2008, 6, 12, 14, 10}, {2008, 6, 13, 14, 20}},
                                 "2008061214.log 2008061314.log"},
                      NamingCase{"daily switches at the first call of a new day",
                                 SLM_DAY,
                                 {{2008, 6, 12, 10, 0}, {2008, 6, 13, 10, 30}},
                                 "20080612.log 20080613.log"},
                      NamingCase{"the same day of a later month is another period",
                                 SLM_DAY,
                                 {{2008, 1, 5, 10, 0}, {2008, 2, 5, 10, 0}},
                                 "20080105.log 20080205.log"},
                      NamingCase{"monthly switches at a new month",
                                 SLM_MONTH,
                                 {{2008, 5, 31, 10, 0}, {2008, 6, 1, 10, 5}},
                                 "200805.log 200806.log"},
                      NamingCase{"the same month of a later year is another period",
                                 SLM_MONTH,
                                 {{2008, 6, 1, 10, 0}, {2009, 6, 1, 10, 0}},
                                 "200806.log 200906.log"},
                      NamingCase{"a week across two months keeps its first name",
                                 SLM_WEEK,
                                 {{2008, 1, 29, 10, 0}, {2008, 2, 2, 10, 0}},
                                 "20080105.log"},
                      NamingCase{"the same week number of a later year is another period",
                                 SLM_WEEK,
                                 {{2008, 1, 29, 10, 0}, {2009, 1, 29, 10, 0}},
                                 "20080105.log 20090105.log"},
                      NamingCase{"hourly with encoding",
                                 SLM_HOUR | SLM_ENCODE,
                                 {{2008, 6, 12, 14, 5}},
                                 "2008061214.log"}));

TEST_F(PlainLoggerTest, WeekNumbersRunFromTheFirstDayOfTheYear) {
    for (Stamp s : {Stamp{2008, 1, 1, 0, 0}, Stamp{2008, 1, 7, 0, 0}, Stamp{2008, 1, 8, 0, 0},
                    Stamp{2008, 12, 31, 0, 0}, Stamp{2007, 12, 31, 0, 0}}) {
        clock.Set(s.year, s.month, s.day);
        // A new logger for each date, gone at the end of the round, so 7 January can open the file
        // that 1 January made. Five dates thus leave four files, listed by name although 2007
        // comes last.
        CSysLog weekly;
        weekly.SetLogMark(SLM_WEEK, 5, prefix.c_str());
        EXPECT_TRUE(weekly.Log("x"));
    }
    // Day of the year / 7 + 1: 1 Jan and 7 Jan are week 1, 8 Jan week 2, 31 Dec of a leap
    // year (day 365) week 53, of a common year (day 364) week 53 too.
    EXPECT_EQ(Files(), "20071253.log 20080101.log 20080102.log 20081253.log");
}

// A mark must have exactly one of the six low bits to name a file. 0x03, 0x30, 0x11 and 0x3f
// combine several, while 0 and 0x40 have none.
TEST_F(PlainLoggerTest, MarksWithoutANamingModeNameNoFile) {
    for (int mark : {0, 0x03, 0x30, 0x11, 0x3f, 0x40}) {
        // A fresh logger each time: one that had already named a file would go on writing to it.
        CSysLog log;
        log.SetLogMark(mark, 5, prefix.c_str());
        EXPECT_FALSE(log.Log("x")) << mark;
    }
    EXPECT_EQ(Files(), "");
}

// The path given to the constructor names no file by itself. The empty listing also shows that sub
// was not created.
TEST_F(PlainLoggerTest, WithoutSetLogMarkNothingIsCreated) {
    CSysLog log(dir.Join("sub/app.log").c_str());
    EXPECT_FALSE(log.Log("x"));
    EXPECT_EQ(Files(), "");
}

TEST_F(PlainLoggerTest, SetLogMarkWithoutModeGoesOnWithTheLastFile) {
    CSysLog log;
    log.SetLogMark(SLM_DAY, 5, prefix.c_str());
    EXPECT_TRUE(log.Log("one"));
    // 0x03 selects no mode, so no new name is built and the old one stays in use, although the
    // path now points elsewhere.
    log.SetLogMark(0x03, 5, dir.Join("elsewhere/").c_str());
    EXPECT_TRUE(log.Log("two"));
    EXPECT_EQ(File("20080612.log"), "14:05:09:007 |  one\r\n14:05:09:007 |  two\r\n");

    // The path is the same as before, but the mark still has no mode, so the forgotten name cannot
    // be built again and Log fails.
    log.SetLogFilePath(prefix.c_str(), 0x500000);  // forgets the name
    EXPECT_FALSE(log.Log("three"));
    EXPECT_EQ(Files(), "20080612.log");
}

// The path is split at its last separator: logs is created as a directory, and app_ stays in front
// of the date in the file name.
TEST_F(PlainLoggerTest, APrefixWithANameStemCreatesOnlyItsDirectory) {
    CSysLog log;
    log.SetLogMark(SLM_HOUR, 5, dir.Join("logs/app_").c_str());
    EXPECT_TRUE(log.Log("x"));
    EXPECT_EQ(Files(), "logs/");
    EXPECT_EQ(logtrace_test::ListFiles(dir.path() / "logs"), "app_2008061214.log");
}

// A single file's path is used as it stands, without date or ".log", but its directory is still
// created when missing.
TEST_F(PlainLoggerTest, ASingleFileCreatesItsDirectoryAndTakesNoExtension) {
    CSysLog log;
    log.SetLogMark(SLM_SINGLE, 5, dir.Join("logs/app").c_str());
    EXPECT_TRUE(log.Log("x"));
    EXPECT_EQ(logtrace_test::ListFiles(dir.path() / "logs"), "app");
}

// Only the last level of a directory is created. Since a is missing, a/b cannot be made, and the
// empty listing shows that a was not made either.
TEST_F(PlainLoggerTest, AMissingParentIsNotCreated) {
    CSysLog log;
    log.SetLogMark(SLM_DAY, 5, dir.Join("a/b/").c_str());
    EXPECT_FALSE(log.Log("x"));
    EXPECT_EQ(Files(), "");
}

TEST_F(PlainLoggerTest, ABareSingleFileNameLivesInTheCurrentDirectory) {
    fs::path previous = fs::current_path();
    // The current directory belongs to the whole process, so it is put back before the checks.
    fs::current_path(dir.path());
    {
        // The inner block ends the logger, and with it the open file, before the current directory
        // changes back.
        CSysLog log;
        log.SetLogMark(SLM_SINGLE, 5, "bare.log");
        EXPECT_TRUE(log.Log("x"));
    }
    fs::current_path(previous);
    EXPECT_EQ(Files(), "bare.log");
}

TEST_F(PlainLoggerTest, PathsOver255BytesAreRefusedNeverCut) {
    // One byte too many: no file of the cut name, and Log fails.
    std::string base = dir.Join("/");
    // Together with base and ".log" this makes exactly 255 bytes, so the "X" below is byte 256. A
    // cut path would create the 255-byte name, which the empty listing rules out. The subtraction
    // is unsigned: base must have at most 251 bytes.
    std::string stem(255 - base.size() - 4, 'n');
    CSysLog log;
    log.SetLogMark(SLM_SINGLE, 5, (base + stem + ".log" + "X").c_str());
    EXPECT_FALSE(log.Log("x"));
    EXPECT_EQ(Files(), "");
    // The limit itself is allowed: a path of exactly 255 bytes is opened and written.
    CSysLog exact;
    std::string exact255 = base + std::string(255 - base.size() - 4, 'e') + ".log";
    exact.SetLogMark(SLM_SINGLE, 5, exact255.c_str());
    EXPECT_TRUE(exact.Log("x"));
    EXPECT_TRUE(fs::exists(exact255));
}

// Null goes through all three ways to give a path: the constructor, SetLogFilePath and SetLogMark.
// The name is then the date alone, which is why the test first moves into its own directory.
TEST_F(PlainLoggerTest, ANullPathCountsAsEmpty) {
    CSysLog log(nullptr);
    log.SetLogFilePath(nullptr, 0);
    log.SetLogMark(SLM_DAY, 5, nullptr);
    fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_TRUE(log.Log("x"));  // the prefix is empty: the file is in the current directory
    fs::current_path(previous);
    EXPECT_EQ(Files(), "20080612.log");
}

}  // namespace
