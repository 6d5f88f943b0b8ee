// A plain logger in a temporary directory under a clock the test sets.
#ifndef LOGTRACE_TESTS_PLAIN_FIXTURE_H
#define LOGTRACE_TESTS_PLAIN_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "logtrace.h"
#include "platform/os_testing.h"
#include "test_util.h"

namespace logtrace_test {

// The day banner of Thursday 12 June 2008, as code page 936 bytes.
inline std::string BannerOf12June2008() {
    std::string rule;
    for (int i = 0; i < 41; ++i) {
        rule += "\xA8\x54";
    }
    return "\t\t\t\xD0\xC7\xC6\xDA\xCB\xC4 2008/06/12\r\n"
           "\t\t\tCopyright (C) Quorvantis\r\n"
           "\r\n" +
           rule + "\r\n";
}

// The GB bytes unless a test chooses UTF-8 (CharsetTest).
class PlainLoggerTest : public ::testing::Test {
  protected:
    PlainLoggerTest() : clock(2008, 6, 12, 14, 5, 9, 7) { logtrace::os::testing::SetCodePage(936); }
    ~PlainLoggerTest() override { logtrace::os::testing::SetCodePage(0); }

    // The reader reads every file a test leaves; tests that set up files of other
    // writers on purpose switch this off.
    void TearDown() override {
        if (checkReader) {
            ExpectReadableLogs(dir.path());
        }
    }

    std::string File(const std::string& name) const { return ReadFileBytes(dir.path() / name); }
    bool Exists(const std::string& name) const { return fs::exists(dir.path() / name); }
    std::string Files() const { return ListFiles(dir.path()); }

    TempDir dir;
    ManualClock clock;
    const std::string prefix = dir.Join("/");
    bool checkReader = true;
};

}  // namespace logtrace_test

#endif  // LOGTRACE_TESTS_PLAIN_FIXTURE_H
