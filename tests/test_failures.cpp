// Failures that say why: paths that do not fit are refused, each logger tells the reason
// of its last failure, a handler hears when a logger starts failing and when it recovers,
// and the C interface refuses arguments that its members' types would cut.
#include <limits.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "logtrace.h"
#include "logtrace_c.h"
#include "plain_fixture.h"
#include "platform/os.h"
#include "platform/os_testing.h"

namespace {

namespace fs = std::filesystem;
namespace seam = logtrace::os::testing;
using logtrace::os::Refusal;
using seam::Call;

// The two loggers behind one face.
struct Plain {
    using Logger = CSysLog;
    static void Single(CSysLog& log, const std::string& path) {
        log.SetLogMark(SLM_SINGLE, 5, path.c_str());
    }
    // The path is only a prefix here: the logger adds the date and the extension. On the fixture's
    // day, a prefix ending in "nnn" becomes "nnn20080612.log", or ".xml" with the Ext mark.
    static void Daily(CSysLog& log, const std::string& prefix) {
        log.SetLogMark(SLM_DAY, 5, prefix.c_str());
    }
    // 0x03 takes the place of the naming mode and selects no way to build a name, so the next Log
    // call fails with kNoName.
    static void NoNamingMode(CSysLog& log, const std::string& prefix) {
        log.SetLogMark(0x03, 5, prefix.c_str());
    }
    // The message goes through "%s", so a percent sign in it is never read as a format.
    static bool Log(CSysLog& log, const char* message) { return log.Log("%s", message); }
};

struct Ext {
    using Logger = CSysLogEx;
    // XML is asked for whatever the path ends in. A single file takes the path as given, so
    // "app.log" keeps its name even when it holds XML.
    static void Single(CSysLogEx& log, const std::string& path) {
        log.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML, 5, path.c_str());
    }
    static void Daily(CSysLogEx& log, const std::string& prefix) {
        log.SetLogMark(SLX_DAY | SLX_FILE | SLX_XML, 5, prefix.c_str());
    }
    static void NoNamingMode(CSysLogEx& log, const std::string& prefix) {
        log.SetLogMark(0x03 | SLX_FILE, 5, prefix.c_str());
    }
    static bool Log(CSysLogEx& log, const char* message) { return log.Log("%s", message); }
};

// Returns the text and stores the code in *code, which must not be null. A reason that does not
// fit the 512 bytes arrives cut but terminated, so an exact comparison needs a path short enough
// to leave room for the words around it.
template <typename Logger>
std::string ReasonOf(const Logger& log, int* code) {
    char text[512];
    *code = log.LastFailure(text, sizeof text);
    return text;
}

std::string SystemText(int code) {
    char text[128];
    logtrace::os::ErrorText(code, text, sizeof text);
    return text;
}

// The comparison stops at the end of a shorter text, which then counts as different and does not
// throw. An empty start matches every text, so the cases that expect no failure are decided by
// their code.
bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// What a handler heard, in order; it may log through its logger and read the reason.
template <typename Kind>
struct Listener {
    struct Heard {
        int failing;
        int code;
        std::string text;
        std::string reasonInside;  // LastFailure, read from inside the handler
    };
    // Static, so that it can be passed as a plain function pointer; the listener itself travels in
    // the context. The text is copied into a string, so what was heard does not depend on the
    // caller's buffer.
    static void Hear(void* context, int failing, int code, const char* text) {
        Listener& self = *static_cast<Listener*>(context);
        std::string inside;
        // This branch needs log to be set. The inner call meets the same state that is being
        // reported, so it makes no new change and the handler is not entered again.
        if (self.logInside) {
            Kind::Log(*self.log, "from the handler");  // must not hang
            int ignored = 0;
            inside = ReasonOf(*self.log, &ignored);
        }
        // Taken only after the inner Log call: the mutex is not recursive, so if that call did
        // come back here on the same thread while it was held, the test would hang.
        const std::lock_guard<std::mutex> hold(self.mutex);
        self.heard.push_back({failing, code, text, inside});
    }
    // Gives the changes as (failing, code) pairs, copied under the mutex because handlers may run
    // on several threads. The texts are left out, so whole sequences compare with one EXPECT_EQ.
    std::vector<std::pair<int, int>> Changes() {
        const std::lock_guard<std::mutex> hold(mutex);
        std::vector<std::pair<int, int>> changes;
        for (const Heard& h : heard) {
            changes.emplace_back(h.failing, h.code);
        }
        return changes;
    }

