// Helpers for the tests: a temporary directory per test, file contents, and a clock the
// tests set by hand.
#ifndef LOGTRACE_TESTS_TEST_UTIL_H
#define LOGTRACE_TESTS_TEST_UTIL_H

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "logtrace.h"
#include "platform/os.h"

namespace logtrace_test {

namespace fs = std::filesystem;

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return m_Path; }
    // The directory joined with `name`, as the narrow string a logger is given. With a
    // trailing separator when `name` ends in one.
    std::string Join(const std::string& name) const;

  private:
    fs::path m_Path;
};

// The whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const fs::path& file);
void WriteFileBytes(const fs::path& file, const std::string& bytes);
// The names of the regular files in `dir`, sorted.
std::string ListFiles(const fs::path& dir);

// While one exists, the OS layer's clock reads the time set here. The weekday follows
// from the date.
class ManualClock {
  public:
    ManualClock(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                int milliseconds = 0);
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void Set(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
             int milliseconds = 0);
    // Sets the fields as given, weekday included, for times no calendar has.
    void SetRaw(const SYSTEMTIME& time);
};

// Day of the week (0 = Sunday) of a Gregorian date.
int Weekday(int year, int month, int day);

#if !defined(_WIN32)
// Runs a shell command; its standard output goes to `*output`. The exit status, or -1
// when it did not exit normally.
int RunCommand(const std::string& command, std::string* output);

// A program started in the background with its standard output appended to `out` (the
// null device when empty) and its standard error on the null device; stopped with TERM
// (and waited for) by Stop or at the end.
class ChildProcess {
  public:
    // Standard output goes to `out`, standard error to `err` (both appended to; empty:
    // /dev/null).
    ChildProcess(const std::vector<std::string>& argv, const fs::path& out,
                 const fs::path& err = fs::path());
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    void Stop();
    int Pid() const { return m_Pid; }

  private:
    int m_Pid = -1;
};

// What a forked child of the test's own process does with `body`: its exit code once
// body returns it (_exit, so nothing of the parent's runs at its end); 128 + the signal
// when a signal ended it; kHung when it ran longer than `seconds` (it is then killed).
constexpr int kHung = -1;
int RunInChild(const std::function<int()>& body, int seconds = 20);
#endif

// Checks XML documents with a real parser (xmllint). Natively it runs at once and the
// result is a test failure; in the Windows build under Wine the documents are copied
// aside and a test that runs after all others checks them.
void ExpectWellFormedXml(const std::vector<fs::path>& documents);
inline void ExpectWellFormedXml(const fs::path& document) {
    ExpectWellFormedXml(std::vector<fs::path>{document});
}

// Runs the reader (logtrace-cat --json) over every file below `dir`: each must be read
// without complaint, into JSON Lines that a JSON parser accepts. Where the reader is not
// built (the Windows build), this checks nothing.
void ExpectReadableLogs(const fs::path& dir);

// What `action` writes to the standard output, byte for byte (no text-mode translation).
std::string CaptureStdout(const std::function<void()>& action);

// The three forms of a log file: plain lines (CSysLog), extended text and XML (CSysLogEx).
enum class Form { kPlain, kText, kXml };

// What a FormLogger's mark writes: one file; one file emptied before every record (its
// emptying size is 0); a file an hour below a prefix.
enum class FileMark { kSingle, kSingleEmptied, kHourly };

// A logger of a form: the plain one, or the extended one writing text or XML.
class FormLogger {
  public:
    explicit FormLogger(Form form) : m_Form(form) {}
    void SetMark(const std::string& path, FileMark files = FileMark::kSingle);
    void SetDurable(bool durable);
    bool Log(const std::string& record);
    // Closes the file (what a forked child does with the one it inherited).
    void Close();

  private:
    Form m_Form;
    CSysLog m_Plain;
    CSysLogEx m_Ext;
};

// "Two loggers on one file" tests need the layer's view of a held file, too.
bool CanOpenForWriting(const std::string& file);

}  // namespace logtrace_test

#endif  // LOGTRACE_TESTS_TEST_UTIL_H
