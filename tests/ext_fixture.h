// An extended logger in a temporary directory under a clock the test sets, and the exact
// bytes of the document pieces it writes.
#ifndef LOGTRACE_TESTS_EXT_FIXTURE_H
#define LOGTRACE_TESTS_EXT_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logtrace.h"
#include "platform/os_testing.h"
#include "test_util.h"

namespace logtrace_test {

inline std::string Rule(int count) {
    std::string rule;
    for (int i = 0; i < count; ++i) {
        rule += "\xA8\x54";  // "═"
    }
    return rule;
}

// The head of a new document in the GB bytes.
inline std::string XmlHead() {
    return "<?xml version=\"1.0\" encoding=\"GB18030\"?>\r\n"
           "<?xml-stylesheet type=\"text/xsl\" href=\"Syslogex.xsl\"?>\r\n"
           "<doc>\r\n";
}

// `date` as "FRI 2008/03/14"; empty for a weekday outside the week.
inline std::string XmlTitle(const std::string& date) {
    return "<day>\r\n<title>\r\n<splite>" + Rule(12) + " Quorvantis Log Trace " + Rule(13) +
           "</splite>\r\n" + (date.empty() ? "" : "<date>" + date + "</date>\r\n") +
           "<copyright>Copyright (C) Quorvantis.</copyright>\r\n</title>\r\n<log>\r\n";
}

// The elements between <lv> and <dt>, as "<ct>2</ct>\r\n" and so on, go in `extra`.
inline std::string XmlRecord(const std::string& time, const std::string& level,
                             const std::string& data, const std::string& extra = "") {
    return "<ln>\r\n<tm>" + time + "</tm>\r\n<lv>" + level + "</lv>\r\n" + extra + "<dt>" + data +
           "</dt>\r\n</ln>\r\n";
}

inline std::string XmlTail() {
    return "</log>\r\n</day>\r\n</doc>\r\n";
}

inline std::string TextTitle(const std::string& date) {
    return "\r\n\r\n" + Rule(12) + " Quorvantis Log Trace " + Rule(13) + "\r\n\r\n" +
           (date.empty() ? "" : "\t\t\t" + date + "\r\n") +
           "\t\t\tCopyright (C) Quorvantis.\r\n\r\n" + Rule(41) + "\r\n";
}

// The GB bytes unless a test chooses UTF-8.
class ExtLoggerTest : public ::testing::Test {
  protected:
    ExtLoggerTest() : clock(2008, 3, 14, 9, 5, 7, 42) { logtrace::os::testing::SetCodePage(936); }
    ~ExtLoggerTest() override { logtrace::os::testing::SetCodePage(0); }

    // Every XML document a test leaves behind is read by a real parser, and every file by
    // the reader; tests that set up files of other writers on purpose switch this off.
    void TearDown() override {
        if (!checkXml) {
            return;
        }
        ExpectReadableLogs(dir.path());
        std::vector<fs::path> documents;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            if (entry.path().extension() == ".xml") {
                documents.push_back(entry.path());
            }
        }
        ExpectWellFormedXml(documents);
    }

    std::string File(const std::string& name) const { return ReadFileBytes(dir.path() / name); }
    fs::path Path(const std::string& name) const { return dir.path() / name; }
    std::string Files() const { return ListFiles(dir.path()); }

    TempDir dir;
    ManualClock clock;
    const std::string prefix = dir.Join("/");
    bool checkXml = true;
};

}  // namespace logtrace_test

#endif  // LOGTRACE_TESTS_EXT_FIXTURE_H