    typename Kind::Logger* log = nullptr;
    bool logInside = false;
    std::mutex mutex;
    std::vector<Heard> heard;
};

template <typename Kind>
class Failures : public logtrace_test::PlainLoggerTest {
  protected:
    // A test that stops at a failed ASSERT skips its own ClearFaults. Faults are cleared before
    // the base class tears down, so that none of its file work can meet one.
    void TearDown() override {
        seam::ClearFaults();
        PlainLoggerTest::TearDown();
    }
    // A path of `length` bytes in the test's directory.
    std::string PathOf(size_t length) const {
        // The length must be at least that of the prefix. The subtraction is unsigned, so a
        // smaller length would wrap to a huge count and the string constructor would throw.
        return prefix + std::string(length - prefix.size(), 'n');
    }
    const std::string single = dir.Join("app.log");
};

using Kinds = ::testing::Types<Plain, Ext>;
// Names the suites Failures/Plain and Failures/Ext in the test output, where GoogleTest would
// otherwise number them.
struct KindNames {
    template <typename Kind>
    static std::string GetName(int) {
        return std::is_same<Kind, Plain>::value ? "Plain" : "Ext";
    }
};
TYPED_TEST_SUITE(Failures, Kinds, KindNames);

TYPED_TEST(Failures, APathThatDoesNotFitIsRefusedNeverCut) {
    const int tooLong = logtrace::os::RefusalCode(Refusal::kNameTooLong);
    struct Case {
        const char* what;
        bool daily;  // else a single file, set through SetLogFilePath
        // Bytes of the whole path, directory included. For a daily case it is the length of the
        // prefix, before the date and the extension are added.
        size_t length;
        bool fits;
        const char* reason;
    };
    // A daily name adds 12 bytes, eight for the date and four for the extension. A prefix of 243
    // bytes therefore gives exactly 255 and fits, and one of 244 gives 256 and is refused. The
    // prefix of 246 is short enough by itself, but its name would have 258, so the check must look
    // at the built name as well.
    for (const Case& c : {
             Case{"a file name of 255 bytes", false, 255, true, ""},
             Case{"a file name of 256 bytes", false, 256, false, "the path is longer than 255"},
             Case{"a path of 300 bytes", false, 300, false, "the path is longer than 255"},
             Case{"a prefix whose name has 255 bytes", true, 255 - 12, true, ""},
             Case{"a prefix whose name would have 256", true, 256 - 12, false,
                  "the file name built from the path is longer than 255"},
             Case{"a prefix of 246 bytes", true, 246, false, "the file name built"},
         }) {
        SCOPED_TRACE(c.what);
        typename TypeParam::Logger log;
        Listener<TypeParam> listener;
        log.SetFailureHandler(&Listener<TypeParam>::Hear, &listener);
        TypeParam::Single(log, this->single);  // the last good path, which is not kept
        ASSERT_TRUE(TypeParam::Log(log, "before"));
        // Read anew in each case, because app.log stays in the directory and grows from one case
        // to the next.
        const std::string before = this->File("app.log");
        const std::string path = this->PathOf(c.length);
        if (c.daily) {
            TypeParam::Daily(log, path);
        } else {
            // The single-file mode set by Single above stays in force, so this path is used as it
            // is, with nothing added.
            log.SetLogFilePath(path.c_str(), 0);
        }
        EXPECT_EQ(TypeParam::Log(log, "after"), c.fits);
        int code = -1;
        const std::string reason = ReasonOf(log, &code);
        EXPECT_EQ(code, c.fits ? 0 : tooLong);
        EXPECT_TRUE(StartsWith(reason, c.reason)) << reason;
        EXPECT_EQ(this->File("app.log"), before);  // nothing went to the last good file
        const std::string built =
            path + (c.daily ? "20080612" : "") +
            (c.daily ? (std::is_same<TypeParam, Ext>::value ? ".xml" : ".log") : "");
        // Dropping the prefix leaves the bare file name, which starts with "n" and so is expected
        // after app.log. A refused path must not leave even an empty file.
        EXPECT_EQ(this->Files(),
                  c.fits ? "app.log " + built.substr(this->prefix.size()) : std::string("app.log"));
        // A path that fits again: the logger recovers, and the handler heard each change.
        TypeParam::Single(log, this->single);
        EXPECT_TRUE(TypeParam::Log(log, "again"));
        EXPECT_EQ(ReasonOf(log, &code), "");
        EXPECT_EQ(code, 0);
        using Changes = std::vector<std::pair<int, int>>;
        // A path that fits gives an empty list: a logger that works from the start is not
        // announced as recovered. Otherwise "after" brings the failure and "again" the recovery.
        EXPECT_EQ(listener.Changes(), c.fits ? Changes{} : (Changes{{1, tooLong}, {0, 0}}));
        // The listener is declared after the logger and so is destroyed first. The handler is
        // taken off here so that the logger never holds a pointer to a dead listener.
        log.SetFailureHandler(nullptr, nullptr);
        // The logger has moved back to app.log by now, so the file can go. Left in place, it would
        // show up in the file list of the next case.
        if (c.fits) {
            fs::remove(built);
        }
    }
}

