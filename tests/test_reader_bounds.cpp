// logtrace-cat on inputs far larger than the memory it may take, and on hostile ones: each
// is read in one pass within a fixed bound and in linear time, and printed as before, or
// cut with a mark where one record passes the reader's bounds.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;

// Sanitizers reserve more address space than any such limit allows: under them the cases
// run without one, and the largest inputs not at all.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Each run gets 64 MiB of address space (the whole process: code, libraries, stacks) and
// 60 s of CPU time: a reading that holds its input, or rescans it, passes one of them on
// these inputs (the reader before the streaming one needed 1.1 GB for 196 MB, and 123 s
// for one record of 4 MiB of '&').
constexpr const char* kLimits = "ulimit -v 65536; ulimit -t 60; ";

// A document's head and title (UTF-8), and its tail.
const std::string kHead =
    "printf '<?xml version=\"1.0\" encoding=\"UTF-8\"?>\\r\\n<doc>\\r\\n<day>\\r\\n<title>"
    "<date>FRI 2008/03/14</date></title>\\r\\n<log>\\r\\n'";
const std::string kTail = "printf '</log>\\r\\n</day>\\r\\n</doc>\\r\\n'";

// `count` copies of the gzip member in `member`, concatenated: a stream that inflates to
// `count` times the member's content, made in a few steps.
std::string Members(const std::string& member, int doublings, const std::string& to) {
    std::string command = "cp " + member + " " + to + ".part";
    for (int i = 0; i < doublings; ++i) {
        command += " && cat " + to + ".part " + to + ".part > " + to + ".next && mv " + to +
                   ".next " + to + ".part";
    }
    return command + " && mv " + to + ".part " + to;
}

const std::string kMessageEnd = " [cut: the record is longer]";  // behind a cut message
constexpr long kMessageLimit = 8L << 20;                         // what a message keeps

struct BoundCase {
    const char* name;
    bool large;         // skipped under sanitizers
    std::string setup;  // run in the test's directory first
    std::string input;  // writes the reader's standard input ("-"), or empty
    std::string args;   // the reader's arguments
    std::string check;  // reads the reader's standard output and prints what is compared
    int status;
    std::string out;    // what `check` prints
    std::string error;  // a part of the reader's standard error
};

const std::string kCountAndLast = "awk 'END { print NR; print $0 }'";
const std::string kCountAmpersands = "awk '{ n = gsub(/&/, \"\"); print n \" \" $0 }'";

