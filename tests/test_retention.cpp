// Retention: which period files of earlier runs and of this one a sweep removes, by
// count, age and total size, and which files it never touches.
#include <gtest/gtest.h>
#include <stdio.h>

#include <set>
#include <string>
#include <vector>

#include "logtrace.h"
#include "platform/os.h"
#include "platform/os_testing.h"
#include "test_util.h"

namespace logtrace_test {
namespace {

namespace seam = logtrace::os::testing;

// A civil date that steps by days, for runs over many days.
struct Date {
    int year;
    int month;
    int day;

    static int DaysIn(int year, int month) {
        static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return days[month - 1] + (month == 2 && leap ? 1 : 0);
    }
    Date Plus(int days) const {
        Date date = *this;
        for (; days > 0; --days) {
            if (++date.day > DaysIn(date.year, date.month)) {
                date.day = 1;
                if (++date.month > 12) {
                    date.month = 1;
                    ++date.year;
                }
            }
        }
        for (; days < 0; ++days) {
            if (--date.day < 1) {
                if (--date.month < 1) {
                    date.month = 12;
                    --date.year;
                }
                date.day = DaysIn(date.year, date.month);
            }
        }
        return date;
    }
    std::string Digits() const {
        char text[40];
        snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
        return text;
    }
};

class Retention : public ::testing::Test {
  protected:
    Retention() : clock(2026, 12, 10, 12, 0, 0) {}
    ~Retention() override { seam::ClearFaults(); }

    // A file of an earlier run (or anybody's) with `size` bytes.
    void Put(const std::string& name, size_t size = 10) {
        WriteFileBytes(dir.path() / name, std::string(size, 'x'));
    }
    // Daily files of earlier runs, for the `count` days before 10 December 2026.
    void PutEarlierDays(const std::string& prefix, int count, size_t size = 10) {
        for (int back = 1; back <= count; ++back) {
            Put(prefix + Date{2026, 12, 10}.Plus(-back).Digits() + ".log", size);
        }
    }
    // The digits of the names `prefix`, `digits` digits and `extension` that are there,
    // in order.
    std::string Kept(const std::string& prefix, size_t digits = 8,
                     const std::string& extension = ".log") const {
        std::set<std::string> kept;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name.size() == prefix.size() + digits + extension.size() &&
                name.compare(0, prefix.size(), prefix) == 0 &&
                name.compare(prefix.size() + digits, extension.size(), extension) == 0 &&
                name.find_first_not_of("0123456789", prefix.size()) == prefix.size() + digits) {
                kept.insert(name.substr(prefix.size(), digits));
            }
        }
        std::string list;
        for (const auto& period : kept) {
            list += (list.empty() ? "" : " ") + period;
        }
        return list;
    }

    TempDir dir;
    ManualClock clock;
};

struct RuleCase {
    const char* name;
    unsigned keepFiles;
    unsigned keepDays;
    unsigned keepTotalMB;
    int hour;  // of 10 December, when the first call runs
    const char* kept;
};

class RetentionRules : public Retention, public ::testing::WithParamInterface<RuleCase> {};

// Thirty-nine days of earlier runs (256 KiB each) before today's first call.
TEST_P(RetentionRules, TheFirstCallOfAPeriodKeepsWhatTheRulesKeep) {
    const RuleCase& rule = GetParam();
    PutEarlierDays("app_", 39, 256 * 1024);
    clock.Set(2026, 12, 10, rule.hour, 0, 0);
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
    log.SetRetention(rule.keepFiles, rule.keepDays, rule.keepTotalMB);
    ASSERT_TRUE(log.Log("first of the day"));
    EXPECT_EQ(Kept("app_"), rule.kept);
}

