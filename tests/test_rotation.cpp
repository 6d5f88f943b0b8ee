// Other programs acting on a file while four threads log into it (POSIX, where they can):
// logrotate with copytruncate and with create, rm, and truncate -s0; a pipe at the path.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "logtrace.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using logtrace_test::ReadFileBytes;
using logtrace_test::RunCommand;
using logtrace_test::TempDir;
using Clock = std::chrono::steady_clock;

enum class Form { kPlain, kText, kXml };
enum class Action { kCopyTruncate, kCreate, kRemove, kTruncate };

struct Case {
    Form form;
    Action action;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    const char* forms[] = {"Plain", "Text", "Xml"};
    const char* actions[] = {"CopyTruncate", "Create", "Remove", "Truncate"};
    return std::string(forms[static_cast<int>(info.param.form)]) +
           actions[static_cast<int>(info.param.action)];
}

// One call: its record's id, when it ran and what it returned.
struct Call {
    std::string id;
    Clock::time_point start;
    Clock::time_point end;
    bool written;
};

// The ids of the records in a file; a line or record that is not whole fails the test.
std::vector<std::string> RecordsIn(const std::string& bytes, Form form, const std::string& file) {
    EXPECT_EQ(bytes.find('\0'), std::string::npos) << "a NUL byte in " << file;
    std::vector<std::string> ids;
    if (form == Form::kXml) {
        const std::regex record(R"(<dt>(T\d+R\d+) payload-payload</dt>)");
        for (std::sregex_iterator it(bytes.begin(), bytes.end(), record), end; it != end; ++it) {
            ids.push_back((*it)[1].str());
        }
        return ids;
    }
    const std::regex line(form == Form::kPlain
                              ? R"(\d\d:\d\d:\d\d:\d\d\d \|  (T\d+R\d+) payload-payload\r)"
                              : R"(\d\d:\d\d:\d\d:\d\d\d  \| (T\d+R\d+) payload-payload\r)");
    std::istringstream lines(bytes);
    std::string text;
    std::smatch match;
    while (std::getline(lines, text)) {
        if (std::regex_match(text, match, line)) {
            ids.push_back(match[1].str());
        } else {
            // Banner and title lines only: no line holds a part of a record.
            EXPECT_EQ(text.find("payload"), std::string::npos)
                << "cut line in " << file << ": " << text;
        }
    }
    return ids;
}

