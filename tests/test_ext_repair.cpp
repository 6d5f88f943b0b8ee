// Reopening XML documents that end anywhere: cut at every byte, and killed writers.
#include <stdio.h>

#include <string>
#include <vector>

#include "ext_fixture.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>
#endif

namespace {

namespace fs = std::filesystem;
using logtrace_test::ExpectWellFormedXml;
using logtrace_test::ExtLoggerTest;

constexpr unsigned int kXmlSingle = SLX_SINGLE | SLX_XML | SLX_FILE;

// Reopens `path`, writes one record with `message` and closes it again.
void ReopenAndLog(const std::string& path, const std::string& message) {
    CSysLogEx log;
    log.SetLogMark(kXmlSingle, 5, path.c_str());
    EXPECT_TRUE(log.Log("%s", message.c_str())) << path;
}

TEST_F(ExtLoggerTest, ADocumentCutAtAnyByteKeepsItsCompleteRecords) {
    // A real document: two days, records of every shape, text that needs escaping.
    const std::string original = dir.Join("original.xml");
    {
        CSysLogEx log;
        log.SetLevel(0);
        log.SetLogMark(kXmlSingle, 5, original.c_str());
        ASSERT_TRUE(log.Log("first <&> record"));
        ASSERT_TRUE(log.Log(SLX_FILE, 20UL, static_cast<unsigned char>(3), -7L, "second"));
        clock.Set(2008, 3, 15, 10, 0, 0, 0);
        log.SetLogMark(kXmlSingle, 5, original.c_str());  // closes: the next record reopens
        ASSERT_TRUE(log.Log(SLX_FILE, 5UL, 99L, "third, the next day"));
        ASSERT_TRUE(log.Log("fourth"));
    }
    const std::string bytes = File("original.xml");
    ExpectWellFormedXml(Path("original.xml"));

    // Each record from <ln> to </ln>, and where it ends in the document.
    std::vector<std::string> records;
    std::vector<size_t> ends;
    for (size_t at = bytes.find("<ln>"); at != std::string::npos; at = bytes.find("<ln>", at + 1)) {
        const size_t end = bytes.find("</ln>", at) + 5;
        records.push_back(bytes.substr(at, end - at));
        ends.push_back(end);
    }
    ASSERT_EQ(records.size(), 4u);

    const size_t head = bytes.find("<doc>\r\n") + 7;
    std::vector<fs::path> cuts;
    for (size_t cut = head; cut <= bytes.size(); ++cut) {
        const std::string name = dir.Join("cut" + std::to_string(cut) + ".xml");
        logtrace_test::WriteFileBytes(name, bytes.substr(0, cut));
        ReopenAndLog(name, "after the cut");
        const std::string repaired = logtrace_test::ReadFileBytes(name);
        size_t from = 0;
        for (size_t r = 0; r < records.size() && ends[r] <= cut; ++r) {
            from = repaired.find(records[r], from);
            ASSERT_NE(from, std::string::npos) << "record " << r << " lost at cut " << cut;
        }
        ASSERT_NE(repaired.find("<dt>after the cut</dt>", from), std::string::npos) << cut;
        cuts.push_back(name);
    }
    ExpectWellFormedXml(cuts);
}

// A writer stopped part-way through its next pieces leaves the start of them over the
// old document tail, with the rest of that tail behind them.
TEST_F(ExtLoggerTest, ADocumentInterruptedAtAnyByteOfItsNextPiecesIsRepaired) {
    const std::string name = dir.Join("doc.xml");
    std::vector<std::string> states;  // the file after each step
    {
        CSysLogEx log;
        log.SetLogMark(kXmlSingle, 5, name.c_str());
        ASSERT_TRUE(log.Log("first"));
        states.push_back(File("doc.xml"));
        ASSERT_TRUE(log.Log("second & last of the day"));  // a record over the tail
        states.push_back(File("doc.xml"));
        log.SetLogMark(kXmlSingle, 5, name.c_str());
        clock.Set(2008, 3, 15, 10, 0, 0, 0);
        ASSERT_TRUE(log.Log("third"));  // a title block over the closing tag, then a record
        states.push_back(File("doc.xml"));
    }
    std::vector<fs::path> documents;
    for (size_t step = 1; step < states.size(); ++step) {
        const std::string& before = states[step - 1];
        const std::string& after = states[step];
        size_t from = 0;  // where the two first differ
        while (before[from] == after[from]) {
            ++from;
        }
        const size_t kept = before.rfind("</ln>") + 5;  // the last record that was complete
        for (size_t j = 0; from + j <= after.size(); ++j) {
            std::string state = after.substr(0, from + j);
            if (state.size() < before.size()) {
                state += before.substr(state.size());
            }
            const std::string cut =
                dir.Join("step" + std::to_string(step) + "-" + std::to_string(j) + ".xml");
            logtrace_test::WriteFileBytes(cut, state);
            ReopenAndLog(cut, "after the stop");
            const std::string repaired = logtrace_test::ReadFileBytes(cut);
            ASSERT_EQ(repaired.substr(0, kept), before.substr(0, kept)) << step << " " << j;
            ASSERT_NE(repaired.find("<dt>after the stop</dt>", kept), std::string::npos);
            documents.push_back(cut);
        }
    }
    ExpectWellFormedXml(documents);
}

TEST_F(ExtLoggerTest, ARepairedDocumentCanBeReopenedAgain) {
    const std::string name = dir.Join("app.xml");
    ReopenAndLog(name, "one");
    std::string bytes = File("app.xml");
    logtrace_test::WriteFileBytes(name, bytes.substr(0, bytes.size() - 40));  // inside a record
    ReopenAndLog(name, "two");
    ReopenAndLog(name, "three");
    const std::string result = File("app.xml");
    EXPECT_NE(result.find("<dt>two</dt>"), std::string::npos);
    EXPECT_NE(result.find("<dt>three</dt>"), std::string::npos);
    ExpectWellFormedXml(Path("app.xml"));
}

#if !defined(_WIN32)
// Forks a child that runs `log` (which logs into the document and reports through `report`
// every record whose call returned true) until it is killed at a random moment; returns
// what it reported.
std::vector<int> KillWhileLogging(std::mt19937* random,
                                  const std::function<void(const std::function<void(int)>&)>& log) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        log([&pipeFds](int i) {
            if (write(pipeFds[1], &i, sizeof i) != sizeof i) {
                _exit(1);
            }
        });
        _exit(0);
    }
    close(pipeFds[1]);
    // Once the child is logging (slow under the sanitizers), at a random moment.
    std::vector<int> reported;
    int index;
    if (read(pipeFds[0], &index, sizeof index) == sizeof index) {
        reported.push_back(index);
    }
    usleep(static_cast<useconds_t>(1000 + (*random)() % 20000));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    while (read(pipeFds[0], &index, sizeof index) == sizeof index) {
        reported.push_back(index);
    }
    close(pipeFds[0]);
    return reported;
}

