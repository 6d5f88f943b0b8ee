// Many threads on one logger, with setters in between and faults in the writes that carry
// several calls' records: every call's result tells whether its record is in the file,
// whole, once, in the file of its period and in time order.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "logtrace.h"
#include "platform/os_testing.h"
#include "test_util.h"

namespace {

using logtrace_test::TempDir;
namespace testing_os = logtrace::os::testing;

// Every read of the clock is one millisecond after the last, from 09:59:59.000 on 14 March
// 2008: the records cross into the next hour part-way.
std::atomic<int> g_Ticks{0};
void TickingClock(SYSTEMTIME* time) {
    const long long at = ((9 * 60 + 59) * 60 + 59) * 1000LL + g_Ticks.fetch_add(1);
    *time = SYSTEMTIME{};
    time->wYear = 2008;
    time->wMonth = 3;
    time->wDay = 14;
    time->wDayOfWeek = 5;
    time->wHour = static_cast<unsigned short>(at / 3600000);
    time->wMinute = static_cast<unsigned short>(at / 60000 % 60);
    time->wSecond = static_cast<unsigned short>(at / 1000 % 60);
    time->wMilliseconds = static_cast<unsigned short>(at % 1000);
}

enum class Form { kPlain, kText, kXml };

struct Case {
    const char* name;
    Form form;
};

constexpr int kThreads = 8;
constexpr int kCalls = 250;

// Every third record is long (up to 3 KB), so that batches fill up and go out in parts.
std::string Message(int thread, int call) {
    const size_t padding =
        call % 3 == 0 ? static_cast<size_t>(thread * 397 + call * 211) % 3000 : 0;
    return "[t" + std::to_string(thread) + " n" + std::to_string(call) + "]" +
           std::string(padding, 'x');
}

// A whole record of the form: its time and its message. A part of a record that a failed
// write left (a cut line) matches none of them.
std::regex RecordPattern(Form form) {
    switch (form) {
        case Form::kPlain:
            return std::regex("(\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d) \\|  (\\[t\\d+ n\\d+\\]x*)\\r\\n");
        case Form::kText:
            return std::regex("(\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d)  \\| (\\[t\\d+ n\\d+\\]x*)\\r\\n");
        case Form::kXml:
            return std::regex(
                "<ln>\\r\\n<tm>(\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d)</tm>\\r\\n<lv>1</lv>\\r\\n"
                "<dt>(\\[t\\d+ n\\d+\\]x*)</dt>\\r\\n</ln>\\r\\n");
    }
    return std::regex();
}

class GroupCommitTest : public ::testing::TestWithParam<Case> {};

TEST_P(GroupCommitTest, EveryResultMatchesTheFile) {
    const Form form = GetParam().form;
    TempDir dir;
    const std::string prefix = dir.Join("log_");
    g_Ticks = 0;
    testing_os::SetCodePage(936);
    testing_os::SetClock(TickingClock);
    // Writes that carry these records fail after storing a part of them: the first is
    // taken back, the second stays cut because the take-back fails too (text forms), the
    // third leaves bytes that the next write blanks (XML).
    testing_os::InjectWriteFault("[t2 n50]", 3);
    testing_os::InjectWriteFault("[t5 n120]", 3);
    testing_os::InjectWriteFault("[t7 n200]", 0, 2);
    if (form != Form::kXml) {
        testing_os::InjectFault(testing_os::Call::kTruncate, 2);
    }

    std::vector<std::vector<bool>> results(kThreads, std::vector<bool>(kCalls));
    {
        CSysLog plain;
        CSysLogEx extended;
        const unsigned int extMark = SLX_HOUR | SLX_FILE | (form == Form::kXml ? SLX_XML : 0);
        if (form == Form::kPlain) {
            plain.SetLogMark(SLM_HOUR, 0, prefix.c_str());
        } else {
            extended.SetLogMark(extMark, 0, prefix.c_str());
            extended.SetLevel(0);
        }
        std::atomic<bool> stop{false};
        // Setters in between the calls: the same settings again, and every so often the
        // same mark, which closes the file and opens it anew at the next record.
        std::thread setter([&] {
            for (int round = 0; !stop.load(); ++round) {
                if (form == Form::kPlain) {
                    plain.SetMaxLogSizeInMB(0);
                    if (round % 16 == 0) {
                        plain.SetLogMark(SLM_HOUR, 0, prefix.c_str());
                    }
                } else {
                    extended.SetLevel(0);
                    extended.SetLogMaxSize(0x500000);
                    if (round % 16 == 0) {
                        extended.SetLogMark(extMark, 0, prefix.c_str());
                    }
                }
                std::this_thread::yield();
            }
        });
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kCalls; ++i) {
                    const std::string message = Message(t, i);
                    results[static_cast<size_t>(t)][static_cast<size_t>(i)] =
                        form == Form::kPlain ? plain.Log("%s", message.c_str())
                                             : extended.Log("%s", message.c_str());
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        stop = true;
        setter.join();
    }
    testing_os::ClearFaults();
    testing_os::SetClock(nullptr);
    testing_os::SetCodePage(0);

    const std::string extension = form == Form::kXml ? ".xml" : ".log";
    const std::regex pattern = RecordPattern(form);
    std::map<std::string, int> seen;
    int failed = 0;
    for (const char* hour : {"09", "10"}) {
        const logtrace_test::fs::path file =
            dir.path() / ("log_20080314" + std::string(hour) + extension);
        const std::string bytes = logtrace_test::ReadFileBytes(file);
        std::string lastTime;
        std::vector<int> lastOfThread(kThreads, -1);
        for (std::sregex_iterator it(bytes.begin(), bytes.end(), pattern), end; it != end; ++it) {
            const std::string time = (*it)[1];
            const std::string message = (*it)[2];
            EXPECT_EQ(time.substr(0, 2), hour) << message << " in the file of another hour";
            EXPECT_GE(time, lastTime) << message << " out of time order";
            lastTime = time;
            ++seen[message];
            int thread = 0;
            int call = 0;
            ASSERT_EQ(sscanf(message.c_str(), "[t%d n%d]", &thread, &call), 2);
            EXPECT_GT(call, lastOfThread[static_cast<size_t>(thread)]) << message;
            lastOfThread[static_cast<size_t>(thread)] = call;
        }
        if (form == Form::kXml && !bytes.empty()) {
            logtrace_test::ExpectWellFormedXml(file);
        }
    }
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kCalls; ++i) {
            const std::string message = Message(t, i);
            const auto found = seen.find(message);
            const int count = found == seen.end() ? 0 : found->second;
            if (results[static_cast<size_t>(t)][static_cast<size_t>(i)]) {
                EXPECT_EQ(count, 1) << message << " reported written";
            } else {
                EXPECT_EQ(count, 0) << message << " reported failed";
                ++failed;
            }
        }
    }
    // The faults did strike: at least the records they carried failed.
    EXPECT_GE(failed, 3);
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kCalls - failed));
}

INSTANTIATE_TEST_SUITE_P(Forms, GroupCommitTest,
                         ::testing::Values(Case{"plain", Form::kPlain}, Case{"text", Form::kText},
                                           Case{"xml", Form::kXml}),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return param.param.name;
                         });

}  // namespace
