// Real faults on POSIX: a full filesystem, the file size limit, directories that go away
// or cannot be written, and writers killed in the middle of a line.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "logtrace.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using logtrace_test::ExpectWellFormedXml;
using logtrace_test::ReadFileBytes;
using logtrace_test::TempDir;

constexpr unsigned int kXmlSingle = SLX_SINGLE | SLX_XML | SLX_FILE;

// A tmpfs of its own, mounted over a temporary directory; unusable where mounting is not
// allowed (not root, or no mount rights in this container).
class SmallFilesystem {
  public:
    SmallFilesystem(const fs::path& at, const char* options) : m_At(at) {
        fs::create_directories(at);
        m_Mounted = mount("tmpfs", at.c_str(), "tmpfs", 0, options) == 0;
    }
    ~SmallFilesystem() {
        if (m_Mounted) {
            umount(m_At.c_str());
        }
    }
    bool mounted() const { return m_Mounted; }

  private:
    fs::path m_At;
    bool m_Mounted = false;
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(RealFaults, AFullDiskFailsTheCallsAndTheLoggerGoesOnOnceThereIsSpace) {
    TempDir dir;
    SmallFilesystem small(dir.path() / "small", "size=256k");
    if (!small.mounted()) {
        GTEST_SKIP() << "cannot mount a 256 KiB tmpfs here (needs root and mount rights)";
    }
    const fs::path filler = dir.path() / "small" / "filler";
    logtrace_test::WriteFileBytes(filler, std::string(128 * 1024, 'f'));
    const std::string name = (dir.path() / "small" / "app.xml").string();
    CSysLogEx log;
    log.SetLogMark(kXmlSingle, 5, name.c_str());
    std::vector<int> written;
    int failures = 0;
    for (int i = 0; i < 100000 && failures < 20; ++i) {
        if (log.Log("record %d of a filling disk", i)) {
            written.push_back(i);
        } else {
            ++failures;
        }
    }
    ASSERT_EQ(failures, 20) << "the filesystem never filled up";
    fs::remove(filler);
    for (int i = 100000; i < 100010; ++i) {
        ASSERT_TRUE(log.Log("record %d of a filling disk", i));
        written.push_back(i);
    }
    log.SetLogFilePath(nullptr, 0);  // closes the document
    const std::string document = ReadFileBytes(name);
    for (int i : written) {
        ASSERT_TRUE(Contains(document, "<dt>record " + std::to_string(i) + " of")) << i;
    }
    ExpectWellFormedXml(fs::path(name));
}

// Every line is a banner or title line or a whole record that `record` matches (its first
// group the record's number), each record once; no other line holds `word`; every record
// in `written` is there.
void ExpectWholeRecordLines(const std::string& bytes, const std::regex& record,
                            const std::string& word, const std::vector<int>& written) {
    std::istringstream lines(bytes);
    std::set<int> inFile;
    std::string text;
    std::smatch match;
    while (std::getline(lines, text)) {
        if (std::regex_match(text, match, record)) {
            EXPECT_TRUE(inFile.insert(std::stoi(match[1].str())).second) << text;
        } else {
            EXPECT_EQ(text.find(word), std::string::npos) << "not a line of its own: " << text;
        }
    }
    for (int i : written) {
        EXPECT_EQ(inFile.count(i), 1u) << "record " << i << " lost";
    }
}

void ExpectWholeRecordLines(const std::string& bytes, const std::vector<int>& written) {
    const std::regex record(
        R"(\d\d:\d\d:\d\d:\d\d\d(?: \|  |  \| )record (\d+) of a filling disk\r)");
    ExpectWholeRecordLines(bytes, record, "record", written);
}

// Logs through `log` until `failures` calls failed, then runs `relieve` and logs ten more
// that must succeed; returns the records whose calls returned true.
std::vector<int> FillUp(const std::function<bool(int)>& log, int failures,
                        const std::function<void()>& relieve) {
    std::vector<int> written;
    int failed = 0;
    for (int i = 0; i < 100000 && failed < failures; ++i) {
        if (log(i)) {
            written.push_back(i);
        } else {
            ++failed;
        }
    }
    EXPECT_EQ(failed, failures) << "the file never filled up";
    relieve();
    for (int i = 100000; i < 100010; ++i) {
        EXPECT_TRUE(log(i)) << i;
        written.push_back(i);
    }
    return written;
}

TEST(RealFaults, OnAFullDiskEveryLineWrittenIsALineOfItsOwn) {
    TempDir dir;
    SmallFilesystem small(dir.path() / "small", "size=256k");
    if (!small.mounted()) {
        GTEST_SKIP() << "cannot mount a 256 KiB tmpfs here (needs root and mount rights)";
    }
    const fs::path filler = dir.path() / "small" / "filler";
    const std::string plainName = (dir.path() / "small" / "plain.log").string();
    const std::string textName = (dir.path() / "small" / "text.log").string();
    CSysLog plain;
    plain.SetLogMark(SLM_SINGLE, 5, plainName.c_str());
    CSysLogEx text;
    text.SetLogMark(SLX_SINGLE | SLX_FILE, 5, textName.c_str());
    const auto fill = [&] { logtrace_test::WriteFileBytes(filler, std::string(200 * 1024, 'f')); };
    const auto relieve = [&] { fs::remove(filler); };
    fill();
    const std::vector<int> plainWritten =
        FillUp([&](int i) { return plain.Log("record %d of a filling disk", i); }, 20, relieve);
    fill();
    const std::vector<int> textWritten =
        FillUp([&](int i) { return text.Log("record %d of a filling disk", i); }, 20, relieve);
    text.SetLogFilePath(nullptr, 0);
    ExpectWholeRecordLines(ReadFileBytes(plainName), plainWritten);
    ExpectWholeRecordLines(ReadFileBytes(textName), textWritten);
}

// Runs `log` in a child process under a file size limit of `bytes` (with SIGXFSZ ignored,
// so that a write past it fails); `log` gets a function that lifts the limit and returns
// the records whose calls returned true. Returns them; false when the child failed.
bool UnderFileSizeLimit(rlim_t bytes,
                        const std::function<std::vector<int>(const std::function<void()>&)>& log,
                        std::vector<int>* written) {
    int fds[2];
    if (pipe(fds) != 0) {
        return false;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlim_t original = limit.rlim_cur;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::vector<int> records = log([&] {
            limit.rlim_cur = original;
            setrlimit(RLIMIT_FSIZE, &limit);
        });
        for (int i : records) {
            (void)!write(fds[1], &i, sizeof i);
        }
        _exit(::testing::Test::HasFailure() ? 2 : 0);
    }
    close(fds[1]);
    int index;
    while (read(fds[0], &index, sizeof index) == sizeof index) {
        written->push_back(index);
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(RealFaults, UnderTheFileSizeLimitEveryLineWrittenIsALineOfItsOwn) {
    TempDir dir;
    for (const bool extended : {false, true}) {
        const std::string name = (dir.path() / (extended ? "text.log" : "plain.log")).string();
        std::vector<int> written;
        const bool ran = UnderFileSizeLimit(
            16 * 1024 + 7,  // not at a line's end
            [&](const std::function<void()>& lift) {
                CSysLog plain;
                plain.SetLogMark(SLM_SINGLE, 5, name.c_str());
                CSysLogEx text;
                text.SetLogMark(SLX_SINGLE | SLX_FILE, 5, name.c_str());
                return FillUp(
                    [&](int i) {
                        return extended ? text.Log("record %d of a filling disk", i)
                                        : plain.Log("record %d of a filling disk", i);
                    },
                    5, lift);
            },
            &written);
        ASSERT_TRUE(ran) << "the limit was never reached, or no recovery";
        ExpectWholeRecordLines(ReadFileBytes(name), written);
    }
}

TEST(RealFaults, TheFileSizeLimitFailsTheCallsAndLoggingResumesBelowIt) {
    TempDir dir;
    const std::string name = (dir.path() / "app.xml").string();
    std::vector<int> written;
    const bool ran = UnderFileSizeLimit(
        16 * 1024,
        [&](const std::function<void()>& lift) {
            CSysLogEx log;
            log.SetLogMark(kXmlSingle, 5, name.c_str());
            return FillUp([&](int i) { return log.Log("record %d of a filling disk", i); }, 5,
                          lift);
        },
        &written);
    ASSERT_TRUE(ran) << "the limit was never reached, or no recovery";
    const std::string document = ReadFileBytes(name);
    for (int i : written) {
        ASSERT_TRUE(Contains(document, "<dt>record " + std::to_string(i) + " of")) << i;
    }
    ExpectWellFormedXml(fs::path(name));
}

TEST(RealFaults, ALogDirectoryRemovedWhileRunningIsCreatedAgain) {
    TempDir dir;
    logtrace_test::ManualClock clock(2008, 6, 12, 10, 0, 0, 0);
    const std::string prefix = (dir.path() / "logs").string() + "/";
    CSysLog plain;
    plain.SetLogMark(SLM_DAY, 5, prefix.c_str());
    CSysLogEx extended;
    extended.SetLogMark(SLX_DAY | SLX_XML | SLX_FILE, 5, prefix.c_str());
    ASSERT_TRUE(plain.Log("before"));
    ASSERT_TRUE(extended.Log("before"));
    fs::remove_all(dir.path() / "logs");
    clock.Set(2008, 6, 13, 10, 0, 0, 0);  // the next day's files go into a new directory
    EXPECT_TRUE(plain.Log("after"));
    EXPECT_TRUE(extended.Log("after"));
    EXPECT_EQ(ReadFileBytes(dir.path() / "logs" / "20080613.log"), "10:00:00:000 |  after\r\n");
    ExpectWellFormedXml(dir.path() / "logs" / "20080613.xml");

    CSysLog deep;
    deep.SetLogMark(SLM_DAY, 5, (dir.path() / "a" / "b").string().append("/").c_str());
    fs::create_directories(dir.path() / "a" / "b");
    ASSERT_TRUE(deep.Log("x"));
    fs::remove_all(dir.path() / "a");
    clock.Set(2008, 6, 14, 10, 0, 0, 0);
    EXPECT_FALSE(deep.Log("two levels are gone"));
}

TEST(RealFaults, AReadOnlyLogDirectoryFailsEveryCall) {
    TempDir dir;
    const fs::path at = dir.path() / "ro";
    SmallFilesystem readOnly(at, "size=64k");
    if (geteuid() == 0) {
        if (!readOnly.mounted() ||
            mount("tmpfs", at.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") != 0) {
            GTEST_SKIP() << "root ignores permissions, and no read-only tmpfs can be mounted here";
        }
    } else {
        chmod(at.c_str(), 0555);
    }
    CSysLog plain;
    plain.SetLogMark(SLM_SINGLE, 5, (at / "app.log").string().c_str());
    CSysLogEx extended;
    extended.SetLogMark(kXmlSingle, 5, (at / "app.xml").string().c_str());
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(plain.Log("x"));
        EXPECT_FALSE(extended.Log("x"));
    }
    EXPECT_TRUE(fs::is_empty(at));
}

// A child logs lines "line <base + i> padding-..." through `log` (a plain logger with
// `mark`, or with kTextSingle an extended text logger) until it is killed at a random
// moment; returns the lines that Log said were written.
constexpr int kTextSingle = -1;

std::vector<int> KillWhileLogging(const std::string& name, int mark, long long maxSize, int base,
                                  unsigned seed) {
    std::mt19937 random(seed);
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        CSysLog plain;
        CSysLogEx text;
        if (mark == kTextSingle) {
            text.SetLogMark(SLX_SINGLE | SLX_FILE, 5, name.c_str());
        } else {
            plain.SetLogMark(mark, 5, name.c_str());
            plain.SetLogMaxSize(maxSize);
        }
        for (int i = base;; ++i) {
            const bool written = mark == kTextSingle
                                     ? text.Log("line %d padding-padding-padding", i)
                                     : plain.Log("line %d padding-padding-padding", i);
            if (written && write(fds[1], &i, sizeof i) != sizeof i) {
                _exit(1);
            }
        }
    }
    close(fds[1]);
    // Once the child is logging (slow under the sanitizers), at a random moment.
    std::vector<int> written;
    int index;
    if (read(fds[0], &index, sizeof index) == sizeof index) {
        written.push_back(index);
    }
    usleep(static_cast<useconds_t>(2000 + random() % 20000));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    while (read(fds[0], &index, sizeof index) == sizeof index) {
        written.push_back(index);
    }
    close(fds[0]);
    return written;
}

// True for the start of one line "HH:MM:SS:mmm |  line <n> padding-padding-padding", cut
// anywhere: a line that a kill stopped and the next writer ended.
bool IsStartOfOneLine(const std::string& text) {
    const std::string head = "00:00:00:000 |  line ";
    const std::string tail = " padding-padding-padding";
    size_t at = 0;
    for (; at < text.size() && at < head.size(); ++at) {
        if (head[at] == '0' ? !isdigit(static_cast<unsigned char>(text[at]))
                            : text[at] != head[at]) {
            return false;
        }
    }
    while (at < text.size() && isdigit(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    return text.compare(at, std::string::npos, tail, 0, text.size() - at) == 0;
}

// Every line of a plain log is a banner line or a whole line "... |  line <n> padding-...",
// but for the one line each kill interrupted: a write that crosses a page boundary can be
// stopped part-way by SIGKILL, and the next writer ends that line before its own, so no
// line holds the start of two. Returns the numbers of the whole lines, in file order.
std::vector<int> WholeLines(const std::string& file, int kills) {
    std::istringstream lines(file);
    const std::regex line(R"(\d\d:\d\d:\d\d:\d\d\d \|  line (\d+) padding-padding-padding\r)");
    std::vector<int> numbers;
    std::string text;
    std::smatch match;
    int cut = 0;
    while (std::getline(lines, text)) {
        if (text.empty() || text == "\r" || text.compare(0, 2, "\xA8\x54") == 0 ||
            text.compare(0, 3, "\xE2\x95\x90") == 0 ||
            (text[0] == '\t' && text.find("line") == std::string::npos)) {
            continue;  // the day banner
        }
        if (std::regex_match(text, match, line)) {
            numbers.push_back(std::stoi(match[1].str()));
            continue;
        }
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        EXPECT_TRUE(IsStartOfOneLine(text)) << "broken line: " << text;
        ++cut;
    }
    EXPECT_LE(cut, kills);
    return numbers;
}

TEST(RealFaults, APlainWriterKilledAtAnyMomentLosesNoWrittenLine) {
    TempDir dir;
    const std::string name = (dir.path() / "app.log").string();
    std::vector<int> written;
    for (unsigned round = 0; round < 6; ++round) {
        const std::vector<int> more =
            KillWhileLogging(name, SLM_SINGLE, 0x500000, static_cast<int>(round) * 1000000, round);
        written.insert(written.end(), more.begin(), more.end());
    }
    ASSERT_FALSE(written.empty());
    const std::vector<int> lines = WholeLines(ReadFileBytes(name), 6);
    const std::set<int> inFile(lines.begin(), lines.end());
    for (int i : written) {
        ASSERT_EQ(inFile.count(i), 1u) << "line " << i << " lost";
    }
}

// The extended text form takes a record cut by a kill away when it opens the file again:
// no record appears that was never logged, and none is cut.
TEST(RealFaults, AnExtendedTextWriterKilledAtAnyMomentLeavesOnlyWholeRecords) {
    TempDir dir;
    const std::string name = (dir.path() / "app.log").string();
    std::vector<int> written;
    for (unsigned round = 0; round < 6; ++round) {
        const std::vector<int> more =
            KillWhileLogging(name, kTextSingle, 0, static_cast<int>(round) * 1000000, round + 50);
        written.insert(written.end(), more.begin(), more.end());
        CSysLogEx reopen;  // as the next run of the host would
        reopen.SetLogMark(SLX_SINGLE | SLX_FILE, 5, name.c_str());
        ASSERT_TRUE(reopen.Log("line %d padding-padding-padding", -1 - static_cast<int>(round)));
    }
    ExpectWholeRecordLines(
        ReadFileBytes(name),
        std::regex(R"(\d\d:\d\d:\d\d:\d\d\d  \| line (-?\d+) padding-padding-padding\r)"), "line",
        written);
}

TEST(RealFaults, ASingleFileKilledWhileItIsEmptiedLosesNoWrittenLine) {
    TempDir dir;
    const std::string name = (dir.path() / "app.log").string();
    for (unsigned round = 0; round < 6; ++round) {
        // Emptied every few dozen lines.
        const std::vector<int> written =
            KillWhileLogging(name, SLM_SINGLE_CLEAR, 2048, 0, round + 100);
        const std::string file = ReadFileBytes(name);
        const std::vector<int> lines = WholeLines(file, 1);
        ASSERT_LE(file.size(), 2048u + 200u);
        ASSERT_FALSE(written.empty());
        // The lines since the last emptying, in order, up to the last one reported, or to
        // the next one; or none, when the next call had just emptied the file.
        if (!lines.empty()) {
            EXPECT_TRUE(lines.back() == written.back() || lines.back() == written.back() + 1)
                << round;
            for (size_t k = 1; k < lines.size(); ++k) {
                EXPECT_EQ(lines[k], lines[k - 1] + 1);
            }
        }
    }
}

}  // namespace

#endif  // !_WIN32
