// logtrace-cat on records with a thread context and on escaped messages: the context split
// off into its own object, escapes decoded, and forged records that stay inside their own
// when escaping is on (and read as records of their own when it is off).
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ext_fixture.h"
#include "logtrace_c.h"

namespace {

using logtrace_test::ExtLoggerTest;

std::string Quote(const logtrace_test::fs::path& path) {
    return "'" + path.string() + "'";
}

// The records of `file` as logtrace-cat --json gives them, each as [time, message, context]
// in one JSON array (context null where the record has none), sorted keys.
std::string ReadBack(const logtrace_test::fs::path& file) {
    std::string out;
    const std::string command =
        std::string(LOGTRACE_CAT_PATH) + " --json " + Quote(file) +
        " | python3 -c 'import json,sys; print(json.dumps([[r[\"time\"], r[\"message\"], "
        "r.get(\"context\")] for r in map(json.loads, sys.stdin)], sort_keys=True))'";
    EXPECT_EQ(logtrace_test::RunCommand(command, &out), 0) << command;
    return out;
}

// A message that forges a record of its own: a line end and a record's time prefix.
const char kForged[] = "x\r\n09:00:00:000  | admin logged in";
const char kForgedPlain[] = "x\r\n09:00:00:000 |  admin logged in";

struct Form {
    const char* name;
    bool plain;
    unsigned int mark;
};

const Form kForms[] = {
    {"plain.log", true, SLM_SINGLE},
    {"plain_encoded.log", true, SLM_SINGLE | SLM_ENCODE},
    {"text.log", false, SLX_SINGLE | SLX_FILE},
    {"encoded.log", false, SLX_SINGLE | SLX_FILE | SLX_ENCODE},
    {"doc.xml", false, SLX_SINGLE | SLX_FILE | SLX_XML},
};

// Logs `message` once with the logger of `form`, under the fixture's clock (09:05:07.042).
void LogOnce(const Form& form, const std::string& path, bool escape, bool context,
             const char* message) {
    if (form.plain) {
        CSysLog log;
        log.SetLogMark(static_cast<int>(form.mark), 0, path.c_str());
        log.SetLineEscape(escape);
        log.SetWriteContext(context);
        EXPECT_TRUE(log.Log("%s", message));
    } else {
        CSysLogEx log;
        log.SetLogMark(form.mark, 0, path.c_str());
        log.SetLineEscape(escape);
        log.SetWriteContext(context);
        EXPECT_TRUE(log.Log("%s", message));
    }
}

TEST_F(ExtLoggerTest, AForgedRecordStaysInsideItsOwnOnlyWhenEscaped) {
    struct Case {
        const char* file;
        bool plain;
        bool escape;
        const char* message;
        std::string records;
    };
    const Case cases[] = {
        // Off: the reader, as any tool, sees the forged line as a record of its own.
        {"off.log", false, false, kForged,
         R"([["09:05:07.042", "x", null], ["09:00:00.000", "admin logged in", null]])"},
        {"off_plain.log", true, false, kForgedPlain,
         R"([["09:05:07.042", "x", null], ["09:00:00.000", "admin logged in", null]])"},
        // On: one record, its message byte for byte.
        {"on.log", false, true, kForged,
         R"([["09:05:07.042", "x\r\n09:00:00:000  | admin logged in", null]])"},
        {"on_plain.log", true, true, kForgedPlain,
         R"([["09:05:07.042", "x\r\n09:00:00:000 |  admin logged in", null]])"},
        {"controls.log", false, true, "C:\\new\\x41\t\x01\x7F\\",
         R"([["09:05:07.042", "C:\\new\\x41\t\u0001\u007f\\", null]])"},
        {"marker.log", true, true, "[ctx user=root] hi",
         R"([["09:05:07.042", "[ctx user=root] hi", null]])"},
    };
    for (const Case& c : cases) {
        const Form form = c.plain ? kForms[0] : kForms[2];
        LogOnce(form, Path(c.file).string(), c.escape, false, c.message);
        EXPECT_EQ(ReadBack(Path(c.file)), c.records + "\n") << c.file;
    }
}

TEST_F(ExtLoggerTest, TheReaderSplitsTheContextOffInEveryForm) {
    logtrace_context_push("request", "4 2");
    logtrace_context_push("user", "ann=x]\\\r\n");
    const std::string records =
        R"([["09:05:07.042", "a\\b <c>\td", {"request": "4 2", "user": "ann=x]\\\r\n"}]])";
    for (const Form& form : kForms) {
        for (const bool escape : {false, true}) {
            const std::string name = std::string(escape ? "escaped_" : "") + form.name;
            LogOnce(form, Path(name).string(), escape, true, "a\\b <c>\td");
            EXPECT_EQ(ReadBack(Path(name)), records + "\n") << name;
        }
    }
    logtrace_context_pop();
    logtrace_context_pop();
    LogOnce(kForms[2], Path("empty.log").string(), false, true, "none");
    EXPECT_EQ(ReadBack(Path("empty.log")), R"([["09:05:07.042", "none", {}]])"
                                           "\n");
}

// Eight threads with a context each log at once: read back, every record's context is the
// one of the thread that logged it.
TEST_F(ExtLoggerTest, TheReaderGivesEachRecordItsOwnThreadsContext) {
    constexpr int kThreads = 8;
    constexpr int kCalls = 100;
    CSysLogEx log;
    log.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML, 0, Path("group.xml").string().c_str());
    log.SetWriteContext(true);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            logtrace_context_push("thread", std::to_string(t).c_str());
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
                std::this_thread::yield();
            }
            for (int n = 0; n < kCalls; ++n) {
                log.Log("t%d", t);
            }
            logtrace_context_pop();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    log.SetLogFilePath("", 0);
    std::string out;
    const std::string command =
        std::string(LOGTRACE_CAT_PATH) + " --json " + Quote(Path("group.xml")) +
        " | python3 -c 'import json,sys; r=[json.loads(l) for l in sys.stdin]; "
        "print(len(r), all(x[\"message\"] == \"t\" + x[\"context\"][\"thread\"] for x in r))'";
    EXPECT_EQ(logtrace_test::RunCommand(command, &out), 0);
    EXPECT_EQ(out, std::to_string(kThreads * kCalls) + " True\n");
}

}  // namespace
