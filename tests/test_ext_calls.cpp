// CSysLogEx calls: the seven overloads, the switch, the level filters, console echo,
// the shared instance and threads.
#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ext_fixture.h"

namespace {

using logtrace_test::CaptureStdout;
using logtrace_test::ExpectWellFormedXml;
using logtrace_test::ExtLoggerTest;
using logtrace_test::XmlRecord;

#if defined(_WIN32)
const char kLineEnd[] = "\r\n";
#else
const char kLineEnd[] = "\n";
#endif

// The argument types choose the overload: behind the flags an unsigned long is a level, a long is
// user data and an unsigned char is a colour type. Changing the type of one of these constants
// would test another overload.
const unsigned long kFile = SLX_FILE;
const unsigned long kBoth = SLX_FILE | SLX_CONSOLE;
const unsigned char kColor = 7;

// Runs one logger on the single file app.xml. The logger is declared last, so it is destroyed, and
// its file closed, before the path string and the directory of the base class go.
class ExtCalls : public ExtLoggerTest {
  protected:
    void Open(unsigned int options) {
        log.SetLogMark(SLX_SINGLE | SLX_XML | options, 5, file.c_str());
    }
    std::string Document() const { return File("app.xml"); }
    bool Wrote(const std::string& data) const {
        // The tags on both sides make this a match of the whole message, so "a warning" is not
        // found in a record that says "a warning bit".
        return Document().find("<dt>" + data + "</dt>") != std::string::npos;
    }

    const std::string file = dir.Join("app.xml");
    CSysLogEx log;
};

struct OverloadCase {
    const char* what;
    // The overloads take different argument lists, so each row wraps its call in a function with
    // one common signature.
    std::function<bool(CSysLogEx&)> call;
    std::string elements;  // from <lv> to <dt>
};

class ExtOverloads : public ExtCalls, public ::testing::WithParamInterface<OverloadCase> {};

TEST_P(ExtOverloads, EachOverloadWritesItsElements) {
    Open(SLX_FILE);
    // The default threshold of 16 would filter out the rows with level 9.
    log.SetLevel(0);
    EXPECT_TRUE(GetParam().call(log));
    // The whole record from <ln> to </ln> is compared, so an element that the overload should not
    // write, or one in the wrong order, breaks the match.
    const std::string record =
        "<ln>\r\n<tm>09:05:07:042</tm>\r\n" + GetParam().elements + "<dt>m</dt>\r\n</ln>\r\n";
    EXPECT_NE(Document().find(record), std::string::npos) << GetParam().what << "\n" << Document();
}

// An overload without a level writes level 1. Colour type and user data appear only when the call
// passes them, in the order <lv>, <ct>, <ud>, <dt>.
INSTANTIATE_TEST_SUITE_P(
    Seven, ExtOverloads,
    ::testing::Values(
        OverloadCase{"format", [](CSysLogEx& l) { return l.Log("m"); }, "<lv>1</lv>\r\n"},
        OverloadCase{"flags", [](CSysLogEx& l) { return l.Log(kFile, "m"); }, "<lv>1</lv>\r\n"},
        OverloadCase{"flags, level", [](CSysLogEx& l) { return l.Log(kFile, 9UL, "m"); },
                     "<lv>9</lv>\r\n"},
        OverloadCase{"flags, level, user data",
                     [](CSysLogEx& l) { return l.Log(kFile, 9UL, -5L, "m"); },
                     "<lv>9</lv>\r\n<ud>-5</ud>\r\n"},
        OverloadCase{"flags, level, colour type",
                     [](CSysLogEx& l) { return l.Log(kFile, 9UL, kColor, "m"); },
                     "<lv>9</lv>\r\n<ct>7</ct>\r\n"},
        OverloadCase{"flags, level, colour type, user data",
                     [](CSysLogEx& l) { return l.Log(kFile, 9UL, kColor, 1001L, "m"); },
                     "<lv>9</lv>\r\n<ct>7</ct>\r\n<ud>1001</ud>\r\n"},
        OverloadCase{"flags, colour type", [](CSysLogEx& l) { return l.Log(kFile, kColor, "m"); },
                     "<lv>1</lv>\r\n<ct>7</ct>\r\n"}));

TEST_F(ExtCalls, ASwitchedOffLoggerFailsEveryCallAndShowsNothing) {
    // File and console output are both selected and the levels used below are above the threshold,
    // so only the switch can make these calls fail. A filtered record, by contrast, returns true.
    Open(SLX_FILE | SLX_CONSOLE);
    log.Enable(0);
    const std::string out = CaptureStdout([this] {
        EXPECT_FALSE(log.Log("m"));
        EXPECT_FALSE(log.Log(kBoth, "m"));
        EXPECT_FALSE(log.Log(kBoth, 20UL, "m"));
        EXPECT_FALSE(log.Log(kBoth, 20UL, 1L, "m"));
        EXPECT_FALSE(log.Log(kBoth, 20UL, kColor, "m"));
        EXPECT_FALSE(log.Log(kBoth, 20UL, kColor, 1L, "m"));
        EXPECT_FALSE(log.Log(kBoth, kColor, "m"));
    });
    EXPECT_EQ(out, "");
    // The file is not even created, because opening it waits for a record that is really written.
    EXPECT_EQ(Files(), "");
    // Any value other than 0 switches the logger on.
    log.Enable(5);
    EXPECT_TRUE(log.Log("on"));
    EXPECT_TRUE(Wrote("on"));
}

TEST_F(ExtCalls, TheConsoleEchoNeedsTheMarkAndTheCall) {
    // An echo takes SLX_CONSOLE in the mark and in the call. A call without flags has only the
    // mark to satisfy, so "shown 2" appears. The last call has level 0 under a threshold of 16 and
    // is still shown: the level filters the file, not the console.
    Open(SLX_CONSOLE);  // no file output
    const std::string out = CaptureStdout([this] {
        EXPECT_TRUE(log.Log(SLX_CONSOLE, "shown %d", 1));
        EXPECT_TRUE(log.Log(kFile, "not shown"));
        EXPECT_TRUE(log.Log("shown %d", 2));
        EXPECT_TRUE(log.Log(kBoth, 0UL, "below the level but shown"));
    });
    EXPECT_EQ(out, std::string("shown 1") + kLineEnd + "shown 2" + kLineEnd +
                       "below the level but shown" + kLineEnd);
    EXPECT_EQ(Files(), "");

    // Now the mark lacks SLX_CONSOLE, so the flag in the call alone shows nothing.
    log.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML | SLX_ENCODE, 5, file.c_str());
    EXPECT_EQ(CaptureStdout([this] { EXPECT_TRUE(log.Log(kBoth, "quiet")); }), "");
}

