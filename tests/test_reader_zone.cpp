// logtrace-cat --tz: the files hold the writer's local time without a zone, and a reader
// in another zone names the writer's, for the timestamps' UTC offsets (the follower too).
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>

#include "ext_fixture.h"

namespace {

namespace fs = std::filesystem;

class ReaderZone : public logtrace_test::ExtLoggerTest {
  protected:
    // One record at 09:05:07.042 on Friday 14 March 2008 (New York kept summer time then,
    // Shanghai is UTC+8 all year).
    void SetUp() override {
        checkXml = false;  // the follower's output lies beside the document
        CSysLogEx log;
        log.SetLevel(0);
        log.SetLogMark(SLX_SINGLE | SLX_XML | SLX_FILE, 5, Path("events.xml").string().c_str());
        log.Log(SLX_FILE, LOGTRACE_LEVEL_WARNING, "a record");
    }

    // logtrace-cat --json with `arguments`, under the reader's own zone `readerZone`; its
    // standard error into `errors`.
    int Cat(const std::string& arguments, std::string* out, std::string* errors = nullptr) {
        const fs::path err = Path("stderr.txt");
        const int status = logtrace_test::RunCommand(
            "TZ=Asia/Tokyo " + std::string(LOGTRACE_CAT_PATH) + " --json " + arguments + " '" +
                Path("events.xml").string() + "' 2>'" + err.string() + "'",
            out);
        if (errors != nullptr) {
            *errors = logtrace_test::ReadFileBytes(err);
        }
        return status;
    }

    static std::string Stamp(const std::string& out) {
        const size_t at = out.find("\"timestamp\":\"");
        return at == std::string::npos ? "" : out.substr(at + 13, 29);
    }
};

TEST_F(ReaderZone, TheWritersZoneGivesTheOffset) {
    struct Case {
        const char* zone;
        const char* stamp;
    };
    const Case cases[] = {
        {"", "2008-03-14T09:05:07.042+09:00"},  // the reader's own zone (TZ), Tokyo
        {"--tz Asia/Shanghai", "2008-03-14T09:05:07.042+08:00"},
        {"--tz UTC", "2008-03-14T09:05:07.042+00:00"},
        {"--tz 'EST5EDT,M3.2.0,M11.1.0'", "2008-03-14T09:05:07.042-04:00"},
        {"--tz :/usr/share/zoneinfo/America/New_York", "2008-03-14T09:05:07.042-04:00"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(Cat(c.zone, &out), 0) << c.zone;
        EXPECT_EQ(Stamp(out), c.stamp) << c.zone << ": " << out;
        // The date and time stay as the file holds them.
        EXPECT_NE(out.find("\"date\":\"2008-03-14\",\"time\":\"09:05:07.042\""), std::string::npos);
    }
}

// A zone the system does not know would give UTC in silence: it is refused, and nothing is
// printed.
TEST_F(ReaderZone, AnUnknownZoneIsRefused) {
    for (const char* zone : {"Nowhere/City", "asia/shanghai", "../../etc/passwd", ":", "''"}) {
        std::string out, errors;
        EXPECT_EQ(Cat(std::string("--tz ") + zone, &out, &errors), 2) << zone;
        EXPECT_EQ(out, "") << zone;
        EXPECT_NE(errors.find("time zone"), std::string::npos) << zone << ": " << errors;
    }
}

TEST_F(ReaderZone, TheFollowerTakesTheZoneToo) {
    const fs::path out = Path("follow.jsonl");
    logtrace_test::ChildProcess follower({LOGTRACE_CAT_PATH, "--follow", "--json", "--tz",
                                          "Asia/Shanghai", Path("events.xml").string()},
                                         out);
    std::string printed;
    for (int wait = 0; wait < 1000 && printed.find('\n') == std::string::npos; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        printed = logtrace_test::ReadFileBytes(out);
    }
    follower.Stop();
    EXPECT_EQ(Stamp(printed), "2008-03-14T09:05:07.042+08:00") << printed;
}

}  // namespace