class Rotation : public ::testing::TestWithParam<Case> {
  protected:
    // Four threads log through one logger of the form until told to stop.
    void Run(const std::function<void()>& action, int secondsAfter) {
        CSysLog plain;
        CSysLogEx extended;
        const Form form = GetParam().form;
        if (form == Form::kPlain) {
            plain.SetLogMark(SLM_SINGLE, 5, path.c_str());
        } else {
            extended.SetLogMark(SLX_SINGLE | SLX_FILE | (form == Form::kXml ? SLX_XML : 0), 5,
                                path.c_str());
        }
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                std::vector<Call> mine;
                for (int i = 0; !stop.load(); ++i) {
                    Call call{
                        "T" + std::to_string(t) + "R" + std::to_string(i), Clock::now(), {}, false};
                    const char* id = call.id.c_str();
                    call.written = form == Form::kPlain ? plain.Log("%s payload-payload", id)
                                                        : extended.Log("%s payload-payload", id);
                    call.end = Clock::now();
                    mine.push_back(call);
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                std::lock_guard<std::mutex> hold(mutex);
                calls.insert(calls.end(), mine.begin(), mine.end());
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        actionStart = Clock::now();
        action();
        actionEnd = Clock::now();
        // The logger looks at the name once per second of its clock.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 * secondsAfter + 300));
        stop = true;
        for (std::thread& thread : threads) {
            thread.join();
        }
    }

    void Logrotate(const char* mode) {
        const std::string config = dir.Join("logrotate.conf");
        logtrace_test::WriteFileBytes(
            config, path + " {\n  " + mode + "\n  rotate 1\n  missingok\n  nocompress\n}\n");
        std::string output;
        ASSERT_EQ(
            RunCommand("logrotate -f -s " + dir.Join("state") + " " + config + " 2>&1", &output), 0)
            << output;
    }

    // Every record whose call returned true is at the path or in the rotated file, whole
    // and once, unless the action itself took it: `mayLose` tells which calls it could.
    void Check(const std::function<bool(const Call&)>& mayLose) {
        std::map<std::string, int> found;
        for (const std::string& file : {path, path + ".1"}) {
            if (!fs::exists(file)) {
                continue;
            }
            const std::string bytes = ReadFileBytes(file);
            for (const std::string& id : RecordsIn(bytes, GetParam().form, file)) {
                ++found[id];
            }
            // logrotate's copy of an XML document can catch a record rewriting the tail
            // (it reads while the logger writes); the document at the path is whole.
            const bool copied = file != path && GetParam().action == Action::kCopyTruncate;
            if (GetParam().form == Form::kXml && !copied) {
                logtrace_test::ExpectWellFormedXml(fs::path(file));
            }
        }
        int kept = 0;  // records the action could not take: each of them must be there
        for (const Call& call : calls) {
            const int times = found.count(call.id) != 0 ? found[call.id] : 0;
            ASSERT_LE(times, 1) << call.id << " twice";
            ASSERT_TRUE(times == 0 || call.written) << call.id << " written, but reported failed";
            if (call.written && !mayLose(call)) {
                ++kept;
                EXPECT_EQ(times, 1) << call.id << " lost";
            }
        }
        EXPECT_GT(kept, 100);
    }

    TempDir dir;
    const std::string path = dir.Join(GetParam().form == Form::kXml ? "app.xml" : "app.log");
    std::mutex mutex;
    std::vector<Call> calls;
    Clock::time_point actionStart;
    Clock::time_point actionEnd;
};

TEST_P(Rotation, EveryWrittenRecordIsFoundWholeAndOnce) {
    if (GetParam().action == Action::kCopyTruncate || GetParam().action == Action::kCreate) {
        std::string output;
        if (RunCommand("command -v logrotate", &output) != 0) {
            GTEST_SKIP() << "logrotate is not installed";
        }
    }
    const auto before = [this](const Call& call) { return call.start < actionEnd; };
    switch (GetParam().action) {
        case Action::kCopyTruncate:
            // logrotate copies, then truncates: what is written in between goes (as its
            // manual says), and so does nothing else.
            Run([this] { Logrotate("copytruncate"); }, 1);
            Check([this](const Call& call) {
                return call.end > actionStart && call.start < actionEnd;
            });
            break;
        case Action::kCreate:
            // Renamed, and a new file at the name: nothing is lost.
            Run([this] { Logrotate("create"); }, 1);
            Check([](const Call&) { return false; });
            break;
        case Action::kRemove:
            // The records of the second in which the file went go with it.
            Run([this] { fs::remove(path); }, 2);
            Check([this](const Call& call) {
                return call.start < actionEnd + std::chrono::milliseconds(1100);
            });
            break;
        case Action::kTruncate:
            Run([this] { fs::resize_file(path, 0); }, 1);
            Check(before);  // what was there before is gone on purpose
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachFormAndTool, Rotation,
    ::testing::Values(Case{Form::kPlain, Action::kCopyTruncate},
                      Case{Form::kText, Action::kCopyTruncate},
                      Case{Form::kXml, Action::kCopyTruncate}, Case{Form::kPlain, Action::kCreate},
                      Case{Form::kText, Action::kCreate}, Case{Form::kXml, Action::kCreate},
                      Case{Form::kPlain, Action::kRemove}, Case{Form::kText, Action::kRemove},
                      Case{Form::kXml, Action::kRemove}, Case{Form::kPlain, Action::kTruncate},
                      Case{Form::kText, Action::kTruncate}, Case{Form::kXml, Action::kTruncate}),
    CaseName);

TEST(PipeAtThePath, WithoutAReaderLogFailsAtOnceAndWithOneTheReaderGetsTheLines) {
    TempDir dir;
    const std::string name = dir.Join("pipe");
    ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
    CSysLog plain;
    plain.SetLogMark(SLM_SINGLE, 5, name.c_str());
    CSysLogEx extended;
    extended.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML, 5, name.c_str());
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(plain.Log("nobody reads this"));
    EXPECT_FALSE(extended.Log("nor this"));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));

    const int reader = open(name.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(plain.Log("read %d", 1));
    plain.SetLogFilePath(nullptr, 0);
    EXPECT_TRUE(extended.Log("read %d", 2));
    extended.SetLogFilePath(nullptr, 0);  // the document's closing tags, once
    std::string got;
    char chunk[4096];
    for (ssize_t n; (n = read(reader, chunk, sizeof chunk)) > 0;) {
        got.append(chunk, static_cast<size_t>(n));
    }
    close(reader);
    EXPECT_NE(got.find(" |  read 1\r\n"), std::string::npos);
    const size_t xml = got.find("<?xml");
    ASSERT_NE(xml, std::string::npos);
    EXPECT_NE(got.find("<dt>read 2</dt>\r\n</ln>\r\n</log>\r\n</day>\r\n</doc>\r\n", xml),
              std::string::npos);
    // A full pipe fails the call rather than blocking it.
    const int stalled = open(name.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(stalled, 0);
    plain.SetLogMark(SLM_SINGLE, 5, name.c_str());
    const std::string big(4000, 'x');
    bool failed = false;
    for (int i = 0; i < 1000 && !failed; ++i) {
        failed = !plain.Log("%s", big.c_str());
    }
    EXPECT_TRUE(failed);
    close(stalled);
}

TEST(DevicesAtThePath, DevNullServesEveryLogger) {
    CSysLog first;
    CSysLog second;
    first.SetLogMark(SLM_SINGLE, 5, "/dev/null");
    second.SetLogMark(SLM_SINGLE, 5, "/dev/null");
    EXPECT_TRUE(first.Log("one"));
    EXPECT_TRUE(second.Log("two"));
    CSysLogEx extended;
    extended.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML, 5, "/dev/null");
    EXPECT_TRUE(extended.Log("three"));
}

}  // namespace

#endif  // !_WIN32
