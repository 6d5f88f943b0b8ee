// The thread context: its pairs, limits and snapshots, and the prefix that the loggers
// write from it, in every form, from several threads and from calls that wait for one
// another (each record carries its own calling thread's context).
#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/encode.h"
#include "common/thread_context.h"
#include "ext_fixture.h"
#include "logtrace_c.h"
#include "plain_fixture.h"

namespace {

using logtrace_test::CaptureStdout;
using logtrace_test::ExtLoggerTest;
using logtrace_test::PlainLoggerTest;
using logtrace_test::TextTitle;
using logtrace_test::XmlHead;
using logtrace_test::XmlRecord;
using logtrace_test::XmlTail;
using logtrace_test::XmlTitle;

std::string Prefix() {
    const logtrace::Text prefix = logtrace::ContextPrefix();
    return std::string(prefix.data, prefix.size);
}

// Leaves the calling thread's context empty at the end of a test.
struct EmptyContextAtEnd {
    ~EmptyContextAtEnd() {
        const logtrace_context_snapshot empty = {};
        logtrace_context_restore(&empty);
    }
};

TEST(ThreadContext, PairsArePushedAndPoppedInOrder) {
    EmptyContextAtEnd empty;
    EXPECT_EQ(Prefix(), "[ctx] ");
    logtrace_context_pop();  // none to pop: nothing happens
    EXPECT_EQ(logtrace_context_push("request", "42"), 1);
    EXPECT_EQ(logtrace_context_push("user name", "ann = x]\r\n\\"), 1);
    EXPECT_EQ(logtrace_context_push(nullptr, nullptr), 1);
    EXPECT_EQ(Prefix(), "[ctx request=42 user\\x20name=ann\\x20\\x3D\\x20x\\x5D\\r\\n\\\\ =] ");
    logtrace_context_pop();
    logtrace_context_pop();
    EXPECT_EQ(Prefix(), "[ctx request=42] ");
    logtrace_context_pop();
    EXPECT_EQ(Prefix(), "[ctx] ");
}

TEST(ThreadContext, PushesPastTheLimitsAreKeptOutAndStillPopped) {
    EmptyContextAtEnd empty;
    std::string expected = "[ctx";
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(logtrace_context_push(("k" + std::to_string(i)).c_str(), "v"), 1);
        expected += " k" + std::to_string(i) + "=v";
    }
    expected += "] ";
    EXPECT_EQ(logtrace_context_push("ninth", "v"), 0);
    EXPECT_EQ(logtrace_context_push("tenth", "v"), 0);
    EXPECT_EQ(Prefix(), expected);
    logtrace_context_pop();  // the tenth
    logtrace_context_pop();  // the ninth
    EXPECT_EQ(Prefix(), expected);
    logtrace_context_pop();  // k7
    EXPECT_EQ(Prefix(), expected.substr(0, expected.size() - 7) + "] ");
    for (int i = 0; i < 7; ++i) {
        logtrace_context_pop();
    }
    // 400 bytes of " key=value" in all: " k=" and 397 bytes fit alone, one more does not.
    EXPECT_EQ(logtrace_context_push("k", std::string(397, 'v').c_str()), 1);
    EXPECT_EQ(logtrace_context_push("", ""), 0);
    logtrace_context_pop();
    logtrace_context_pop();
    EXPECT_EQ(logtrace_context_push("k", std::string(398, 'v').c_str()), 0);
    // Kept out too: a push behind one that was kept out, however small.
    EXPECT_EQ(logtrace_context_push("a", "b"), 0);
    logtrace_context_pop();
    logtrace_context_pop();
    // Escapes count as written: 100 spaces are 400 bytes.
    EXPECT_EQ(logtrace_context_push("k", std::string(100, ' ').c_str()), 0);
    logtrace_context_pop();
    EXPECT_EQ(logtrace_context_push("k", std::string(5000, 'v').c_str()), 0);
    logtrace_context_pop();
    EXPECT_EQ(Prefix(), "[ctx] ");
}

TEST(ThreadContext, EachThreadHasItsOwnAndASnapshotCarriesIt) {
    EmptyContextAtEnd empty;
    logtrace_context_push("request", "7");
    logtrace_context_push("kept out", std::string(500, 'x').c_str());
    logtrace_context_snapshot snapshot;
    logtrace_context_capture(&snapshot);
    std::string seen[3];
    std::thread([&] {
        seen[0] = Prefix();
        logtrace_context_push("worker", "1");
        logtrace_context_restore(&snapshot);
        seen[1] = Prefix();
        // The pushes kept out stay the capturing thread's: this pop takes "request".
        logtrace_context_pop();
        seen[2] = Prefix();
    }).join();
    EXPECT_EQ(seen[0], "[ctx] ");
    EXPECT_EQ(seen[1], "[ctx request=7] ");
    EXPECT_EQ(seen[2], "[ctx] ");
    EXPECT_EQ(Prefix(), "[ctx request=7] ");
    // Bytes that no capture wrote restore as an empty context.
    logtrace_context_snapshot damaged = snapshot;
    reinterpret_cast<unsigned char*>(&damaged)[0] ^= 0xFF;
    logtrace_context_restore(&damaged);
    EXPECT_EQ(Prefix(), "[ctx] ");
}

