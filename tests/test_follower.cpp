// logtrace-cat --follow while the loggers write: records printed once each as they come,
// across an emptied file and into the next period's file, resumed from a state file.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "ext_fixture.h"

namespace {

namespace fs = std::filesystem;

// A follower process whose standard output goes to a file.
class Follower {
  public:
    Follower(const fs::path& out, std::vector<std::string> arguments)
        : m_Out(out), m_Process(WithProgram(std::move(arguments)), out) {}

    // Waits (up to ten seconds) until the output holds `count` lines; returns the output.
    std::string WaitForLines(size_t count) const {
        std::string out;
        for (int wait = 0; wait < 1000; ++wait) {
            out = logtrace_test::ReadFileBytes(m_Out);
            if (static_cast<size_t>(std::count(out.begin(), out.end(), '\n')) >= count) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return out;
    }

  private:
    static std::vector<std::string> WithProgram(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), LOGTRACE_CAT_PATH);
        return arguments;
    }
    fs::path m_Out;
    logtrace_test::ChildProcess m_Process;
};

size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

class Following : public logtrace_test::ExtLoggerTest {
  protected:
    fs::path out = Path("out.txt");
    void SetUp() override { checkXml = false; }  // the output file lies beside the logs
};

TEST_F(Following, PrintsEachRecordOnceAsItComes) {
    CSysLogEx log;
    log.SetLogMark(SLX_SINGLE | SLX_XML | SLX_FILE, 5, Path("events.xml").string().c_str());
    log.Log("first");
    Follower follower(out, {"--follow", Path("events.xml").string()});
    EXPECT_NE(follower.WaitForLines(2).find("first"), std::string::npos);  // day and record
    for (int i = 0; i < 50; ++i) {
        clock.Set(2008, 3, 14, 9, 6, i % 60, i);
        log.Log("record %d;", i);
    }
    const std::string printed = follower.WaitForLines(52);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(Count(printed, "record " + std::to_string(i) + ";"), 1u) << i;
    }
    EXPECT_EQ(Count(printed, "\n"), 52u);
}

// Files larger than what the follower reads at a time (some records of several lines), a
// plain log and an XML document: every record is printed once, in order, also those that
// straddle two reads.
TEST_F(Following, ALargeFileIsPrintedWholeAndOnce) {
    constexpr int kRecords = 12000;  // 10 MB of lines, 11 MB of XML
    const std::string padding(800, 'x');
    {
        CSysLog plain;
        plain.SetLogMark(SLM_SINGLE, 0, Path("large.log").string().c_str());
        CSysLogEx xml;
        xml.SetLogMark(SLX_SINGLE | SLX_XML | SLX_FILE, 0, Path("large.xml").string().c_str());
        for (int i = 0; i < kRecords; ++i) {
            const char* more = i % 100 == 0 ? "\ncontinued" : "";
            plain.Log("record %d; %s%s", i, padding.c_str(), more);
            xml.Log("record %d; %s%s", i, padding.c_str(), more);
        }
    }
    for (const char* file : {"large.log", "large.xml"}) {
        const fs::path printedTo = Path(std::string(file) + ".out");
        Follower follower(printedTo, {"--follow", Path(file).string()});
        const std::string printed = follower.WaitForLines(kRecords + kRecords / 100);
        // The records' numbers as printed, one after another.
        int expected = 0;
        for (size_t at = printed.find("record "); at != std::string::npos;
             at = printed.find("record ", at + 1)) {
            ASSERT_EQ(atoi(printed.c_str() + at + 7), expected)
                << file << ": printed twice, lost or out of order";
            ++expected;
        }
        EXPECT_EQ(expected, kRecords) << file;
        EXPECT_EQ(Count(printed, "continued"), static_cast<size_t>(kRecords / 100)) << file;
    }
}

TEST_F(Following, AnEmptiedFileIsReadFromItsBeginning) {
    CSysLog log;
    log.SetLogMark(SLM_SINGLE_CLEAR, 1, Path("single.log").string().c_str());
    log.Log("before the emptying");
    Follower follower(out, {"--follow", Path("single.log").string()});
    follower.WaitForLines(2);
    log.SetLogMaxSize(10);  // the next line empties the file first
    log.Log("after the emptying");
    const std::string printed = follower.WaitForLines(3);  // the day is not bannered again
    EXPECT_EQ(Count(printed, "before the emptying"), 1u);
    EXPECT_EQ(Count(printed, "after the emptying"), 1u);
}