std::vector<BoundCase> Cases() {
    const std::string record =
        "<ln><tm>09:05:07:042</tm><lv>3</lv><dt>request served &amp; logged, status ok</dt>"
        "</ln>";
    return {
        {"a long document", true, "",
         "{ " + kHead + "; yes '" + record + "' | head -n 2000000; " + kTail + "; }", "-",
         kCountAndLast, 0, "2000001\n09:05:07.042 lv=3  request served & logged, status ok\n", ""},
        {"a long text log", true, "",
         "yes '09:05:07:042  | request served & logged, status ok' | head -n 2000000", "-",
         kCountAndLast, 0, "2000000\n09:05:07.042  request served & logged, status ok\n", ""},
        {"a gzip bomb of zeros (1 GiB)", true,
         "head -c 1048576 /dev/zero | gzip -c > zero.gz && " + Members("zero.gz", 10, "bomb.gz"),
         "", "bomb.gz", kCountAndLast, 1, "0\n\n", "bomb.gz: binary content"},
        {"a gzip bomb of one endless line (512 MiB)", true,
         "{ printf '09:05:07:042  | '; head -c 1048576 /dev/zero | tr '\\0' a; } | gzip -c > "
         "start.gz && head -c 1048576 /dev/zero | tr '\\0' a | gzip -c > a.gz && " +
             Members("a.gz", 9, "more.gz") + " && cat start.gz more.gz > endless.gz",
         "", "endless.gz", "awk '{ print length($0); print substr($0, length($0) - 40) }'", 0,
         std::to_string(14 + kMessageLimit + static_cast<long>(kMessageEnd.size())) + "\n" +
             std::string(41 - kMessageEnd.size(), 'a') + kMessageEnd + "\n",
         ""},
        {"a record of 4 MiB of bare '&'", false,
         "{ " + kHead +
             "; printf '<ln><tm>09:05:07:042</tm><lv>1</lv><dt>'; "
             "head -c 4194304 /dev/zero | tr '\\0' '&'; printf '</dt></ln>\\r\\n'; " +
             kTail + "; } > bare.xml",
         "", "bare.xml", kCountAmpersands, 0,
         "0 == 2008-03-14 FRI ==\n4194304 09:05:07.042 lv=1  \n", ""},
        {"a record of 1 Mi entities", false,
         "{ " + kHead +
             "; printf '<ln><tm>09:05:07:042</tm><lv>1</lv><dt>'; "
             "yes '&amp;' | head -n 1048576 | tr -d '\\n'; printf "
             "'</dt></ln>\\r\\n'; " +
             kTail + "; } > entities.xml && xmllint --noout entities.xml",
         "", "entities.xml", kCountAmpersands, 0,
         "0 == 2008-03-14 FRI ==\n1048576 09:05:07.042 lv=1  \n", ""},
        {"a run of continuation lines past the message limit", false, "",
         "{ printf '09:05:07:042  | first\\r\\n'; yes x | head -n 16777216; }", "-", kCountAndLast,
         0, std::to_string(1 + (kMessageLimit - 5) / 2 + 1) + "\n" + kMessageEnd + "\n", ""},
        {"a run of NUL bytes (128 MiB) in a text log", true, "",
         "{ printf '09:05:07:042  | before the zeros\\r\\n'; head -c 134217728 /dev/zero; }", "-",
         kCountAndLast, 1, "0\n\n", "-: binary content"},
        {"a stream of garbage without a line end (256 MiB)", true, "",
         "yes 'garbage <ln> & </ln' | tr -d '\\n' | head -c 268435456", "-", kCountAndLast, 1,
         "0\n\n", "-: line 1 is no log line"},
        {"64 compressed files merged (96 MiB)", true,
         "for n in 00 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 "
         "26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 "
         "54 55 56 57 58 59 60 61 62 63; do yes \"09:05:07:0$n  | file $n\" | head -n 50000 | "
         "gzip -1 > f$n.gz || exit 1; done",
         "", "f*.gz", kCountAndLast, 0, "3200000\nf63.gz: 09:05:07.063  file 63\n", ""},
        {"a directory", false, "", "", ".", kCountAndLast, 1, "0\n\n", ".: Is a directory"},
    };
}

// One test a case, so that the large inputs are read side by side.
class ReaderBounds : public testing::TestWithParam<BoundCase> {};

TEST_P(ReaderBounds, ReadsTheInputInBoundedMemoryAndLinearTime) {
    const BoundCase& c = GetParam();
    if (c.large && kSanitized) {
        GTEST_SKIP() << "too large to read under a sanitizer";
    }
    logtrace_test::TempDir dir;
    const std::string at = "cd '" + dir.path().string() + "' && ";
    std::string out;
    if (!c.setup.empty()) {
        ASSERT_EQ(logtrace_test::RunCommand(at + "{ " + c.setup + "; } 2>&1", &out), 0) << out;
    }
    const std::string reader = std::string("{ ") + (kSanitized ? "" : kLimits) +
                               LOGTRACE_CAT_PATH " " + c.args + " 2>err; echo $? > status; }";
    const std::string command =
        at + (c.input.empty() ? "" : c.input + " | ") + reader + " | " + c.check;
    EXPECT_EQ(logtrace_test::RunCommand(command, &out), 0);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(logtrace_test::ReadFileBytes(dir.path() / "status"), std::to_string(c.status) + "\n");
    const std::string error = logtrace_test::ReadFileBytes(dir.path() / "err");
    if (c.error.empty()) {
        EXPECT_EQ(error, "");
    } else {
        EXPECT_NE(error.find("logtrace-cat: " + c.error + "\n"), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, ReaderBounds, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<BoundCase>& param) {
                             std::string name = param.param.name;
                             for (char& c : name) {
                                 if (!isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

}  // namespace
