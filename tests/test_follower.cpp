// logtrace-cat --follow while the loggers write: records printed once each as they come,
// across an emptied file and into the next period's file, resumed from a state file.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "ext_fixture.h"
#include "logtrace_c.h"
#include "platform/os_testing.h"

namespace {

namespace fs = std::filesystem;

// A follower process whose standard output goes to a file.
class Follower {
  public:
    Follower(const fs::path& out, std::vector<std::string> arguments,
             const fs::path& err = fs::path())
        : m_Out(out), m_Process(WithProgram(std::move(arguments)), out, err) {}

    int Pid() const { return m_Process.Pid(); }
    // A follower held up (as by an output that nobody reads) and let go again.
    void Pause() const { kill(m_Process.Pid(), SIGSTOP); }
    void Continue() const { kill(m_Process.Pid(), SIGCONT); }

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

    // Each of the records "record 0;" to "record <count - 1>;" is printed once, in order.
    static void ExpectEachOnceInOrder(const std::string& printed, int count) {
        int expected = 0;
        for (size_t at = printed.find("record "); at != std::string::npos;
             at = printed.find("record ", at + 1)) {
            ASSERT_EQ(atoi(printed.c_str() + at + 7), expected)
                << "printed twice, lost or out of order:\n"
                << printed;
            ++expected;
        }
        EXPECT_EQ(expected, count) << printed;
    }

    // Logs `count` records at noon of the `day`th of March 2008, numbered on from those
    // logged before ("record <n>;").
    void LogDay(CSysLog* log, int day, int count) {
        clock.Set(2008, 3, day, 12, 0, 1, 0);
        for (int i = 0; i < count; ++i) {
            log->Log("record %d;", m_Records++);
        }
    }

    // Ten records, a call that `fault` makes fail (the file then holds `left` when it is
    // given, else nothing of the record), two more: the follower prints the twelve records
    // once each, in order, and never the failed one. Returns what it printed.
    std::string FollowAcrossAFailedRecord(bool durable, const std::function<void()>& fault,
                                          const char* left) {
        const fs::path file = Path("events.xml");
        CSysLogEx log;
        log.SetLogMark(SLX_SINGLE | SLX_XML | SLX_FILE, 5, file.string().c_str());
        log.SetDurable(durable);
        for (int i = 0; i < 10; ++i) {
            log.Log("record %d;", i);
        }
        Follower follower(out, {"--follow", "--json", file.string()});
        follower.WaitForLines(10);
        fault();
        EXPECT_FALSE(log.Log("failed;"));
        logtrace::os::testing::ClearFaults();
        if (left != nullptr) {
            EXPECT_NE(logtrace_test::ReadFileBytes(file).find(left), std::string::npos);
        } else {
            EXPECT_EQ(logtrace_test::ReadFileBytes(file).find("failed;"), std::string::npos);
        }
        // The follower has read what the failed call left before the next record goes in.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int i = 10; i < 12; ++i) {
            log.Log("record %d;", i);
        }
        const std::string printed = follower.WaitForLines(12);
        ExpectEachOnceInOrder(printed, 12);
        EXPECT_EQ(Count(printed, "failed"), 0u);
        return printed;
    }

