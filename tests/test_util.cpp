// Helpers for the tests.
#include "test_util.h"

#include <fcntl.h>
#include <stdio.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/os_testing.h"

namespace logtrace_test {

// The random number tells apart processes running side by side, and the shared atomic counter
// tells apart the directories one process makes, even from several threads.
TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device seed;
    std::ostringstream name;
    name << "logtrace-test-" << seed() << "-" << counter++;
    m_Path = fs::temp_directory_path() / name.str();
    fs::create_directories(m_Path);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Taking the error code keeps a filesystem error, such as a file still held open, from
    // throwing out of the destructor, which would end the test program.
    fs::remove_all(m_Path, ignored);
}

std::string TempDir::Join(const std::string& name) const {
    // The trailing slash is cut off before joining and put back as the platform's own separator,
    // so "logs/" ends in a backslash on Windows.
    const bool directory = !name.empty() && name.back() == '/';
    std::string joined =
        (m_Path / fs::path(directory ? name.substr(0, name.size() - 1) : name).make_preferred())
            .string();
    if (directory) {
        joined += static_cast<char>(fs::path::preferred_separator);
    }
    return joined;
}

std::string ReadFileBytes(const fs::path& file) {
    // Binary mode keeps line endings as they are on disk, so tests can compare exact bytes on
    // Windows too.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFileBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ListFiles(const fs::path& dir) {
    // Directory iteration has no defined order; the set sorts the names so that a test can compare
    // the result with a fixed string. Files b.log and a.log beside a directory sub give "a.log
    // b.log sub/".
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
    }
    std::string list;
    for (const auto& name : names) {
        list += (list.empty() ? "" : " ") + name;
    }
    return list;
}

// January and February count as months 13 and 14 of the year before, so a leap day falls at the
// end of the counted year. For 2026-12-10 the sum is 2026 + 506 - 20 + 5 + 4 + 10 = 2531, and 2531
// % 7 = 4, a Thursday. The month must be 1 to 12, as it indexes the table.
int Weekday(int year, int month, int day) {
    static const int offsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3) {
        year -= 1;
    }
    return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

namespace {

// Guards g_Now, which a logging thread may read while the test moves the clock. Every ManualClock
// writes this same value, so the latest Set or SetRaw wins.
std::mutex g_ClockMutex;
SYSTEMTIME g_Now;

void ReadManualClock(SYSTEMTIME* time) {
    std::lock_guard<std::mutex> hold(g_ClockMutex);
    *time = g_Now;
}

}  // namespace

ManualClock::ManualClock(int year, int month, int day, int hour, int minute, int second,
                         int milliseconds) {
    // The time is stored before the hook is installed, so the first reading through it already
    // gets the requested time.
    Set(year, month, day, hour, minute, second, milliseconds);
    logtrace::os::testing::SetClock(&ReadManualClock);
}

ManualClock::~ManualClock() {
    logtrace::os::testing::SetClock(nullptr);
}

void ManualClock::Set(int year, int month, int day, int hour, int minute, int second,
                      int milliseconds) {
    SYSTEMTIME time;
    time.wYear = static_cast<unsigned short>(year);
    time.wMonth = static_cast<unsigned short>(month);
    time.wDayOfWeek = static_cast<unsigned short>(Weekday(year, month, day));
    time.wDay = static_cast<unsigned short>(day);
    time.wHour = static_cast<unsigned short>(hour);
    time.wMinute = static_cast<unsigned short>(minute);
    time.wSecond = static_cast<unsigned short>(second);
    time.wMilliseconds = static_cast<unsigned short>(milliseconds);
    SetRaw(time);
}

// Set ends here too, so both ways of changing the time replace the whole structure under the lock
// and no reader sees half of an update.
void ManualClock::SetRaw(const SYSTEMTIME& time) {
    std::lock_guard<std::mutex> hold(g_ClockMutex);
    g_Now = time;
}

