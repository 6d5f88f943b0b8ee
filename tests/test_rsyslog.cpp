// A real collector behind the follower: a private rsyslogd (its own configuration, work
// directory and pid file; no system socket) reads with imfile the JSON Lines that
// logtrace-cat --follow writes, and writes them on with omfile. The host logs numbered
// records across a day change while the follower and rsyslogd are each stopped and
// started again: every record arrives once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "ext_fixture.h"

namespace {

namespace fs = std::filesystem;

const char kRsyslogd[] = "/usr/sbin/rsyslogd";

// A committed configuration with its example's paths (and port) replaced by the test's,
// and a work directory of its own.
std::string Configuration(const std::string& committed, const fs::path& work,
                          const std::vector<std::pair<std::string, std::string>>& replacements) {
    std::string conf = logtrace_test::ReadFileBytes(committed);
    for (const auto& [from, to] : replacements) {
        const size_t at = conf.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) {
            conf.replace(at, from.size(), to);
        }
    }
    fs::create_directories(work);
    return "global(workDirectory=\"" + work.string() + "\")\n" + conf;
}

std::string Configuration(const fs::path& dir) {
    return Configuration(LOGTRACE_RSYSLOG_CONF, dir / "rsyslog-work",
                         {{"File=\"/var/log/logtrace/myservice/events.jsonl\"",
                           "File=\"" + (dir / "events.jsonl").string() + "\""},
                          {"File=\"/var/log/collected/myservice.jsonl\"",
                           "File=\"" + (dir / "collected.jsonl").string() + "\""}});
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

// The host logs numbered records into a daily document; the follower, as the recipes run
// it, ships that logger's names into a spool of JSON Lines.
class Rsyslog : public logtrace_test::ExtLoggerTest {
  protected:
    void SetUp() override {
        checkXml = false;  // rsyslog's own files lie beside the logs
        if (access(kRsyslogd, X_OK) != 0) {
            GTEST_SKIP() << "rsyslog is not installed";
        }
        log.SetLevel(0);
        log.SetLogMark(SLX_DAY | SLX_XML | SLX_FILE, 0, dir.Join("ev_").c_str());
    }
    void LogRecords(int count) {
        for (int end = next + count; next < end; ++next) {
            ASSERT_TRUE(log.Log("record %d;", next));
        }
    }
    std::vector<std::string> Follower(const fs::path& spool) const {
        return {LOGTRACE_CAT_PATH,
                "--follow",
                "--json",
                "--state",
                Path("follow.state").string(),
                "--output",
                spool.string(),
                dir.Join("ev_*.xml")};
    }
    CSysLogEx log;
    int next = 0;
};

TEST_F(Rsyslog, EveryRecordArrivesOnceAcrossRestartsAndADayChange) {
    const fs::path conf = Path("rsyslog.conf");
    logtrace_test::WriteFileBytes(conf, Configuration(dir.path()));
    const std::vector<std::string> rsyslogd = {kRsyslogd,     "-n", "-f",
                                               conf.string(), "-i", Path("rsyslogd.pid").string()};
    const fs::path lines = Path("events.jsonl");
    const std::vector<std::string> follower = Follower(lines);
    LogRecords(200);
    auto collector = std::make_unique<logtrace_test::ChildProcess>(rsyslogd, fs::path());
    auto reader = std::make_unique<logtrace_test::ChildProcess>(follower, fs::path());
    LogRecords(200);
    Collected(dir.path() / "collected.jsonl", 400);
    reader.reset();  // the follower stops, records go on, the follower resumes
    LogRecords(200);
    reader = std::make_unique<logtrace_test::ChildProcess>(follower, fs::path());
    Collected(dir.path() / "collected.jsonl", 600);
    collector.reset();  // rsyslogd stops (TERM), records go on, rsyslogd starts again
    LogRecords(200);
    collector = std::make_unique<logtrace_test::ChildProcess>(rsyslogd, fs::path());
    clock.Set(2008, 3, 15, 0, 0, 1, 0);  // the next day's file
    LogRecords(100);
    reader.reset();  // and the follower restarts across the day change
    LogRecords(100);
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

// The longest record, a message of 4,095 characters that each need a \\u escape in JSON
// (about 25 KB of JSON), passes through the shipped configuration whole.
TEST_F(Rsyslog, TheLongestRecordArrivesWhole) {
    const fs::path conf = Path("rsyslog.conf");
    logtrace_test::WriteFileBytes(conf, Configuration(dir.path()));
    CSysLogEx text;  // a text log: XML would show the control characters as "?"
    text.SetLogMark(SLX_SINGLE | SLX_FILE, 0, Path("app.log").string().c_str());
    const std::string message = "record 0;" + std::string(4095 - 9, '\x01');
    ASSERT_TRUE(text.Log("%s", message.c_str()));
    logtrace_test::ChildProcess collector(
        {kRsyslogd, "-n", "-f", conf.string(), "-i", Path("rsyslogd.pid").string()}, fs::path());
    logtrace_test::ChildProcess reader({LOGTRACE_CAT_PATH, "--follow", "--json", "--output",
                                        Path("events.jsonl").string(), Path("app.log").string()},
                                       fs::path());
    Collected(dir.path() / "collected.jsonl", 1);
    std::string escaped;
    for (size_t i = 9; i < message.size(); ++i) {
        escaped += "\\u0001";
    }
    const std::string collected = logtrace_test::ReadFileBytes(dir.path() / "collected.jsonl");
    EXPECT_NE(collected.find("\"message\":\"record 0;" + escaped + "\",\"id\":"), std::string::npos)
        << collected.size() << " bytes collected";
    EXPECT_EQ(std::count(collected.begin(), collected.end(), '\n'), 1);
}

// A port that nobody listens on now, for a private RELP server.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return -1;
    }
    close(fd);
    return ntohs(address.sin_port);
}