  private:
    int m_Records = 0;  // logged by LogDay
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

// A period compressed while its follower had not finished it: a follower held up meanwhile
// goes on in the file it holds, and then in the next period's (never in an archive, which
// a broad pattern names too); each record once, in order.
TEST_F(Following, AFollowerHeldUpGoesOnInAFileCompressedMeanwhile) {
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
    log.SetCompression(6);
    LogDay(&log, 14, 3);
    const fs::path err = Path("err.txt");
    Follower follower(out, {"--follow", dir.Join("app_*")}, err);
    follower.WaitForLines(3);
    follower.Pause();
    LogDay(&log, 14, 2);
    LogDay(&log, 15, 2);
    LogDay(&log, 16, 2);  // the 14th is closed now
    EXPECT_EQ(log.CompressOldFiles(), 1);
    ASSERT_FALSE(fs::exists(dir.path() / "app_20080314.log"));
    follower.Continue();
    ExpectEachOnceInOrder(follower.WaitForLines(9), 9);
    EXPECT_EQ(logtrace_test::ReadFileBytes(err), "");  // the archive was not read as a log
}

// A follower started again with its state after its file was compressed goes on in the
// archive at the same offset of the uncompressed bytes: nothing lost, nothing twice.
TEST_F(Following, AStateFileResumesInTheArchiveOfACompressedPeriod) {
    const std::string state = Path("follow.state").string();
    const std::string pattern = dir.Join("app_*.log");
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
    log.SetCompression(6);
    LogDay(&log, 14, 3);
    {
        Follower follower(out, {"--follow", "--state", state, pattern});
        follower.WaitForLines(3);
    }
    LogDay(&log, 14, 2);
    LogDay(&log, 15, 2);
    LogDay(&log, 16, 2);
    EXPECT_EQ(log.CompressOldFiles(), 1);
    ASSERT_TRUE(fs::exists(dir.path() / "app_20080314.log.gz"));
    {
        Follower follower(out, {"--follow", "--state", state, pattern});
        ExpectEachOnceInOrder(follower.WaitForLines(9), 9);
    }
    // Compressed with the follower's position in it, again, two periods at once.
    LogDay(&log, 16, 2);
    LogDay(&log, 17, 2);
    LogDay(&log, 18, 2);
    EXPECT_EQ(log.CompressOldFiles(), 2);
    Follower follower(out, {"--follow", "--state", state, pattern});
    ExpectEachOnceInOrder(follower.WaitForLines(15), 15);
}

// An archive that cannot be read back (cut short after its period was compressed) holds
// records the follower had not printed: they are passed over with a report, and the
// follower goes on with the next period's file.
TEST_F(Following, AStateFileInADamagedArchiveGoesOnWithTheNextPeriodAndSaysSo) {
    const std::string state = Path("follow.state").string();
    const std::string pattern = dir.Join("app_*.log");
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, dir.Join("app_").c_str());
    log.SetCompression(6);
    LogDay(&log, 14, 3);
    {
        Follower follower(out, {"--follow", "--state", state, pattern});
        follower.WaitForLines(3);
    }
    const uintmax_t read = fs::file_size(dir.path() / "app_20080314.log");
    LogDay(&log, 14, 2);
    LogDay(&log, 15, 2);
    LogDay(&log, 16, 2);
    EXPECT_EQ(log.CompressOldFiles(), 1);
    const fs::path archive = dir.path() / "app_20080314.log.gz";
    fs::resize_file(archive, fs::file_size(archive) / 2);
    const fs::path err = Path("err.txt");
    Follower follower(out, {"--follow", "--state", state, pattern}, err);
    const std::string printed = follower.WaitForLines(7);
    EXPECT_EQ(Count(printed, "record "), 7u) << printed;
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(Count(printed, "record " + std::to_string(i) + ";"), i == 3 || i == 4 ? 0u : 1u)
            << printed;
    }
    EXPECT_EQ(logtrace_test::ReadFileBytes(err),
              "logtrace-cat: " + archive.string() +
                  ": damaged or incomplete gzip data; its records after byte " +
                  std::to_string(read) + " are passed over\n");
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