#if defined(_WIN32)
void ExpectWellFormedXml(const std::vector<fs::path>& documents) {
    // The check that runs after every test reads what lands here (see tests/CMakeLists.txt).
    static std::atomic<unsigned> counter{0};
    const fs::path aside(LOGTRACE_XML_CHECK_DIR);
    fs::create_directories(aside);
    std::random_device seed;
    for (const fs::path& document : documents) {
        // A missing document ends the function at once, and the documents after it are not copied.
        ASSERT_TRUE(fs::exists(document)) << document;
        // The current test gives the copy its name, so this must be called while a test is
        // running; outside one there is no test info to read.
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& ch : test) {
            ch = ch == '/' ? '_' : ch;  // parameterised tests: Name/3
        }
        std::ostringstream name;
        name << test << "-" << seed() << "-" << counter++ << ".xml";
        // A copy is needed because the original usually sits in a TempDir, which is gone by the
        // time the later check runs.
        fs::copy_file(document, aside / name.str(), fs::copy_options::overwrite_existing);
    }
}
#else
int RunCommand(const std::string& command, std::string* output) {
    output->clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char chunk[4096];
    // Reads to the end of the output before pclose waits, so a command that prints more than the
    // pipe holds cannot block for good.
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
        output->append(chunk, n);
    }
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const fs::path& out,
                           const fs::path& err) {
    // The parent returns at once with the child's id. If fork fails, m_Pid is -1 and Stop has
    // nothing to do.
    m_Pid = fork();
    if (m_Pid == 0) {
        if (freopen(out.empty() ? "/dev/null" : out.c_str(), "a", stdout) == nullptr ||
            freopen(err.empty() ? "/dev/null" : err.c_str(), "a", stderr) == nullptr) {
            _exit(127);
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        // execv finds the end of the arguments by this null pointer. It does not search PATH, so
        // argv[0] has to be a path to the program.
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv failed. _exit keeps the copied test process from running on as a
        // second test run; 127 is the shell's code for a command that cannot be run.
        _exit(127);
    }
}

int RunInChild(const std::function<int()>& body, int seconds) {
    // Text still buffered at the fork would exist in both processes and could be printed twice.
    fflush(stdout);
    fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        // Only the low eight bits of the result reach the parent: 300 arrives as 44, and -1 as
        // 255, so a body's own result is never mistaken for kHung.
        _exit(body());
    }
    if (child < 0) {
        // A failed fork is reported with the same value as a timeout.
        return kHung;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // Collects the killed child so that it does not remain as a zombie.
            waitpid(child, &status, 0);
            return kHung;
        }
        usleep(2000);
    }
    // A child ended by SIGSEGV (11) gives 139, as a shell would report it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

namespace {

// gdb's backtrace of every thread of `pid`, or why there is none.
std::string Backtrace(pid_t pid) {
    std::string out;
    // The time limit keeps a stuck gdb from hanging the caller, and merging standard error lets
    // gdb's own complaint show up when it cannot attach.
    RunCommand(
        "timeout 60 gdb -batch -nx -p " + std::to_string(pid) + " -ex 'thread apply all bt' 2>&1",
        &out);
    return out.empty() ? "(no backtrace: gdb is missing or could not attach)" : out;
}

// A test that runs for four minutes prints where it is and ends, before the run's own
// timeout (five minutes) kills it without a word. Only async-signal-safe calls here.
char g_WatchdogPid[24];

void OnWatchdogAlarm(int) {
    const char message[] = "\n*** the test has run for 240 s; its backtrace follows\n";
    ssize_t ignored = write(STDOUT_FILENO, message, sizeof message - 1);
    (void)ignored;
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);  // a child may trace its parent
    const pid_t child = fork();
    if (child == 0) {
        // gdb's errors go to the same place as the backtrace.
        dup2(STDOUT_FILENO, STDERR_FILENO);
        execl("/usr/bin/gdb", "gdb", "-batch", "-nx", "-p", g_WatchdogPid, "-ex",
              "thread apply all bt", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (child > 0) {
        // The process must stay alive until gdb has finished reading it.
        waitpid(child, nullptr, 0);
    }
    // Ends the whole test program, so tests after the stuck one do not run.
    _exit(124);
}

// A process has a single alarm timer: each test start sets it to a fresh 240 s, and the test's end
// cancels it so that time between tests does not count.
class Watchdog : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { alarm(240); }
    void OnTestEnd(const ::testing::TestInfo&) override { alarm(0); }
};

// The variable exists so that its initializer runs at program start, before the tests. The process
// id is turned into text here because snprintf is not among the calls allowed in a signal handler.
// The listener list takes ownership of the Watchdog.
const bool g_WatchdogInstalled = [] {
    snprintf(g_WatchdogPid, sizeof g_WatchdogPid, "%d", static_cast<int>(getpid()));
    signal(SIGALRM, OnWatchdogAlarm);
    ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
    return true;
}();

}  // namespace

void ChildProcess::Stop() {
    // Also makes a second call harmless, such as the destructor's after an explicit Stop. kill
    // must not see these values: 0 addresses the whole process group and -1 every process it may
    // signal.
    if (m_Pid <= 0) {
        return;
    }
    kill(m_Pid, SIGTERM);
    // A program that does not end at TERM fails the test with what it was doing, and is
    // killed, rather than hang the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(m_Pid, nullptr, WNOHANG) == m_Pid) {
            m_Pid = -1;
            return;
        }
        usleep(1000);
    }
    // The backtrace needs a living process, so it is taken before SIGKILL. ADD_FAILURE does not
    // return, so the kill and the wait below still happen.
    ADD_FAILURE() << "process " << m_Pid << " did not end 30 s after TERM:\n" << Backtrace(m_Pid);
    kill(m_Pid, SIGKILL);
    waitpid(m_Pid, nullptr, 0);
    m_Pid = -1;
}

