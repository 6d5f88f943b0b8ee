// A real collector behind the follower: a private rsyslogd (its own configuration, work
// directory and pid file; no system socket) reads with imfile the JSON Lines that
// logtrace-cat --follow writes, and writes them on with omfile. The host logs numbered
// records across a day change while the follower and rsyslogd are each stopped and
// started again: every record arrives once.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "ext_fixture.h"

namespace {

namespace fs = std::filesystem;

const char kRsyslogd[] = "/usr/sbin/rsyslogd";

// The committed configuration, with the example's paths replaced by the test's.
std::string Configuration(const fs::path& dir) {
    std::string conf = logtrace_test::ReadFileBytes(LOGTRACE_RSYSLOG_CONF);
    const auto replace = [&conf](const std::string& from, const std::string& to) {
        const size_t at = conf.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) {
            conf.replace(at, from.size(), to);
        }
    };
    replace("File=\"/var/log/myservice/events.jsonl\"",
            "File=\"" + (dir / "events.jsonl").string() + "\"");
    replace("File=\"/var/log/collected/myservice.jsonl\"",
            "File=\"" + (dir / "collected.jsonl").string() + "\"");
    fs::create_directories(dir / "rsyslog-work");
    return "global(workDirectory=\"" + (dir / "rsyslog-work").string() + "\")\n" + conf;
}

// The record numbers that arrived, and how often; waits until `count` are there (up to
// thirty seconds).
std::multiset<int> Collected(const fs::path& file, size_t count) {
    std::multiset<int> ids;
    for (int wait = 0; wait < 3000; ++wait) {
        ids.clear();
        const std::string text = logtrace_test::ReadFileBytes(file);
        for (size_t at = text.find("record "); at != std::string::npos;
             at = text.find("record ", at + 1)) {
            ids.insert(atoi(text.c_str() + at + 7));
        }
        if (ids.size() >= count) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ids;
}

class Rsyslog : public logtrace_test::ExtLoggerTest {};

TEST_F(Rsyslog, EveryRecordArrivesOnceAcrossRestartsAndADayChange) {
    if (access(kRsyslogd, X_OK) != 0) {
        GTEST_SKIP() << "rsyslog is not installed";
    }
    checkXml = false;  // rsyslog's own files lie beside the logs
    const fs::path conf = Path("rsyslog.conf");
    logtrace_test::WriteFileBytes(conf, Configuration(dir.path()));
    const std::vector<std::string> rsyslogd = {kRsyslogd,     "-n", "-f",
                                               conf.string(), "-i", Path("rsyslogd.pid").string()};
    const fs::path lines = Path("events.jsonl");
    const std::vector<std::string> follower = {LOGTRACE_CAT_PATH,
                                               "--follow",
                                               "--json",
                                               "--state",
                                               Path("follow.state").string(),
                                               "--output",
                                               lines.string(),
                                               dir.Join("ev_*.xml")};
    CSysLogEx log;
    log.SetLevel(0);
    log.SetLogMark(SLX_DAY | SLX_XML | SLX_FILE, 0, dir.Join("ev_").c_str());
    int next = 0;
    const auto logRecords = [&log, &next](int count) {
        for (int end = next + count; next < end; ++next) {
            ASSERT_TRUE(log.Log("record %d;", next));
        }
    };
    logRecords(200);
    auto collector = std::make_unique<logtrace_test::ChildProcess>(rsyslogd, fs::path());
    auto reader = std::make_unique<logtrace_test::ChildProcess>(follower, fs::path());
    logRecords(200);
    Collected(dir.path() / "collected.jsonl", 400);
    reader.reset();  // the follower stops, records go on, the follower resumes
    logRecords(200);
    reader = std::make_unique<logtrace_test::ChildProcess>(follower, fs::path());
    Collected(dir.path() / "collected.jsonl", 600);
    collector.reset();  // rsyslogd stops (TERM), records go on, rsyslogd starts again
    logRecords(200);
    collector = std::make_unique<logtrace_test::ChildProcess>(rsyslogd, fs::path());
    clock.Set(2008, 3, 15, 0, 0, 1, 0);  // the next day's file
    logRecords(100);
    reader.reset();  // and the follower restarts across the day change
    logRecords(100);
    reader = std::make_unique<logtrace_test::ChildProcess>(follower, fs::path());

    // The follower wrote each record once, and rsyslog passed each on once.
    const std::multiset<int> followed = Collected(lines, 1000);
    for (int id = 0; id < 1000; ++id) {
        EXPECT_EQ(followed.count(id), 1u) << "record " << id << " in the follower's output";
    }
    const std::multiset<int> ids = Collected(dir.path() / "collected.jsonl", 1000);
    for (int id = 0; id < 1000; ++id) {
        EXPECT_EQ(ids.count(id), 1u) << "record " << id;
    }
    EXPECT_EQ(ids.size(), 1000u);
    EXPECT_TRUE(fs::exists(Path("ev_20080315.xml")));
}

}  // namespace