TEST_F(ExtCalls, TheEchoShowsTheMessageNotItsEncoding) {
    Open(SLX_FILE | SLX_CONSOLE | SLX_ENCODE);
    // The console gets the plain text while the file gets its encoding, so the encoding must not
    // replace the message before the echo.
    EXPECT_EQ(CaptureStdout([this] { EXPECT_TRUE(log.Log("abc")); }),
              std::string("abc") + kLineEnd);
    EXPECT_TRUE(Wrote("M86)C"));
}

TEST_F(ExtCalls, AThresholdPassesLevelsFromItUp) {
    Open(SLX_FILE);
    // The threshold is inclusive: 16 passes and 15 does not. Records without a level are written
    // although their <lv> says 1, so the filter must look at the overload used and not at the
    // number written.
    EXPECT_EQ(log.GetLevel(), 16u);
    EXPECT_TRUE(log.Log(kFile, 16UL, "sixteen"));
    EXPECT_TRUE(log.Log(kFile, 15UL, "fifteen"));  // filtered: still true
    EXPECT_TRUE(log.Log(kFile, "no level"));       // never filtered
    EXPECT_TRUE(log.Log(kFile, kColor, "colour, no level"));
    EXPECT_TRUE(Wrote("sixteen"));
    EXPECT_FALSE(Wrote("fifteen"));
    EXPECT_TRUE(Wrote("no level"));
    EXPECT_TRUE(Wrote("colour, no level"));
    // A threshold of 0 lets level 0 through and with it every other level.
    log.SetLevel(0);
    EXPECT_TRUE(log.Log(kFile, 0UL, "zero"));
    EXPECT_TRUE(Wrote("zero"));
}