TYPED_TEST(Failures, TheReasonNamesWhatFailedOnWhichFileAndWhy) {
    const int injected = seam::InjectedError();
    struct Case {
        const char* what;
        void (*inject)();
        bool durable;
    };
    for (const Case& c : {
             Case{"opening",
                  [] {
                      // Both calls have to fail, or the logger could still get its file by the
                      // other one. The 1 and 0 make the fault start at the first call and last
                      // until ClearFaults.
                      seam::InjectFault(Call::kOpen, 1, 0);
                      seam::InjectFault(Call::kCreate, 1, 0);
                  },
                  false},
             Case{"writing", [] { seam::InjectFault(Call::kWrite, 1, 0); }, false},
             Case{"syncing", [] { seam::InjectFault(Call::kSync, 1, 0); }, true},
         }) {
        SCOPED_TRACE(c.what);
        {
            typename TypeParam::Logger log;
            // Only a durable logger makes the sync call in which the last case fails; without this
            // its fault would never be met.
            log.SetDurable(c.durable);
            TypeParam::Single(log, this->single);
            // Set after the path and before the first record, because the file is opened by Log
            // and not by SetLogMark. A fault set later would miss the opening.
            c.inject();
            EXPECT_FALSE(TypeParam::Log(log, "lost"));
            EXPECT_FALSE(TypeParam::Log(log, "lost again"));
            int code = 0;
            // The reason reads as the action, the file and the system's words, for example
            // "writing", a space, the path, then a colon and the error text. The second failure
            // must leave it in the same form.
            EXPECT_EQ(ReasonOf(log, &code),
                      std::string(c.what) + " " + this->single + ": " + SystemText(injected));
            EXPECT_EQ(code, injected);
            seam::ClearFaults();
            EXPECT_TRUE(TypeParam::Log(log, "kept"));
            EXPECT_EQ(ReasonOf(log, &code), "");
            EXPECT_EQ(code, 0);
            // A cut text is terminated, and a null text is allowed.
            seam::InjectFault(Call::kWrite, 1, 0);
            EXPECT_FALSE(TypeParam::Log(log, "lost"));
            // Seven letters of "writing" and the terminator fill the eight bytes exactly, so the
            // cut falls just before the space and the path. The code is returned in full however
            // little of the text fits.
            char shortText[8];
            EXPECT_EQ(log.LastFailure(shortText, sizeof shortText), injected);
            EXPECT_STREQ(shortText, "writing");
            EXPECT_EQ(log.LastFailure(nullptr, 0), injected);
            seam::ClearFaults();
        }
        fs::remove(this->single);  // once the logger has let go of it
    }
}

TYPED_TEST(Failures, TheSystemsOwnCodeWhenTheDirectoryIsMissing) {
    // Two levels deep: only one is created, so the opening fails with the system's code.
    typename TypeParam::Logger log;
    const std::string deep = this->dir.Join("a/b/app.log");
    TypeParam::Single(log, deep);
    EXPECT_FALSE(TypeParam::Log(log, "lost"));
    int code = 0;
    const std::string reason = ReasonOf(log, &code);
    // The code differs between systems, so it is only required to be nonzero, and the text
    // expected below is built from whatever code came back.
    EXPECT_NE(code, 0);
    EXPECT_TRUE(StartsWith(reason, "opening ")) << reason;  // the file, or its directory
    const std::string end = deep + ": " + SystemText(code);
    // Compares just the end of the reason. The min keeps the start at 0 when the reason is shorter
    // than the expected end; otherwise the unsigned subtraction would wrap and substr would throw
    // instead of the comparison failing.
    EXPECT_EQ(reason.substr(reason.size() - std::min(reason.size(), end.size())), end);
}