std::string Encoded(const std::string& text) {
    std::string out(logtrace::EncodedLength(static_cast<unsigned int>(text.size())), '?');
    logtrace::Encode(text.data(), static_cast<unsigned int>(text.size()), &out[0]);
    return out;
}

TEST_F(PlainLoggerTest, LinesCarryTheCallingThreadsContext) {
    EmptyContextAtEnd empty;
    struct Case {
        int mark;
        bool escape;
        std::string line;  // behind the time
    };
    const std::string context = "[ctx request=42 path=/a\\x20b] ";
    const Case cases[] = {
        {SLM_DAY, false, " |  " + context + "got a\r\nb\r\n"},
        // The context is escaped by itself; the message behind it is escaped as asked.
        {SLM_DAY, true, " |\\ " + context + "got a\\r\\nb\r\n"},
        {SLM_DAY | SLM_ENCODE, false, " \xA9\xA6 " + Encoded(context + "got a\r\nb") + "\r\n"},
    };
    logtrace_context_push("request", "42");
    logtrace_context_push("path", "/a b");
    int index = 0;
    for (const Case& c : cases) {
        const std::string name = "case" + std::to_string(index++) + "_";
        CSysLog log;
        log.SetLogMark(c.mark, 0, dir.Join(name).c_str());
        log.SetLineEscape(c.escape);
        log.SetWriteContext(true);
        ASSERT_TRUE(log.Log("got %s", "a\r\nb"));
        // An encoded line's mark gets day banners.
        const std::string banner = c.mark == SLM_DAY ? "" : logtrace_test::BannerOf12June2008();
        EXPECT_EQ(File(name + "20080612.log"), banner + "14:05:09:007" + c.line);
        log.SetWriteContext(false);
        ASSERT_TRUE(log.Log("none"));
        EXPECT_EQ(File(name + "20080612.log").substr(banner.size() + c.line.size() + 12),
                  c.mark == SLM_DAY
                      ? (c.escape ? "14:05:09:007 |\\ none\r\n" : "14:05:09:007 |  none\r\n")
                      : "14:05:09:007 \xA9\xA6 " + Encoded("none") + "\r\n");
    }
}

TEST_F(PlainLoggerTest, TheContextCountsTowardTheLinesSize) {
    EmptyContextAtEnd empty;
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, prefix.c_str());
    log.SetWriteContext(true);
    logtrace_context_push("a", "b");  // "[ctx a=b] ": 10 bytes
    EXPECT_TRUE(log.Log("%s", std::string(18405, 'm').c_str()));
    EXPECT_FALSE(log.Log("%s", std::string(18406, 'm').c_str()));
    EXPECT_EQ(File("20080612.log"),
              "14:05:09:007 |  [ctx a=b] " + std::string(18405, 'm') + "\r\n");
}

TEST_F(ExtLoggerTest, RecordsCarryTheCallingThreadsContextInEveryForm) {
    EmptyContextAtEnd empty;
    struct Case {
        unsigned int options;
        bool escape;
        std::string file;
        std::string expected;
    };
    const std::string context = "[ctx user=<ann>&co] ";
    const Case cases[] = {
        {0, false, "text.log",
         TextTitle("FRI 2008/03/14") + "09:05:07:042  | " + context + "a\\b\r\n" +
             "09:05:07:042  | a\\b\r\n"},
        {0, true, "escaped.log",
         TextTitle("FRI 2008/03/14") + "09:05:07:042 \\| " + context + "a\\\\b\r\n" +
             "09:05:07:042 \\| a\\\\b\r\n"},
        {SLX_XML, false, "doc.xml",
         XmlHead() + XmlTitle("FRI 2008/03/14") +
             XmlRecord("09:05:07:042", "3", "[ctx user=&lt;ann&gt;&amp;co] a\\b") +
             XmlRecord("09:05:07:042", "3", "a\\b") + XmlTail()},
        {SLX_ENCODE, false, "encoded.log",
         TextTitle("FRI 2008/03/14") + "09:05:07:042 \xA9\xA6 " + Encoded(context + "a\\b") +
             "\r\n09:05:07:042 \xA9\xA6 " + Encoded("a\\b") + "\r\n"},
    };
    logtrace_context_push("user", "<ann>&co");
    for (const Case& c : cases) {
        CSysLogEx log;
        log.SetLogMark(SLX_SINGLE | SLX_FILE | c.options, 0, dir.Join(c.file).c_str());
        log.SetLevel(0);
        log.SetLineEscape(c.escape);
        log.SetWriteContext(true);
        ASSERT_TRUE(log.Log(SLX_FILE, 3UL, "a\\b"));
        log.SetWriteContext(false);
        ASSERT_TRUE(log.Log(SLX_FILE, 3UL, "a\\b"));
        log.SetLogFilePath("", 0);  // closes the file
        EXPECT_EQ(File(c.file), c.expected) << c.file;
    }
}