INSTANTIATE_TEST_SUITE_P(
    EachRuleAloneAndCombined, RetentionRules,
    ::testing::Values(
        RuleCase{"Count", 5, 0, 0, 12, "20261206 20261207 20261208 20261209 20261210"},
        // Ended more than 7 days ago: 2 December ended at 3 December 00:00.
        RuleCase{"Age", 0, 7, 0, 12,
                 "20261203 20261204 20261205 20261206 20261207 20261208 "
                 "20261209 20261210"},
        // Exactly 7 days ago is not more than 7 days.
        RuleCase{"AgeAtMidnight", 0, 7, 0, 0,
                 "20261202 20261203 20261204 20261205 20261206 "
                 "20261207 20261208 20261209 20261210"},
        // Newest first: today's line, then four files of 256 KiB pass 1 MiB.
        RuleCase{"TotalSize", 0, 0, 1, 12, "20261207 20261208 20261209 20261210"},
        RuleCase{"Combined", 10, 7, 1, 12, "20261207 20261208 20261209 20261210"},
        // The current period and the one before it stay whatever the rules say.
        RuleCase{"OneFile", 1, 0, 0, 12, "20261209 20261210"},
        RuleCase{"OneDay", 0, 1, 0, 12, "20261209 20261210"},
        RuleCase{"Off", 0, 0, 0, 12,
                 "20261101 20261102 20261103 20261104 20261105 20261106 20261107 20261108 "
                 "20261109 20261110 20261111 20261112 20261113 20261114 20261115 20261116 "
                 "20261117 20261118 20261119 20261120 20261121 20261122 20261123 20261124 "
                 "20261125 20261126 20261127 20261128 20261129 20261130 20261201 20261202 "
                 "20261203 20261204 20261205 20261206 20261207 20261208 20261209 20261210"}),
    [](const ::testing::TestParamInfo<RuleCase>& param) { return std::string(param.param.name); });

TEST_F(Retention, OnlyTheLoggersOwnNamesAreConsidered) {
    PutEarlierDays("app_", 5);
    const std::vector<std::string> foreign = {
        "other_20261101.log",  // another prefix
        "app_20261101.xml",    // another form's extension
        "app_20261101.log.1",  // another tool's rotation
        "app_20261101.log.gz.bak",
        "app_2026110112.log",  // hourly digits
        "app_202611.log",      // monthly digits
        "app_2026110.log",     // seven digits
        "app_20261301.log",    // month 13
        "app_20260230.log",    // 30 February
        "app_20261100.log",    // day 0
        "app_2026-1101.log",   // no digit
        "app_00001101.log",    // year 0
        "Syslogex.xsl",
        "app_.log",
    };
    for (const std::string& name : foreign) {
        Put(name, 77);
    }
    fs::create_directory(dir.path() / "app_20261102.log");  // a directory with a matching name
#if !defined(_WIN32)
    Put("elsewhere.txt", 33);
    fs::create_symlink(dir.path() / "elsewhere.txt", dir.path() / "app_20261103.log");
#endif
    std::set<std::string> expected(foreign.begin(), foreign.end());
    expected.insert({"app_20261102.log/", "app_20261209.log", "app_20261210.log"});
#if !defined(_WIN32)
    expected.insert({"app_20261103.log", "elsewhere.txt"});
#endif
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
    log.SetRetention(1, 0, 0);
    ASSERT_TRUE(log.Log("sweep"));
    std::string list;
    for (const std::string& name : expected) {
        list += (list.empty() ? "" : " ") + name;
    }
    EXPECT_EQ(ListFiles(dir.path()), list);
    for (const std::string& name : foreign) {
        EXPECT_EQ(ReadFileBytes(dir.path() / name), std::string(77, 'x')) << name;
    }
    EXPECT_TRUE(fs::is_directory(dir.path() / "app_20261102.log"));
#if !defined(_WIN32)
    EXPECT_TRUE(fs::is_symlink(dir.path() / "app_20261103.log"));
    EXPECT_EQ(ReadFileBytes(dir.path() / "elsewhere.txt"), std::string(33, 'x'));
#endif
}

TEST_F(Retention, ACompressedPeriodIsOnePeriodWithItsName) {
    Put("app_20261201.log.gz", 400 * 1024);
    Put("app_20261202.log", 400 * 1024);
    Put("app_20261202.log.gz", 400 * 1024);
    Put("app_20261203.log.gz", 400 * 1024);
    Put("app_20261209.log");
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
    log.SetRetention(3, 0, 0);
    ASSERT_TRUE(log.Log("today"));
    // 10, 9 and 3 December are the newest three periods.
    EXPECT_EQ(ListFiles(dir.path()), "app_20261203.log.gz app_20261209.log app_20261210.log");
    // Newest first, 2 December's two files pass 1 MiB together with the 3rd's.
    Put("app_20261202.log", 400 * 1024);
    Put("app_20261202.log.gz", 400 * 1024);
    log.SetRetention(0, 0, 1);
    EXPECT_EQ(log.RemoveOldFiles(), 2);
    EXPECT_EQ(ListFiles(dir.path()), "app_20261203.log.gz app_20261209.log app_20261210.log");
}