TYPED_TEST(Failures, NoNamingModeSaysSo) {
    typename TypeParam::Logger log;
    TypeParam::NoNamingMode(log, this->prefix);
    EXPECT_FALSE(TypeParam::Log(log, "lost"));
    int code = 0;
    EXPECT_TRUE(StartsWith(ReasonOf(log, &code), "no file name"));
    EXPECT_EQ(code, logtrace::os::RefusalCode(Refusal::kNoName));
}

TYPED_TEST(Failures, TheHandlerHearsEachChangeOnceOutsideTheLock) {
    const int injected = seam::InjectedError();
    for (const bool logInside : {false, true}) {
        SCOPED_TRACE(logInside ? "the handler logs through the same logger" : "it only listens");
        {
            typename TypeParam::Logger log;
            Listener<TypeParam> listener;
            listener.log = &log;
            listener.logInside = logInside;
            log.SetFailureHandler(&Listener<TypeParam>::Hear, &listener);
            TypeParam::Single(log, this->single);
            EXPECT_TRUE(TypeParam::Log(log, "one"));
            // The fault has to last, since the handler's own record must fail too. One that struck
            // a single time would let that record succeed and the logger recover in the middle of
            // the report.
            seam::InjectFault(Call::kWrite, 1, 0);
            for (int i = 0; i < 3; ++i) {
                EXPECT_FALSE(TypeParam::Log(log, "lost"));
            }
            seam::ClearFaults();
            EXPECT_TRUE(TypeParam::Log(log, "two"));
            EXPECT_TRUE(TypeParam::Log(log, "three"));
            // A second round shows that a recovery makes the logger ready to report the next
            // failure.
            seam::InjectFault(Call::kWrite, 1, 0);
            EXPECT_FALSE(TypeParam::Log(log, "lost"));
            seam::ClearFaults();
            EXPECT_TRUE(TypeParam::Log(log, "four"));
            using Changes = std::vector<std::pair<int, int>>;
            // Eight calls, four changes: the three failures in a row count once, and "three" is
            // silent because "two" had already brought the recovery.
            EXPECT_EQ(listener.Changes(), (Changes{{1, injected}, {0, 0}, {1, injected}, {0, 0}}));
            for (const auto& heard : listener.heard) {
                // A recovery comes with an empty text, a failure always with a reason.
                EXPECT_EQ(heard.text.empty(), heard.failing == 0) << heard.text;
                if (logInside) {
                    // The handler's own call changed nothing it was told: it failed while the
                    // logger failed, and succeeded once it had recovered.
                    EXPECT_EQ(heard.reasonInside, heard.text);
                }
            }
            log.SetFailureHandler(nullptr, nullptr);
        }
        fs::remove(this->single);  // once the logger has let go of it
    }
}

TYPED_TEST(Failures, AHandlerSetWhileTheLoggerFailsIsToldAtOnce) {
    typename TypeParam::Logger log;
    TypeParam::Single(log, this->dir.Join("a/b/app.log"));
    EXPECT_FALSE(TypeParam::Log(log, "lost"));
    Listener<TypeParam> listener;
    // Setting the handler makes the call itself, with the failure that is already standing; no
    // further record is needed.
    log.SetFailureHandler(&Listener<TypeParam>::Hear, &listener);
    int code = 0;
    const std::string reason = ReasonOf(log, &code);
    // An ASSERT, because the next line reads the first entry and would run past the end of an
    // empty list.
    ASSERT_EQ(listener.Changes(), (std::vector<std::pair<int, int>>{{1, code}}));
    EXPECT_EQ(listener.heard[0].text, reason);
    EXPECT_FALSE(TypeParam::Log(log, "lost again"));  // no change: nothing more is heard
    EXPECT_EQ(listener.Changes().size(), 1u);
    log.SetFailureHandler(nullptr, nullptr);
}