// The central path: the host logs across a day change, the follower writes the spool, a
// client rsyslogd sends it over RELP to a server rsyslogd (both private, on 127.0.0.1);
// the follower, the server and the client are each stopped and started again. At the
// server every record is there once after dropping copies by id; RELP may deliver some
// twice, and the test says how many.
TEST_F(Rsyslog, RelpDeliversEveryRecordAcrossRestartsOfEachPart) {
    const bool relp = fs::exists("/usr/lib/x86_64-linux-gnu/rsyslog/omrelp.so") ||
                      fs::exists("/usr/lib/rsyslog/omrelp.so");
    if (!relp) {
        GTEST_SKIP() << "rsyslog-relp is not installed";
    }
    const int port = FreePort();
    ASSERT_GT(port, 0);
    const std::string portText = "port=\"" + std::to_string(port) + "\"";
    logtrace_test::WriteFileBytes(
        Path("client.conf"),
        Configuration(LOGTRACE_RSYSLOG_DIR "/relp-client.conf", dir.path() / "client-work",
                      {{"File=\"/var/log/logtrace/myservice/events.jsonl\"",
                        "File=\"" + Path("events.jsonl").string() + "\""},
                       {"target=\"collector.example.net\" port=\"2514\"",
                        "target=\"127.0.0.1\" " + portText}}));
    logtrace_test::WriteFileBytes(
        Path("server.conf"),
        Configuration(LOGTRACE_RSYSLOG_DIR "/relp-server.conf", dir.path() / "server-work",
                      {{"input(type=\"imrelp\" port=\"2514\"", "input(type=\"imrelp\" " + portText},
                       {"File=\"/var/log/collected/logtrace.jsonl\"",
                        "File=\"" + Path("central.jsonl").string() + "\""}}));
    const auto rsyslogd = [this](const char* name) {
        return std::vector<std::string>{kRsyslogd, "-n",
                                        "-f",      Path(std::string(name) + ".conf").string(),
                                        "-i",      Path(std::string(name) + ".pid").string()};
    };
    const std::vector<std::string> follower = Follower(Path("events.jsonl"));
    using Process = logtrace_test::ChildProcess;
    const fs::path central = Path("central.jsonl");
    LogRecords(200);
    auto server = std::make_unique<Process>(rsyslogd("server"), fs::path(), Path("server.err"));
    auto client = std::make_unique<Process>(rsyslogd("client"), fs::path(), Path("client.err"));
    auto reader = std::make_unique<Process>(follower, fs::path());
    LogRecords(200);
    Collected(central, 400);
    reader.reset();  // the follower stops; records go on; it resumes from its state
    LogRecords(200);
    reader = std::make_unique<Process>(follower, fs::path());
    Collected(central, 600);
    server.reset();  // the server goes away: the client keeps the records, retries
    LogRecords(200);
    clock.Set(2008, 3, 15, 0, 0, 1, 0);  // the next day's file
    LogRecords(100);
    server = std::make_unique<Process>(rsyslogd("server"), fs::path(), Path("server.err"));
    Collected(central, 900);
    client.reset();  // the client restarts
    LogRecords(50);
    client = std::make_unique<Process>(rsyslogd("client"), fs::path(), Path("client.err"));
    LogRecords(50);

    // At the server, by id: every record once, none cut.
    Collected(central, 1000);  // until all have arrived, or thirty seconds
    std::map<std::string, int> byId;
    const std::string text = logtrace_test::ReadFileBytes(central);
    size_t lines = 0;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        const std::string line = text.substr(start, end - start);
        ++lines;
        const size_t id = line.find("\"id\":\"");
        const size_t number = line.find("record ");
        ASSERT_TRUE(id != std::string::npos && number != std::string::npos &&
                    line.compare(line.size() - 2, 2, "\"}") == 0)
            << "a line that is no whole record: " << line;
        byId[line.substr(id, line.find('"', id + 6) - id)] = atoi(line.c_str() + number + 7);
    }
    std::multiset<int> unique;
    for (const auto& entry : byId) {
        unique.insert(entry.second);
    }
    for (int n = 0; n < 1000; ++n) {
        EXPECT_EQ(unique.count(n), 1u) << "record " << n;
    }
    EXPECT_EQ(unique.size(), 1000u);
    if (unique.size() != 1000u) {  // what the two rsyslogd said, for the failure
        std::cout << "missing:";
        for (int n = 0; n < 1000; ++n) {
            std::cout << (unique.count(n) == 0 ? " " + std::to_string(n) : "");
        }
        std::cout << "\nclient:\n"
                  << logtrace_test::ReadFileBytes(Path("client.err")) << "\nserver:\n"
                  << logtrace_test::ReadFileBytes(Path("server.err")) << "\n";
    }
    std::cout << "RELP delivered " << lines - byId.size() << " duplicate(s) of " << lines
              << " lines; " << byId.size() << " records by id\n";
}

}  // namespace