TEST_F(ExtCalls, BitLevelsPassWhenTheyShareABit) {
    Open(SLX_FILE | SLX_LEVEL_BITS);
    // A record passes when level & set is not 0: 4 & 6 is 4 and passes, 8 & 6 is 0 and does not.
    // As a threshold, 6 would do the reverse with these two.
    log.SetLevel(0x06);
    EXPECT_TRUE(log.Log(kFile, 0x04UL, "four"));
    EXPECT_TRUE(log.Log(kFile, 0x08UL, "eight"));
    // Level 0 has no bits, so no set can let it pass.
    EXPECT_TRUE(log.Log(kFile, 0UL, "none"));
    EXPECT_TRUE(Wrote("four"));
    EXPECT_FALSE(Wrote("eight"));
    EXPECT_FALSE(Wrote("none"));
    // An empty set blocks every level, the opposite of what 0 means as a threshold.
    log.SetLevel(0);
    EXPECT_TRUE(log.Log(kFile, 0xFFFFFFFFUL, "all bits"));
    EXPECT_FALSE(Wrote("all bits"));
}

// The named levels rise with the threshold, are the bits of a set under SLX_LEVEL_BITS,
// and name every number by the named level at or below it.
TEST_F(ExtCalls, NamedLevelsFollowTheThresholdAndTheBitSet) {
    Open(SLX_FILE);
    EXPECT_EQ(log.GetLevel(), LOGTRACE_LEVEL_CRITICAL);
    // The threshold is now 4, so the unnamed level 5 passes as well; names are only points on the
    // number line.
    log.SetLevel(LOGTRACE_LEVEL_WARNING);
    EXPECT_TRUE(log.Log(kFile, LOGTRACE_LEVEL_INFO, "an info record"));
    EXPECT_TRUE(log.Log(kFile, LOGTRACE_LEVEL_WARNING, kColor, "a warning"));
    EXPECT_TRUE(log.Log(kFile, 5UL, "a five"));
    EXPECT_TRUE(log.Log(kFile, LOGTRACE_LEVEL_CRITICAL, -1L, "a critical record"));
    EXPECT_FALSE(Wrote("an info record"));
    EXPECT_TRUE(Wrote("a warning"));
    EXPECT_TRUE(Wrote("a five"));
    EXPECT_TRUE(Wrote("a critical record"));

    // The same file is continued, so the texts below differ from those above; otherwise Wrote
    // could find a record of the first part.
    Open(SLX_FILE | SLX_LEVEL_BITS);
    // The set is 8 | 16 = 24. An error (8) shares a bit with it, though 8 would fail against a
    // threshold of 24; a warning (4) shares none.
    log.SetLevel(LOGTRACE_LEVEL_ERROR | LOGTRACE_LEVEL_CRITICAL);
    EXPECT_TRUE(log.Log(kFile, LOGTRACE_LEVEL_ERROR, "an error"));
    EXPECT_TRUE(log.Log(kFile, LOGTRACE_LEVEL_WARNING, "a warning bit"));
    EXPECT_TRUE(Wrote("an error"));
    EXPECT_FALSE(Wrote("a warning bit"));

    // The pairs stand at the edges of each range: 7 is still a warning and 8 is an error. Numbers
    // above 16 stay critical up to the largest 32-bit value.
    const std::pair<unsigned long, const char*> names[] = {{0, "debug"},
                                                           {1, "debug"},
                                                           {2, "info"},
                                                           {3, "info"},
                                                           {4, "warning"},
                                                           {7, "warning"},
                                                           {8, "error"},
                                                           {15, "error"},
                                                           {16, "critical"},
                                                           {17, "critical"},
                                                           {0xFFFFFFFFUL, "critical"}};
    for (const auto& [level, name] : names) {
        EXPECT_STREQ(logtrace_level_name(level), name) << level;
    }
}

TEST_F(ExtCalls, FileOutputNeedsTheMarkAndTheCall) {
    // No output at all is selected. A record that nobody asked to have written counts as a
    // success, so Log returns true in both halves of this test.
    Open(0);
    EXPECT_TRUE(log.Log(kFile, "mark lacks it"));
    EXPECT_EQ(Files(), "");
    Open(SLX_FILE);
    EXPECT_TRUE(log.Log(SLX_CONSOLE, "call lacks it"));
    EXPECT_EQ(Files(), "");
}