TYPED_TEST(Failures, CallsThatWaitForOneAnotherReportEachChangeOnce) {
    // The calls of a write that another call carried out fail together; however the calls
    // meet, the handler hears failing and recovered by turns, and last what is so.
    typename TypeParam::Logger log;
    Listener<TypeParam> listener;
    log.SetFailureHandler(&Listener<TypeParam>::Hear, &listener);
    TypeParam::Single(log, this->single);
    ASSERT_TRUE(TypeParam::Log(log, "first"));
    seam::InjectFault(Call::kWrite, 3, 20);  // a few writes in: whatever the batches, some fail
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    // Eight threads with 100 records each. Each thread waits for its own call, so one write can
    // carry at most eight records, and the run makes enough writes to reach the twenty failing
    // ones that start at the third.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&log, &failed] {
            for (int i = 0; i < 100; ++i) {
                // The conditional is evaluated before the addition, so each failed call adds one.
                // The counter is atomic because all eight threads share it.
                failed += TypeParam::Log(log, "busy") ? 0 : 1;
            }
        });
    }
    // The faults stay in force until every thread is done, and the joins also keep log and failed
    // alive for as long as the threads refer to them.
    for (std::thread& thread : threads) {
        thread.join();
    }
    seam::ClearFaults();
    // If the threads ended on a failure, this record brings the recovery; if they had recovered
    // already, it changes nothing. Either way the list ends with a recovery, which is why its
    // length must be even.
    EXPECT_TRUE(TypeParam::Log(log, "last"));
    // Without a failed call the checks below would prove nothing.
    EXPECT_GT(failed.load(), 0);
    const auto changes = listener.Changes();
    ASSERT_FALSE(changes.empty());
    ASSERT_EQ(changes.size() % 2, 0u);
    for (size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].first, i % 2 == 0 ? 1 : 0) << i;
    }
    log.SetFailureHandler(nullptr, nullptr);
}

class PlainFailures : public logtrace_test::PlainLoggerTest {};

TEST_F(PlainFailures, TheHardLimitAndATooLongMessageSaySo) {
    CSysLog log;
    log.SetLogMark(SLM_SINGLE, 5, dir.Join("app.log").c_str());
    // The file written next holds 1048576 letters and a line end, 1048578 bytes in all, so the
    // first record already finds it over the limit.
    log.SetMaxLogSizeInMB(1);
    { logtrace_test::WriteFileBytes(dir.path() / "app.log", std::string(1 << 20, 'x') + "\r\n"); }
    EXPECT_FALSE(log.Log("over"));
    int code = 0;
    EXPECT_EQ(ReasonOf(log, &code), "the file has reached the hard limit");
    EXPECT_EQ(code, logtrace::os::RefusalCode(Refusal::kFileTooLarge));
    // Zero lifts the limit. With the limit still on, the next calls would go on failing for the
    // size of the file and never show the reason for the message.
    log.SetMaxLogSizeInMB(0);
    // One byte over the longest message allowed. The temporary string lives until the end of the
    // full expression, so its pointer is valid during the call.
    EXPECT_FALSE(log.Log("%s", std::string(LOGTRACE_PLAIN_MAX_MESSAGE + 1, 'm').c_str()));
    EXPECT_TRUE(StartsWith(ReasonOf(log, &code), "formatting: the message is longer"));
    EXPECT_EQ(code, logtrace::os::RefusalCode(Refusal::kMessageTooLong));
    EXPECT_TRUE(log.Log("fits"));
    EXPECT_EQ(log.LastFailure(nullptr, 0), 0);
    checkReader = false;  // the file holds another program's bytes
}

// ---- The C interface ---------------------------------------------------------------------

class CFailures : public logtrace_test::PlainLoggerTest {
  protected:
    // The context is the vector itself, so two loggers can report into the same list. There is no
    // lock, as these tests use one thread.
    static void Hear(void* context, int failing, int code, const char*) {
        static_cast<std::vector<std::pair<int, int>>*>(context)->emplace_back(failing, code);
    }
};