TEST_F(Following, APatternIsFollowedIntoTheNextPeriodsFile) {
    CSysLogEx log;
    log.SetLogMark(SLX_DAY | SLX_XML | SLX_FILE, 5, (dir.Join("ev_")).c_str());
    log.Log("on the 14th");
    Follower follower(out, {"--follow", "--json", dir.Join("ev_*.xml")});
    follower.WaitForLines(1);
    clock.Set(2008, 3, 15, 0, 0, 1, 0);
    log.Log("on the 15th");
    const std::string printed = follower.WaitForLines(2);
    EXPECT_EQ(Count(printed, "\"date\":\"2008-03-14\""), 1u);
    EXPECT_EQ(Count(printed, "\"date\":\"2008-03-15\",\"time\":\"00:00:01.000\""), 1u);
    EXPECT_EQ(Count(printed, "on the 15th"), 1u);
}

// A follower stopped and started again with its state prints each record once, also the
// ones written meanwhile, in the old period's file and the new one.
TEST_F(Following, AStateFileResumesAfterTheLastRecordPrinted) {
    const std::string state = Path("follow.state").string();
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
    for (int i = 0; i < 5; ++i) {
        log.Log("line %d;", i);
    }
    {
        Follower follower(out, {"--follow", "--state", state, dir.Join("app_*.log")});
        follower.WaitForLines(5);
    }
    for (int i = 5; i < 8; ++i) {
        log.Log("line %d;", i);
    }
    clock.Set(2008, 3, 15, 0, 0, 1, 0);
    for (int i = 8; i < 10; ++i) {
        log.Log("line %d;", i);
    }
    Follower follower(out, {"--follow", "--state", state, dir.Join("app_*.log")});
    const std::string printed = follower.WaitForLines(10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Count(printed, "line " + std::to_string(i) + ";"), 1u) << printed;
    }
    EXPECT_EQ(Count(printed, "\n"), 10u);
}

// Output that cannot be written (a full disk, a closed pipe) ends the follower with an
// error before its state moves past the records that were not delivered: the next
// follower prints them.
TEST_F(Following, AFailedOutputLeavesTheStateBeforeTheRecordsItDidNotPrint) {
    const std::string state = Path("follow.state").string();
    CSysLogEx log;
    log.SetLogMark(SLX_SINGLE | SLX_XML | SLX_FILE, 5, Path("events.xml").string().c_str());
    for (int i = 0; i < 3; ++i) {
        log.Log("record %d;", i);
    }
    std::string ignored;
    EXPECT_EQ(logtrace_test::RunCommand(std::string("timeout 10 ") + LOGTRACE_CAT_PATH +
                                            " --follow --state '" + state + "' '" +
                                            Path("events.xml").string() + "' >/dev/full 2>&1",
                                        &ignored),
              1);
    Follower follower(out, {"--follow", "--state", state, Path("events.xml").string()});
    const std::string printed = follower.WaitForLines(4);  // the day and three records
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Count(printed, "record " + std::to_string(i) + ";"), 1u) << printed;
    }
}

TEST_F(Following, FromTheEndPrintsOnlyNewRecords) {
    CSysLogEx log;
    log.SetLogMark(SLX_SINGLE | SLX_XML | SLX_FILE, 5, Path("events.xml").string().c_str());
    log.Log("old");
    Follower follower(out, {"--follow", "--from-end", Path("events.xml").string()});
    // Records until one is printed: those before the follower reached the end are not.
    std::string printed;
    for (int i = 0; i < 100 && printed.empty(); ++i) {
        log.Log("new %d;", i);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        printed = logtrace_test::ReadFileBytes(out);
    }
    printed = follower.WaitForLines(1);
    EXPECT_EQ(Count(printed, "new "), 1u) << printed;
    EXPECT_EQ(Count(printed, "old"), 0u);
}

}  // namespace