TEST_F(ExtLoggerTest, TheContextCountsTowardTheRecordsSizeButNotTheEcho) {
    EmptyContextAtEnd empty;
    CSysLogEx log;
    log.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_CONSOLE, 0, dir.Join("cut.log").c_str());
    log.SetWriteContext(true);
    logtrace_context_push("a", "b");  // "[ctx a=b] ": 10 bytes
    const std::string message(5000, 'm');
    const std::string out = CaptureStdout([&] { EXPECT_TRUE(log.Log("%s", message.c_str())); });
    EXPECT_EQ(out.substr(0, out.find_first_of("\r\n")), message.substr(0, 4085));
    log.SetLogFilePath("", 0);
    EXPECT_EQ(File("cut.log"), TextTitle("FRI 2008/03/14") + "09:05:07:042  | [ctx a=b] " +
                                   message.substr(0, 4085) + "\r\n");
}

// Eight threads, each with a context of its own, log at once into one logger: the calls
// wait for one another, and a holder writes the records of the calls queued behind it.
// Each record must carry its own calling thread's context, never the holder's.
class ContextUnderGroupCommit : public ExtLoggerTest, public ::testing::WithParamInterface<int> {};

TEST_P(ContextUnderGroupCommit, EachRecordCarriesItsOwnThreadsContext) {
    constexpr int kThreads = 8;
    constexpr int kCalls = 250;
    const int form = GetParam();  // 0 plain, 1 text, 2 XML
    // One round: every record checked; the count of writes it took. On a machine busy
    // enough that no two calls ever overlapped, the holders had nobody's records to write:
    // the round is run again, up to a bound, until they did.
    const auto round = [&](int attempt) {
        const std::string file =
            dir.Join("group" + std::to_string(attempt) + (form == 2 ? ".xml" : ".log"));
        CSysLog plain;
        CSysLogEx ext;
        if (form == 0) {
            plain.SetLogMark(SLM_SINGLE, 0, file.c_str());
            plain.SetWriteContext(true);
        } else {
            ext.SetLogMark(SLX_SINGLE | SLX_FILE | (form == 2 ? SLX_XML : 0), 0, file.c_str());
            ext.SetWriteContext(true);
        }
        logtrace::os::testing::CountCalls();
        std::atomic<int> ready{0};
        std::atomic<int> failed{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                EmptyContextAtEnd empty;
                const std::string id = std::to_string(t);
                logtrace_context_push("thread", id.c_str());
                logtrace_context_push("pad", std::string(static_cast<size_t>(t) * 7, 'p').c_str());
                ready.fetch_add(1);
                while (ready.load() < kThreads) {
                    std::this_thread::yield();
                }
                for (int n = 0; n < kCalls; ++n) {
                    const bool ok =
                        form == 0 ? plain.Log("t%d n%d", t, n) : ext.Log("t%d n%d", t, n);
                    failed.fetch_add(ok ? 0 : 1);
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        const unsigned writes =
            logtrace::os::testing::CallCount(logtrace::os::testing::Call::kWrite);
        logtrace::os::testing::ClearFaults();
        plain.SetLogFilePath("", 0);
        ext.SetLogFilePath("", 0);
        EXPECT_EQ(failed.load(), 0);
        const std::string bytes = logtrace_test::ReadFileBytes(file);
        const std::regex record("\\[ctx thread=(\\d) pad=(p*)\\] t(\\d) n(\\d+)");
        int records = 0;
        for (std::sregex_iterator it(bytes.begin(), bytes.end(), record), end; it != end; ++it) {
            const std::smatch& match = *it;
            EXPECT_EQ(match[1].str(), match[3].str()) << match.str();
            EXPECT_EQ(match[2].str().size(), static_cast<size_t>(std::stoi(match[3].str()) * 7));
            ++records;
        }
        EXPECT_EQ(records, kThreads * kCalls);
        return writes;
    };
    unsigned writes = round(0);
    for (int attempt = 1;
         attempt < 5 && writes >= static_cast<unsigned>(kThreads * kCalls) && !HasFailure();
         ++attempt) {
        writes = round(attempt);
    }
    // The holders wrote the records of several calls at once.
    EXPECT_LT(writes, static_cast<unsigned>(kThreads * kCalls));
}

INSTANTIATE_TEST_SUITE_P(Forms, ContextUnderGroupCommit, ::testing::Values(0, 1, 2));

}  // namespace