TEST_F(ExtCalls, ANullFormatFails) {
    // Both calls would reach the file with a valid format: the first has no level and the second,
    // 20, is above the threshold.
    Open(SLX_FILE);
    EXPECT_FALSE(log.Log(nullptr));
    EXPECT_FALSE(log.Log(kFile, 20UL, nullptr));
}

TEST(ExtInstance, IsOneObjectForTheWholeProcess) {
    // The vector has its full size before the threads start, so each thread writes its own element
    // without a lock and none is moved.
    std::vector<CSysLogEx*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &CSysLogEx::Instance(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (CSysLogEx* instance : seen) {
        EXPECT_EQ(instance, &CSysLogEx::Instance());
    }
    // The object outlives this test, so a level left changed here would reach the other tests in
    // the process. It is set back to 16 below.
    EXPECT_EQ(CSysLogEx::Instance().GetLevel(), 16u);
    CSysLogEx::Instance().SetLevel(3);
    EXPECT_EQ(seen[0]->GetLevel(), 3u);
    CSysLogEx::Instance().SetLevel(16);
}

TEST_F(ExtCalls, ThreadsAndSettersLeaveEveryRecordOnceAndTheDocumentWhole) {
    log.SetLogMark(SLX_DAY | SLX_XML | SLX_FILE, 5, prefix.c_str());
    log.SetLevel(0);
    constexpr int kThreads = 8;
    constexpr int kRecords = 150;
    // Each thread notes the result of its calls here. The elements are char because vector<bool>
    // packs several flags into one byte, and threads writing neighbouring flags would then race.
    std::vector<std::vector<char>> written(kThreads, std::vector<char>(kRecords));
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, &written, t] {
            for (int i = 0; i < kRecords; ++i) {
                written[static_cast<size_t>(t)][static_cast<size_t>(i)] =
                    log.Log(kFile, 5UL, static_cast<unsigned char>(t), static_cast<long>(i),
                            "thread %d record %d", t, i);
            }
        });
    }
    std::thread setter([this, &done] {
        for (int i = 0; !done.load(); ++i) {
            // Every seventh round switches the logger off, so some calls fail on purpose. That is
            // why the test compares the file with the noted results instead of expecting all 1200
            // records.
            log.Enable(i % 7 != 0);
            log.SetLevel(i % 5 == 0 ? 5u : 0u);  // level 5 passes both
            log.SetLogMaxSize(1 << 20);
            // Setting the mark again makes the logger close and reopen the file, so title blocks
            // may come between records.
            if (i % 50 == 0) {
                log.SetLogMark(SLX_DAY | SLX_XML | SLX_FILE, 5, prefix.c_str());
            }
            std::this_thread::yield();
        }
    });
    for (auto& thread : threads) {
        thread.join();
    }
    // The flag is set only after the writers have ended, so the setter keeps interfering for as
    // long as records are written.
    done = true;
    setter.join();

    const std::string document = File("20080314.xml");
    int count = 0;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kRecords; ++i) {
            // The match runs up to </ln>, so "record 1" is not found in "record 10" and a record
            // torn by another thread is not found at all. The time, which the threads do not
            // choose, is left out.
            const std::string data = "<ct>" + std::to_string(t) + "</ct>\r\n<ud>" +
                                     std::to_string(i) + "</ud>\r\n<dt>thread " +
                                     std::to_string(t) + " record " + std::to_string(i) +
                                     "</dt>\r\n</ln>\r\n";
            const size_t at = document.find(data);
            const bool once =
                at != std::string::npos && document.find(data, at + 1) == std::string::npos;
            // A call that returned true must have left exactly one record, and a call that
            // returned false must not have left one.
            EXPECT_EQ(once, written[static_cast<size_t>(t)][static_cast<size_t>(i)] != 0)
                << t << " " << i;
            count += once ? 1 : 0;
        }
    }
    // Without this the test would pass if every call had failed.
    EXPECT_GT(count, 0);
    ExpectWellFormedXml(Path("20080314.xml"));
}

}  // namespace