// A child logs until it is killed at a random moment; every record it was told was written
// must survive the reopen, in a well-formed document.
TEST_F(ExtLoggerTest, AWriterKilledAtAnyMomentLosesNoWrittenRecord) {
    const std::string name = dir.Join("crash.xml");
    std::mt19937 random(12345);
    std::vector<int> reported;
    for (int round = 0; round < 12; ++round) {
        const std::vector<int> more =
            KillWhileLogging(&random, [&](const std::function<void(int)>& report) {
                CSysLogEx log;
                log.SetLogMark(kXmlSingle, 5, name.c_str());
                for (int i = round * 1000000;; ++i) {
                    if (log.Log("round %d record %d %s", round, i, "<payload & more>")) {
                        report(i);
                    }
                }
            });
        reported.insert(reported.end(), more.begin(), more.end());
        ReopenAndLog(name, "after round " + std::to_string(round));
    }
    ASSERT_FALSE(reported.empty());
    // The records in the document, read in one pass.
    const std::string document = File("crash.xml");
    std::set<int> found;
    for (size_t at = document.find(" record "); at != std::string::npos;
         at = document.find(" record ", at + 1)) {
        if (document.compare(document.find_first_not_of("0123456789", at + 8), 13,
                             " &lt;payload ") == 0) {
            found.insert(std::stoi(document.substr(at + 8)));
        }
    }
    for (int i : reported) {
        ASSERT_EQ(found.count(i), 1u) << "record " << i << " lost";
    }
    ExpectWellFormedXml(Path("crash.xml"));
}

// Eight threads log into one document until the process is killed: every record whose call
// returned true is in it once and whole after the reopen, and no half record is.
TEST_F(ExtLoggerTest, EightThreadsKilledAtAnyMomentLoseNoWrittenRecord) {
    const std::string name = dir.Join("threads.xml");
    std::mt19937 random(777);
    std::vector<int> reported;
    for (int round = 0; round < 6; ++round) {
        const std::vector<int> more =
            KillWhileLogging(&random, [&](const std::function<void(int)>& report) {
                CSysLogEx log;
                log.SetLogMark(kXmlSingle, 5, name.c_str());
                std::vector<std::thread> threads;
                for (int t = 0; t < 8; ++t) {
                    threads.emplace_back([&, t] {
                        for (int i = (round * 8 + t) * 1000000;; ++i) {
                            if (log.Log("id %d <payload & more>", i)) {
                                report(i);  // a pipe write of four bytes is atomic
                            }
                        }
                    });
                }
                for (std::thread& thread : threads) {
                    thread.join();
                }
            });
        reported.insert(reported.end(), more.begin(), more.end());
        ReopenAndLog(name, "after round " + std::to_string(round));
    }
    ASSERT_FALSE(reported.empty());
    const std::string document = File("threads.xml");
    std::map<int, int> found;
    for (size_t at = document.find("<ln>"); at != std::string::npos;
         at = document.find("<ln>", at + 1)) {
        const size_t end = document.find("</ln>", at);
        ASSERT_NE(end, std::string::npos);
        const std::string record = document.substr(at, end - at);
        ASSERT_EQ(record.find("<ln>", 1), std::string::npos) << "half a record: " << record;
        const size_t id = record.find("<dt>id ");
        if (id != std::string::npos) {
            ++found[std::stoi(record.substr(id + 7))];
        }
    }
    for (int i : reported) {
        ASSERT_EQ(found[i], 1) << "record " << i;
    }
    ExpectWellFormedXml(Path("threads.xml"));
}
#endif

}  // namespace