TEST_F(Retention, AClockSetBackKeepsTheLaterPeriods) {
    PutEarlierDays("app_", 10);
    for (int day = 20; day <= 22; ++day) {
        Put("app_202612" + std::to_string(day) + ".log");
    }
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
    log.SetRetention(1, 1, 1);
    ASSERT_TRUE(log.Log("the clock went back"));
    EXPECT_EQ(Kept("app_"), "20261209 20261210 20261220 20261221 20261222");
}

TEST_F(Retention, TheSweepRunsOncePerPeriodAndCoversEarlierRuns) {
    PutEarlierDays("app_", 4);
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
    log.SetRetention(2, 0, 0);
    ASSERT_TRUE(log.Log("first call after the start"));
    EXPECT_EQ(Kept("app_"), "20261209 20261210");
    Put("app_20261201.log");  // appears within the period: the next period's sweep takes it
    ASSERT_TRUE(log.Log("same day"));
    EXPECT_EQ(Kept("app_"), "20261201 20261209 20261210");
    clock.Set(2026, 12, 11, 0, 0, 1);
    ASSERT_TRUE(log.Log("next day"));
    EXPECT_EQ(Kept("app_"), "20261210 20261211");
}

TEST_F(Retention, RemoveOldFilesReportsWhatItDid) {
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
    log.SetRetention(2, 0, 0);
    ASSERT_TRUE(log.Log("today"));
    EXPECT_EQ(log.RemoveOldFiles(), 0);
    PutEarlierDays("app_", 6);
    EXPECT_EQ(log.RemoveOldFiles(), 5);
    log.SetRetention(0, 0, 0);
    PutEarlierDays("app_", 6);
    EXPECT_EQ(log.RemoveOldFiles(), 0);  // no rule: nothing is even read

    log.SetRetention(2, 0, 0);
    log.SetLogMark(SLM_DAY, 0, dir.Join("gone/app_").c_str());
    EXPECT_EQ(log.RemoveOldFiles(), -1);
    log.SetLogMark(SLM_SINGLE, 0, dir.Join("app_20261204.log").c_str());
    EXPECT_EQ(log.RemoveOldFiles(), 0);  // single files are not concerned
    EXPECT_TRUE(fs::exists(dir.path() / "app_20261204.log"));
}

TEST_F(Retention, AFileThatCannotBeRemovedIsTriedAgainAtTheNextSweep) {
    Put("app_20261209.log");
    Put("app_20261206.log");
    const std::string held = dir.Join("app_20261206.log");
#if defined(_WIN32)
    // Another handle without delete sharing: DeleteFile fails with a sharing violation.
    logtrace::os::FileHandle holder = nullptr;
    ASSERT_TRUE(logtrace::os::FileOpenExisting(held.c_str(), &holder));
#else
    // Root removes any file of a writable directory: the seam fails the first removal.
    seam::InjectFault(seam::Call::kRemove, 1);
#endif
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
    log.SetRetention(2, 0, 0);
    ASSERT_TRUE(log.Log("a failed removal does not fail the call"));
    EXPECT_EQ(Kept("app_"), "20261206 20261209 20261210");
#if defined(_WIN32)
    logtrace::os::FileClose(holder);
#endif
    EXPECT_EQ(log.RemoveOldFiles(), 1);
    EXPECT_EQ(Kept("app_"), "20261209 20261210");
}