// 450 documents make runs of 200, 200 and 50, which keeps each command line bounded; an empty list
// runs nothing. Paths are wrapped in single quotes, so they must not contain one.
void ExpectWellFormedXml(const std::vector<fs::path>& documents) {
    // Batches of files per xmllint run; it names every document it rejects.
    for (size_t first = 0; first < documents.size(); first += 200) {
        std::string command = "xmllint --noout";
        for (size_t i = first; i < documents.size() && i < first + 200; ++i) {
            command += " '" + documents[i].string() + "'";
        }
        std::string output;
        // RunCommand captures standard output alone, so the parser's messages on standard error
        // are redirected into it.
        EXPECT_EQ(RunCommand(command + " 2>&1", &output), 0) << output.substr(0, 4000);
    }
}
#endif

void ExpectReadableLogs(const fs::path& dir) {
#if defined(LOGTRACE_CAT_PATH)
    // The list is complete before the first run creates reader-check.jsonl in the same directory,
    // so the reader is not given its own output as a log.
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    const std::string json = (dir / "reader-check.jsonl").string();
    // Batches of files per run: the reader exits non-zero when it refuses any of them and
    // names the file on its standard error.
    for (size_t first = 0; first < files.size(); first += 200) {
        std::string command = std::string(LOGTRACE_CAT_PATH) + " --json";
        for (size_t i = first; i < files.size() && i < first + 200; ++i) {
            command += " '" + files[i].string() + "'";
        }
        // The order of the redirections matters: standard error is first tied to the captured
        // pipe, then standard output alone moves to the JSON file. The captured text thus holds
        // complaints and no records. Python parses each line only if the reader succeeded, and its
        // exit status then decides the result.
        command +=
            " 2>&1 > '" + json +
            "' && python3 -c 'import json,sys; [json.loads(l) for l in open(sys.argv[1])]' '" +
            json + "' 2>&1";
        std::string output;
        EXPECT_EQ(RunCommand(command, &output), 0) << "the reader refuses a file:\n" << output;
    }
    fs::remove(json);
#else
    (void)dir;
#endif
}

std::string CaptureStdout(const std::function<void()>& action) {
    TempDir dir;
    const fs::path file = dir.path() / "stdout.bin";
    // Text printed earlier must reach the real output before descriptor 1 is switched, or it would
    // end up in the captured file.
    fflush(stdout);
    FILE* sink = fopen(file.string().c_str(), "wb");
#if defined(_WIN32)
    const int saved = _dup(1);
    _dup2(_fileno(sink), 1);
    action();
    fflush(stdout);
    _dup2(saved, 1);
    _close(saved);
#else
    // Keeps the original output under a second descriptor, the only way back to it once descriptor
    // 1 points at the file.
    const int saved = dup(1);
    dup2(fileno(sink), 1);
    action();
    // Pushes out what the action left in the buffer while descriptor 1 still leads to the file;
    // after the switch back it would go to the real output and be missing from the result.
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
#endif
    fclose(sink);
    return ReadFileBytes(file);
}

void FormLogger::SetMark(const std::string& path, FileMark files) {
    if (m_Form == Form::kPlain) {
        const int mark = files == FileMark::kSingle          ? SLM_SINGLE
                         : files == FileMark::kSingleEmptied ? SLM_SINGLE_CLEAR
                                                             : SLM_HOUR;
        m_Plain.SetLogMark(mark, 0, path.c_str());
    } else {
        const unsigned mark = files == FileMark::kSingle          ? unsigned{SLX_SINGLE}
                              : files == FileMark::kSingleEmptied ? unsigned{SLX_SINGLE_CLEAR}
                                                                  : unsigned{SLX_HOUR};
        // The extended logger takes its destination and format as flags in the same value as the
        // mark; text is simply the absence of SLX_XML.
        m_Ext.SetLogMark(mark | SLX_FILE | (m_Form == Form::kXml ? unsigned{SLX_XML} : 0u), 0,
                         path.c_str());
    }
}

void FormLogger::SetDurable(bool durable) {
    if (m_Form == Form::kPlain) {
        m_Plain.SetDurable(durable);
    } else {
        m_Ext.SetDurable(durable);
    }
}

bool FormLogger::Log(const std::string& record) {
    // The record is passed as an argument, not as the format, so a percent sign in it is logged
    // literally.
    return m_Form == Form::kPlain ? m_Plain.Log("%s", record.c_str())
                                  : m_Ext.Log("%s", record.c_str());
}

void FormLogger::Close() {
    if (m_Form == Form::kPlain) {
        m_Plain.SetLogFilePath(nullptr, 0);
    } else {
        m_Ext.SetLogFilePath(nullptr, 0);
    }
}

bool CanOpenForWriting(const std::string& file) {
    logtrace::os::FileHandle handle = nullptr;
    if (!logtrace::os::FileOpenExisting(file.c_str(), &handle)) {
        return false;
    }
    // The probe gives its handle back at once, so that it does not itself hold the file during the
    // rest of the test.
    logtrace::os::FileClose(handle);
    return true;
}

}  // namespace logtrace_test