TEST_F(CFailures, ColourTypesAndUserDataThatWouldBeCutAreRefused) {
    std::vector<std::pair<int, int>> heard;
    logtrace_ext* log = logtrace_ext_new();
    logtrace_ext_set_failure_handler(log, &CFailures::Hear, &heard);
    logtrace_ext_set_log_mark(log, SLX_SINGLE | SLX_FILE | SLX_XML, 5, dir.Join("c.xml").c_str());
    const int code = logtrace::os::RefusalCode(Refusal::kBadArgument);
    // The first value past a long, computed in long long so that the addition cannot overflow:
    // 2147483648 where long has 32 bits. Where both types have the same width no such value
    // exists, and LONG_MAX stands in as one that fits.
    const long long past = sizeof(long) < sizeof(long long) ? static_cast<long long>(LONG_MAX) + 1
                                                            : static_cast<long long>(LONG_MAX);
    const bool pastFits = sizeof(long) == sizeof(long long);
    struct Case {
        int color;
        long long userData;
        bool taken;
    };
    // The order matters for the changes expected at the end: the accepted cases come first, then
    // the refused colours, then the one that depends on the width of long. Cut to eight bits, 256
    // would turn into 0 and 300 into 44, both valid colours, so a cut would pass unnoticed. The
    // refused colours carry user data that is fine, which leaves one possible reason.
    for (const Case& c : {Case{255, LOGTRACE_NO_USER_DATA, true}, Case{0, LONG_MIN, true},
                          Case{LOGTRACE_NO_COLOR, LONG_MAX, true}, Case{256, 1, false},
                          Case{300, LOGTRACE_NO_USER_DATA, false}, Case{-2, 1, false},
                          Case{LOGTRACE_NO_COLOR, past, pastFits}}) {
        const std::string before = File("c.xml");
        EXPECT_EQ(logtrace_ext_log(log, SLX_FILE, 16, c.color, c.userData, "v"), c.taken ? 1 : 0)
            << c.color << " " << c.userData;
        EXPECT_EQ(logtrace_ext_log_text(log, SLX_FILE, 16, c.color, c.userData, "t"),
                  c.taken ? 1 : 0)
            << c.color << " " << c.userData;
        // Covers both calls above: if either of them wrote anything, the file differs from what it
        // was.
        EXPECT_EQ(File("c.xml") == before, !c.taken) << c.color << " " << c.userData;
        // A refusal is the logger's last failure, and says which argument it was.
        char text[96];
        EXPECT_EQ(logtrace_ext_last_failure(log, text, sizeof text), c.taken ? 0 : code);
        // The refused cases that carry a colour are all refused for it, so the colour decides
        // which sentence is expected, for example "the colour type 256 is outside 0-255".
        const std::string expected =
            c.taken ? ""
            : c.color != LOGTRACE_NO_COLOR
                ? "the colour type " + std::to_string(c.color) + " is outside 0-255"
                : "the user data " + std::to_string(c.userData) + " does not fit a long";
        EXPECT_EQ(text, expected);
    }
    // Told once when the first refusal came after a success, and once at the recovery.
    // (Where long has 32 bits the last case is refused too: no recovery.)
    const std::vector<std::pair<int, int>> changes =
        pastFits ? std::vector<std::pair<int, int>>{{1, code}, {0, 0}}
                 : std::vector<std::pair<int, int>>{{1, code}};
    // Three refused colours through two calls each make six refusals, yet only the first is heard.
    EXPECT_EQ(heard, changes);
    logtrace_ext_free(log);
}

TEST_F(CFailures, TheReasonAndTheHandlerThroughTheCInterface) {
    std::vector<std::pair<int, int>> heard;
    logtrace_plain* plain = logtrace_plain_new();
    logtrace_ext* ext = logtrace_ext_new();
    logtrace_plain_set_failure_handler(plain, &CFailures::Hear, &heard);
    logtrace_ext_set_failure_handler(ext, &CFailures::Hear, &heard);
    // Over 255 bytes before a date is added, so both loggers give the reason for the path and not
    // the one for the built name.
    const std::string tooLong = prefix + std::string(300, 'n');
    logtrace_plain_set_log_mark(plain, SLM_DAY, 5, tooLong.c_str());
    logtrace_ext_set_log_mark(ext, SLX_DAY | SLX_FILE, 5, tooLong.c_str());
    EXPECT_EQ(logtrace_plain_log(plain, "x"), 0);
    EXPECT_EQ(logtrace_ext_log(ext, SLX_FILE, 16, LOGTRACE_NO_COLOR, LOGTRACE_NO_USER_DATA, "x"),
              0);
    const int code = logtrace::os::RefusalCode(Refusal::kNameTooLong);
    char text[64];
    EXPECT_EQ(logtrace_plain_last_failure(plain, text, sizeof text), code);
    EXPECT_STREQ(text, "the path is longer than 255 bytes");
    EXPECT_EQ(logtrace_ext_last_failure(ext, text, sizeof text), code);
    EXPECT_STREQ(text, "the path is longer than 255 bytes");
    // Each logger keeps its own state: the failure of the second is reported although the first
    // had already reported the same code.
    EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{1, code}, {1, code}}));
    // A null logger gives -1, which is neither success nor a refusal code, and the buffer is
    // emptied, so the text of the previous call cannot be taken for its reason.
    EXPECT_EQ(logtrace_plain_last_failure(nullptr, text, sizeof text), -1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(logtrace_ext_last_failure(nullptr, nullptr, 0), -1);
    logtrace_plain_free(plain);
    logtrace_ext_free(ext);
    EXPECT_EQ(Files(), "");
}

}  // namespace