TEST_F(Retention, TheExtendedLoggerSweepsItsOwnForm) {
    for (int hour = 0; hour < 40; ++hour) {
        // 40 hours before 10 December 12:00 and its own hour, as XML documents.
        const int back = 40 - hour;
        const int day = back > 12 ? 8 + (12 - back + 48) / 24 : 10;
        const int at = (12 - back + 48) % 24;
        char name[64];
        snprintf(name, sizeof name, "events_202612%02d%02d.xml", day, at);
        Put(name);
    }
    Put("events_2026120811.log");  // the text form's name: another logger's
    CSysLogEx log;
    log.SetLogMark(SLX_HOUR | SLX_XML | SLX_FILE, 0, dir.Join("events_").c_str());
    log.SetRetention(5, 0, 0);
    ASSERT_TRUE(log.Log("hour twelve"));
    EXPECT_EQ(Kept("events_", 10, ".xml"),
              "2026121008 2026121009 2026121010 2026121011 2026121012");
    EXPECT_TRUE(fs::exists(dir.path() / "events_2026120811.log"));
    ExpectWellFormedXml(dir.path() / "events_2026121012.xml");

    CSysLogEx text;
    text.SetLogMark(SLX_HOUR | SLX_FILE, 0, dir.Join("events_").c_str());
    text.SetRetention(0, 0, 0);
    EXPECT_EQ(text.RemoveOldFiles(), 0);
    text.SetRetention(0, 1, 0);
    EXPECT_EQ(text.RemoveOldFiles(), 1);  // the text file, which ended two days ago
    EXPECT_EQ(Kept("events_", 10, ".xml"),
              "2026121008 2026121009 2026121010 2026121011 2026121012");
}

// Week names are the weeks of the year (day of the year / 7 + 1) cut at month ends: 1
// December is in week 48, whose November part is the period just before.
TEST_F(Retention, WeeksAndMonthsAreOrderedAndAgedByTheirPeriods) {
    for (const char* week : {"20261144", "20261145", "20261146", "20261147", "20261148"}) {
        Put(std::string("week_") + week + ".log");
    }
    Put("week_20261201.log", 77);  // December has no week 1: not a weekly name
    clock.Set(2026, 12, 1, 9, 0, 0);
    CSysLog weekly;
    weekly.SetLogMark(SLM_WEEK, 0, dir.Join("week_").c_str());
    weekly.SetRetention(1, 0, 0);
    ASSERT_TRUE(weekly.Log("week 48"));
    EXPECT_EQ(Kept("week_"), "20261148 20261201 20261248");

    for (const char* month : {"202607", "202608", "202609", "202610", "202611"}) {
        Put(std::string("month_") + month + ".log");
    }
    clock.Set(2026, 12, 15, 9, 0, 0);
    CSysLog monthly;
    monthly.SetLogMark(SLM_MONTH, 0, dir.Join("month_").c_str());
    // October ended on 1 November, 44 days and 9 hours ago; September 74 days ago.
    monthly.SetRetention(0, 44, 0);
    ASSERT_TRUE(monthly.Log("December"));
    EXPECT_EQ(Kept("month_", 6), "202611 202612");
}

// A daily logger that runs for 400 days keeping 30 days, with files of earlier runs and
// foreign files beside it: after every day's first call exactly the last 30 days' files
// are there (the current one and the one before it always among them).
TEST_F(Retention, FourHundredDaysKeepExactlyWhatTheRulesKeep) {
    const Date start{2026, 1, 1};
    for (int back = 1; back <= 50; ++back) {
        Put("app_" + start.Plus(-back).Digits() + ".log");
    }
    Put("app_20250101.log.1", 77);
    Put("app_2025010112.log", 77);
    Put("apps_20250101.log", 77);
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
    log.SetRetention(30, 30, 0);
    for (int day = 0; day < 400; ++day) {
        const Date today = start.Plus(day);
        clock.Set(today.year, today.month, today.day, 9, 30, 0);
        ASSERT_TRUE(log.Log("day %d", day));
        std::string expected;
        for (int back = 29; back >= 0; --back) {
            expected += (back == 29 ? "" : " ") + today.Plus(-back).Digits();
        }
        ASSERT_EQ(Kept("app_"), expected) << today.Digits();
    }
    EXPECT_EQ(ReadFileBytes(dir.path() / "app_20250101.log.1"), std::string(77, 'x'));
    EXPECT_EQ(ReadFileBytes(dir.path() / "app_2025010112.log"), std::string(77, 'x'));
    EXPECT_EQ(ReadFileBytes(dir.path() / "apps_20250101.log"), std::string(77, 'x'));
}

}  // namespace
}  // namespace logtrace_test