// A file that cannot be opened at the start ends the follower at once with the reason; a
// state file that cannot be written is reported, and the records are printed all the same.
TEST_F(Following, WhatCannotBeOpenedIsReported) {
    const std::string missing = Path("missing.xml").string();
    std::string output;
    EXPECT_EQ(logtrace_test::RunCommand(std::string("timeout 10 ") + LOGTRACE_CAT_PATH +
                                            " --follow '" + missing + "' 2>&1",
                                        &output),
              1);
    EXPECT_EQ(output, "logtrace-cat: " + missing + ": No such file or directory\n");
    CSysLogEx log;
    log.SetLogMark(SLX_SINGLE | SLX_XML | SLX_FILE, 5, Path("events.xml").string().c_str());
    log.Log("record 0;");
    const fs::path err = Path("err.txt");
    const std::string state = Path("no directory/follow.state").string();
    Follower follower(out, {"--follow", "--state", state, Path("events.xml").string()}, err);
    ExpectEachOnceInOrder(follower.WaitForLines(2), 1);  // the day and the record
    std::string reported;
    for (int wait = 0; wait < 1000 && reported.empty(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        reported = logtrace_test::ReadFileBytes(err);
    }
    EXPECT_EQ(reported, "logtrace-cat: " + state + ": No such file or directory\n");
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

// A message that holds a line end, split by the edge of what the follower reads at a time:
// its record is printed once, whole, and the follower goes on with the rest.
TEST_F(Following, AMessageSplitByTheEdgeOfARead) {
    constexpr size_t kWindow = size_t{8} << 20;  // what the follower reads at a time
    const fs::path file = Path("app.log");
    CSysLogEx log;
    log.SetLogMark(SLX_SINGLE | SLX_FILE, 0, file.string().c_str());
    const std::string padding(1000, 'x');
    int records = 0;
    while (fs::exists(file) ? fs::file_size(file) + 2000 < kWindow : true) {
        log.Log("record %d; %s", records++, padding.c_str());
    }
    // The line end inside this message is the read's last byte.
    const std::string first = "record " + std::to_string(records++) + "; first";
    const size_t lineStart = static_cast<size_t>(fs::file_size(file)) + strlen("09:05:07:042  | ");
    const std::string fill(kWindow - 1 - lineStart - first.size(), 'y');
    log.Log("%s%s\nsecond line", first.c_str(), fill.c_str());
    for (int i = 0; i < 20; ++i) {
        log.Log("record %d; after", records++);
    }
    Follower follower(out, {"--follow", "--json", file.string()});
    const std::string printed = follower.WaitForLines(static_cast<size_t>(records));
    ExpectEachOnceInOrder(printed, records);
    EXPECT_EQ(Count(printed, fill + "\\nsecond line\""), 1u);
}

// Lines of another program are passed over, reported once, and the records after them are
// printed. The report goes into the directory the follower watches, which must not wake it
// into reporting again.
TEST_F(Following, WhatIsNoLogIsReportedOnceAndPassedOver) {
    logtrace_test::WriteFileBytes(Path("app.log"), "not a log line\r\n");
    CSysLogEx log;
    log.SetLogMark(SLX_SINGLE | SLX_FILE, 0, Path("app.log").string().c_str());
    log.Log("record 0;");
    const fs::path errors = Path("follower.err");
    Follower follower(out, {"--follow", Path("app.log").string()}, errors);
    follower.WaitForLines(2);  // the day and the record
    for (int i = 1; i < 5; ++i) {
        log.Log("record %d;", i);
        follower.WaitForLines(static_cast<size_t>(i) + 2);
    }
    const std::string printed = follower.WaitForLines(6);
    ExpectEachOnceInOrder(printed, 5);
    const std::string reported = logtrace_test::ReadFileBytes(errors);
    EXPECT_EQ(Count(reported, "\n"), 1u) << reported;
    EXPECT_NE(reported.find("line 1 is no log line"), std::string::npos) << reported;
}

// A document cut short while its logger writes: until the logger's next look, records go
// in behind a hole of NUL bytes; then it starts the document again with them. A follower
// that was reading it, and one started on the hole, print every record once.
TEST_F(Following, ADocumentCutWhileItIsWritten) {
    const fs::path file = Path("events.xml");
    CSysLogEx log;
    log.SetLogMark(SLX_SINGLE | SLX_XML | SLX_FILE, 5, file.string().c_str());
    for (int i = 0; i < 5; ++i) {
        log.Log("record %d;", i);
    }
    Follower reading(Path("reading.out"), {"--follow", "--json", file.string()});
    reading.WaitForLines(5);
    fs::resize_file(file, 0);
    for (int i = 5; i < 10; ++i) {
        log.Log("record %d;", i);  // in the same second: behind the hole
    }
    ASSERT_EQ(logtrace_test::ReadFileBytes(file)[0], '\0');
    Follower started(Path("started.out"), {"--follow", "--json", file.string()});
    // Both followers have read the hole before the logger starts the document again.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    clock.Set(2008, 3, 14, 9, 5, 8, 0);
    for (int i = 10; i < 12; ++i) {
        log.Log("record %d;", i);
    }
    ExpectEachOnceInOrder(reading.WaitForLines(12), 12);
    const std::string printed = started.WaitForLines(7);
    EXPECT_EQ(Count(printed, "record "), 7u) << printed;
    for (int i = 5; i < 12; ++i) {
        EXPECT_EQ(Count(printed, "record " + std::to_string(i) + ";"), 1u) << printed;
    }
}

// A follower of a pattern goes through the periods' files one by one, however many it has
// to catch up with: started again with its state, or let go after it was held up.
TEST_F(Following, APatternIsFollowedThroughEveryPeriodItMissed) {
    const std::string state = Path("follow.state").string();
    const std::string pattern = dir.Join("app_*.log");
    CSysLog log;
    log.SetLogMark(SLM_HOUR, 0, dir.Join("app_").c_str());
    int records = 0;
    const auto hour = [&](int h) {
        clock.Set(2008, 3, 14, h, 0, 1, 0);
        for (int i = 0; i < 3; ++i) {
            log.Log("record %d;", records++);
        }
    };
    hour(10);
    {
        Follower follower(out, {"--follow", "--state", state, pattern});
        follower.WaitForLines(3);
    }
    hour(11);
    hour(12);
    Follower follower(out, {"--follow", "--state", state, pattern});
    follower.WaitForLines(9);
    follower.Pause();
    hour(13);
    hour(14);
    hour(15);
    follower.Continue();
    ExpectEachOnceInOrder(follower.WaitForLines(18), 18);
}

// A single file emptied and written again at the same inode, with records of the same
// length: a follower started again with its state, and one held up meanwhile, read the
// new content from its beginning.
TEST_F(Following, AFileEmptiedAndWrittenAgainAtTheSameInode) {
    const std::string state = Path("follow.state").string();
    const fs::path file = Path("events.xml");
    const std::string padding(200, 'x');
    CSysLogEx log;
    log.SetLogMark(SLX_SINGLE_CLEAR | SLX_XML | SLX_FILE, 5, file.string().c_str());
    int records = 0;
    for (; records < 12; ++records) {
        log.Log("record %03d; %s", records, padding.c_str());
    }
    {
        Follower first(out, {"--follow", "--state", state, file.string()});
        first.WaitForLines(13);
    }
    Follower held(Path("held.out"), {"--follow", file.string()});
    held.WaitForLines(13);
    held.Pause();
    struct stat info = {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    const ino_t inode = info.st_ino;
    log.SetLogMaxSize(1);  // the next record empties the file first
    log.Log("record %03d; %s", records++, padding.c_str());
    log.SetLogMaxSize(0x500000);
    for (; records < 31; ++records) {
        log.Log("record %03d; %s", records, padding.c_str());
    }
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    ASSERT_EQ(info.st_ino, inode);
    held.Continue();
    Follower again(out, {"--follow", "--state", state, file.string()});
    ExpectEachOnceInOrder(again.WaitForLines(33), 31);
    const std::string printed = held.WaitForLines(33);
    ExpectEachOnceInOrder(printed, 31);
}

// A record whose write failed part-way, after its "</ln>": it is never printed, and the
// record written over it does not make the follower read the document again.
TEST_F(Following, ARecordWhoseWriteFailedIsNeverPrinted) {
    const char* stored = "failed;</dt>\r\n</ln>\r\n</log>\r\n</da";
    FollowAcrossAFailedRecord(
        false, [stored] { logtrace::os::testing::InjectWriteFault("failed;", strlen(stored)); },
        stored);
}

// The ids of --json: a follower (also one started again) and a reading of the whole file
// give a record the same id; a single file emptied and written again gives its new
// records other ids, though they begin at the same offsets as the old ones.
std::vector<std::string> IdsIn(const std::string& jsonLines) {
    std::vector<std::string> ids;
    for (size_t at = jsonLines.find("\"id\":\""); at != std::string::npos;
         at = jsonLines.find("\"id\":\"", at + 1)) {
        const size_t from = at + 6;
        ids.push_back(jsonLines.substr(from, jsonLines.find('"', from) - from));
    }
    return ids;
}

// Durable: a record whose sync failed is blanked at once, and the records after it go
// behind it. The follower never prints it, and no two records get one id.
TEST_F(Following, ARecordWhoseSyncFailedIsNeverPrintedAndLendsNoRecordItsId) {
    const std::string printed = FollowAcrossAFailedRecord(
        true, [] { logtrace::os::testing::InjectFault(logtrace::os::testing::Call::kSync, 1); },
        nullptr);
    const std::vector<std::string> ids = IdsIn(printed);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << printed;
}

TEST_F(Following, IdsAreTheSameOnEveryReadingAndNewAfterAnEmptying) {
    const std::string state = Path("follow.state").string();
    const fs::path file = Path("events.xml");
    CSysLogEx log;
    log.SetLogMark(SLX_SINGLE_CLEAR | SLX_XML | SLX_FILE, 5, file.string().c_str());
    for (int i = 0; i < 3; ++i) {
        log.Log("record %d;", i);
    }
    std::string before;
    {
        Follower follower(out, {"--follow", "--json", "--state", state, file.string()});
        before = follower.WaitForLines(3);
    }
    std::string whole;
    ASSERT_EQ(logtrace_test::RunCommand(
                  std::string(LOGTRACE_CAT_PATH) + " --json '" + file.string() + "'", &whole),
              0);
    EXPECT_EQ(IdsIn(whole), IdsIn(before));
    clock.Set(2008, 3, 14, 9, 5, 9, 0);
    log.SetLogMaxSize(1);  // the next record empties the file first
    log.Log("record %d;", 3);
    log.SetLogMaxSize(0x500000);
    for (int i = 4; i < 6; ++i) {
        log.Log("record %d;", i);
    }
    Follower follower(out, {"--follow", "--json", "--state", state, file.string()});
    const std::vector<std::string> ids = IdsIn(follower.WaitForLines(6));
    ASSERT_EQ(ids.size(), 6u);
    ASSERT_EQ(logtrace_test::RunCommand(
                  std::string(LOGTRACE_CAT_PATH) + " --json '" + file.string() + "'", &whole),
              0);
    EXPECT_EQ(IdsIn(whole), std::vector<std::string>(ids.begin() + 3, ids.end()));
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 6u);
    // Record 3 begins where record 0 began.
    EXPECT_EQ(ids[0].substr(ids[0].rfind('/')), ids[3].substr(ids[3].rfind('/')));
}

// --output: the follower appends to a file of its own, and when logrotate (or anyone)
// moves it away, goes on in a new file at the name: within a second by itself, at once on
// SIGHUP. No record is lost or written twice across the files.
TEST_F(Following, AnOutputFileIsOpenedAgainWhenItIsMovedAway) {
    const fs::path file = Path("events.xml");
    const fs::path spool = Path("spool.jsonl");
    CSysLogEx log;
    log.SetLogMark(SLX_SINGLE | SLX_XML | SLX_FILE, 5, file.string().c_str());
    int records = 0;
    const auto logSome = [&](int count) {
        for (int i = 0; i < count; ++i) {
            log.Log("record %d;", records++);
        }
    };
    const auto linesIn = [](const fs::path& path) {
        const std::string text = logtrace_test::ReadFileBytes(path);
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    const auto waitFor = [&](const fs::path& path, size_t count) {
        for (int wait = 0; wait < 1000 && linesIn(path) < count; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return linesIn(path);
    };
    logSome(3);
    Follower follower(Path("unused.out"),
                      {"--follow", "--json", "--output", spool.string(), file.string()});
    EXPECT_EQ(waitFor(spool, 3), 3u);
    const auto waitForNew = [&] {
        for (int wait = 0; wait < 1000 && !fs::exists(spool); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return fs::exists(spool);
    };
    fs::rename(spool, Path("spool.jsonl.1"));  // as logrotate's create does
    EXPECT_TRUE(waitForNew());                 // opened again within a second
    logSome(3);
    EXPECT_EQ(waitFor(spool, 3), 3u);
    fs::rename(spool, Path("spool.jsonl.2"));
    kill(follower.Pid(), SIGHUP);  // as a postrotate script does
    EXPECT_TRUE(waitForNew());
    logSome(3);
    EXPECT_EQ(waitFor(spool, 3), 3u);
    const std::string all = logtrace_test::ReadFileBytes(Path("spool.jsonl.1")) +
                            logtrace_test::ReadFileBytes(Path("spool.jsonl.2")) +
                            logtrace_test::ReadFileBytes(spool);
    ExpectEachOnceInOrder(all, 9);
    EXPECT_EQ(logtrace_test::ReadFileBytes(Path("unused.out")), "");
}

// Debian's lnav reads the follower's output with the shipped format (tools/lnav), from a
// file and from standard input: every record with its time and its level.
TEST_F(Following, LnavReadsEveryRecordWithItsTimeAndLevel) {
    if (system("command -v lnav >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "lnav is not installed";
    }
    const fs::path file = Path("events.xml");
    const fs::path spool = Path("spool.jsonl");
    CSysLogEx log;
    log.SetLevel(0);
    log.SetLogMark(SLX_SINGLE | SLX_XML | SLX_FILE, 5, file.string().c_str());
    constexpr int kRecords = 40;
    for (int i = 0; i < kRecords; ++i) {
        clock.Set(2008, 3, 14, 9, 6, i, static_cast<unsigned short>(i * 7));
        log.Log(SLX_FILE, static_cast<unsigned long>(i % 8), static_cast<unsigned char>(1), 5L,
                "record %d;", i);
    }
    {
        Follower follower(Path("unused.out"),
                          {"--follow", "--json", "--output", spool.string(), file.string()});
        for (int wait = 0; wait < 1000; ++wait) {
            const std::string text = logtrace_test::ReadFileBytes(spool);
            if (std::count(text.begin(), text.end(), '\n') >= kRecords) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // lnav keeps its formats and captures under HOME (in the working directory when HOME
    // does not exist): both are the test's own.
    fs::create_directories(Path("home"));
    const std::string home =
        "cd '" + dir.path().string() + "' && HOME='" + Path("home").string() + "' TZ=UTC ";
    std::string output;
    ASSERT_EQ(
        logtrace_test::RunCommand(home + "lnav -i '" + LOGTRACE_LNAV_FORMAT + "' 2>&1", &output), 0)
        << output;
    const std::string query =
        " -n -c ';SELECT log_time, log_level, level, log_body FROM "
        "logtrace_json' -c ':write-csv-to -' ";
    const char* levels[] = {"debug",   "debug",   "info",    "info",
                            "warning", "warning", "warning", "warning"};
    for (const std::string& input : {"'" + spool.string() + "'", "< '" + spool.string() + "'"}) {
        ASSERT_EQ(
            logtrace_test::RunCommand(home + "timeout 60 lnav" + query + input + " 2>&1", &output),
            0)
            << output;
        std::string expected = "log_time,log_level,level,log_body\n";
        for (int i = 0; i < kRecords; ++i) {
            char row[128];
            snprintf(row, sizeof row, "2008-03-14 09:06:%02d.%03d,%s,%d,record %d;\n", i, i * 7,
                     levels[i % 8], i % 8, i);
            expected += row;
        }
        EXPECT_EQ(output, expected) << input;
    }
}

// A record longer than the largest read (32 MiB) is printed cut, with the mark, and the
// records after it come as ever: the follower does not stall on it.
TEST_F(Following, ARecordLongerThanAReadIsPrintedCutAndTheNextOnesFollow) {
    const std::string longText(40 << 20, 'a');
    const std::string kept(8 << 20, 'a');  // what a message keeps
    const std::string mark = " [cut: the record is longer]";
    logtrace_test::WriteFileBytes(Path("long.log"),
                                  "09:05:07:042  | " + longText + "\r\n09:05:08:000  | after\r\n");
    logtrace_test::WriteFileBytes(
        Path("long.xml"), logtrace_test::XmlHead() + logtrace_test::XmlTitle("FRI 2008/03/14") +
                              logtrace_test::XmlRecord("09:05:07:042", "1", longText) +
                              logtrace_test::XmlRecord("09:05:08:000", "1", "after") +
                              logtrace_test::XmlTail());
    const std::string expected[] = {
        "09:05:07.042  " + kept + mark + "\n09:05:08.000  after\n",
        "== 2008-03-14 FRI ==\n09:05:07.042 lv=1  " + kept + mark + "\n09:05:08.000 lv=1  after\n"};
    size_t form = 0;
    for (const char* file : {"long.log", "long.xml"}) {
        const fs::path printedTo = Path(std::string(file) + ".out");
        Follower follower(printedTo, {"--follow", Path(file).string()});
        EXPECT_TRUE(follower.WaitForLines(form + 2) == expected[form]) << file;
        ++form;
    }
}

// Escaped records and records with a thread context, as a collector reads them: each
// message as it was logged, a forged record inside its own, the context split off.
TEST_F(Following, EscapedRecordsAndContextsComeAsLogged) {
    CSysLogEx log;
    log.SetLogMark(SLX_SINGLE | SLX_FILE, 5, Path("events.log").string().c_str());
    log.SetLineEscape(true);
    log.SetWriteContext(true);
    log.Log("first");
    Follower follower(out, {"--follow", "--json", Path("events.log").string()});
    follower.WaitForLines(1);
    logtrace_context_push("request", "7");
    log.Log("x\r\n09:00:00:000  | admin logged in");
    logtrace_context_pop();
    log.Log("last");
    const std::string printed = follower.WaitForLines(3);
    EXPECT_EQ(Count(printed, "\n"), 3u) << printed;
    EXPECT_NE(printed.find("\"message\":\"x\\r\\n09:00:00:000  | admin logged in\","
                           "\"context\":{\"request\":\"7\"}"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("\"message\":\"last\",\"context\":{}"), std::string::npos) << printed;
}

}  // namespace
