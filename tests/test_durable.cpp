// Durable mode: a call returns true only once its record is on stable storage. The fault
// seam counts and observes the syncs, and fails them as a failing disk would.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ext_fixture.h"
#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif
#include "platform/os_testing.h"

namespace {

namespace seam = logtrace::os::testing;
using seam::Call;

enum class Form { kPlainDaily, kPlainSingle, kText, kXml };

std::string FormName(const ::testing::TestParamInfo<Form>& info) {
    const char* names[] = {"PlainDaily", "PlainSingle", "Text", "Xml"};
    return names[static_cast<int>(info.param)];
}

class Durable : public logtrace_test::ExtLoggerTest, public ::testing::WithParamInterface<Form> {
  protected:
    void SetUp() override {
        const std::string base = dir.Join(Xml() ? "events" : "app");
        switch (GetParam()) {
            case Form::kPlainDaily:
                plain.SetLogMark(SLM_DAY, 0, (base + "_").c_str());
                file = dir.Join("app_20080314.log");
                break;
            case Form::kPlainSingle:
                plain.SetLogMark(SLM_SINGLE, 0, (base + ".log").c_str());
                file = base + ".log";
                break;
            case Form::kText:
                ext.SetLogMark(SLX_SINGLE | SLX_FILE, 0, (base + ".log").c_str());
                file = base + ".log";
                break;
            case Form::kXml:
                ext.SetLogMark(SLX_SINGLE | SLX_XML | SLX_FILE, 0, (base + ".xml").c_str());
                file = base + ".xml";
                break;
        }
    }
    void TearDown() override {
        seam::ClearFaults();
        ExtLoggerTest::TearDown();
    }
    bool Xml() const { return GetParam() == Form::kXml; }
    bool Plain() const {
        return GetParam() == Form::kPlainDaily || GetParam() == Form::kPlainSingle;
    }
    void SetDurable(bool durable) {
        plain.SetDurable(durable);
        ext.SetDurable(durable);
    }
    bool Log(const std::string& message) {
        return Plain() ? plain.Log("%s", message.c_str()) : ext.Log("%s", message.c_str());
    }
    std::string Content() const { return logtrace_test::ReadFileBytes(file); }

    CSysLog plain;
    CSysLogEx ext;
    std::string file;
};

TEST_P(Durable, EveryWriteIsSyncedAndANewFilesDirectoryToo) {
    SetDurable(true);
    seam::CountCalls();
    ASSERT_TRUE(Log("first"));
    EXPECT_EQ(seam::CallCount(Call::kSync), 2u);  // the new file's directory, and the file
    ASSERT_TRUE(Log("second"));
    EXPECT_EQ(seam::CallCount(Call::kSync), 3u);
    SetDurable(false);
    ASSERT_TRUE(Log("third"));
    EXPECT_EQ(seam::CallCount(Call::kSync), 3u);  // off: nothing is synced
}

TEST_P(Durable, AFailedSyncFailsTheCallAndItsRecordGoes) {
    SetDurable(true);
    ASSERT_TRUE(Log("first"));
    seam::InjectFault(Call::kSync, 1);
    EXPECT_FALSE(Log("lost record"));
    EXPECT_TRUE(Log("third"));
    const std::string content = Content();
    EXPECT_EQ(content.find("lost record"), std::string::npos) << content;
    EXPECT_NE(content.find("first"), std::string::npos);
    EXPECT_NE(content.find("third"), std::string::npos);
}

// The sync fails, and so does the take-back that would cut the records away again: the
// call fails all the same, no reader finds its record meanwhile (zeroed, or blanked in a
// document), and the next opening cuts away what is left of it.
TEST_P(Durable, ASyncAndATakeBackThatBothFailLeaveNoRecordAcknowledgedOrReadable) {
    SetDurable(true);
    ASSERT_TRUE(Log("first"));
    seam::InjectFault(Call::kSync, 1);
    seam::InjectFault(Call::kTruncate, 1, 0);  // every cut fails
    EXPECT_FALSE(Log("lost record"));
    EXPECT_EQ(Content().find("lost record"), std::string::npos) << Content();
    seam::ClearFaults();
    EXPECT_TRUE(Log("next"));
    const std::string content = Content();
    EXPECT_EQ(content.find("lost record"), std::string::npos) << content;
    EXPECT_EQ(content.find('\0'), std::string::npos);
    EXPECT_NE(content.find("first"), std::string::npos);
    EXPECT_NE(content.find("next"), std::string::npos);
}

// Damage that the opening cannot cut away (the cut fails) fails the call: nothing is written
// behind it. Once the cut succeeds, the records before the damage are kept.
TEST_P(Durable, DamageThatCannotBeCutAwayFailsTheOpeningUntilItIs) {
    ASSERT_TRUE(Log("first"));
    plain.SetLogFilePath(nullptr, 0);  // closed: the next record opens the file again
    ext.SetLogFilePath(nullptr, 0);
    SetUp();
    logtrace_test::WriteFileBytes(file, Content() + std::string(100, '\0'));
    SetDurable(true);
    seam::InjectFault(Call::kTruncate, 1);
    EXPECT_FALSE(Log("behind the damage"));
    EXPECT_TRUE(Log("second"));
    const std::string content = Content();
    EXPECT_EQ(content.find('\0'), std::string::npos);
    EXPECT_EQ(content.find("behind the damage"), std::string::npos);
    EXPECT_LT(content.find("first"), content.find("second"));
}

// What the file held at the last sync: the records inside it were on stable storage.
struct Synced {
    std::string file;
    std::atomic<long long> size{0};
};

void AtSync(void* context) {
    Synced& synced = *static_cast<Synced*>(context);
    struct stat info;
    if (stat(synced.file.c_str(), &info) == 0) {
        long long seen = synced.size.load();
        while (info.st_size > seen && !synced.size.compare_exchange_weak(seen, info.st_size)) {
        }
    }
}

// Four threads: each record whose call returned true ends inside what the file held when
// a sync began, at the latest when its call returned.
TEST_P(Durable, EachAcknowledgedRecordWasSyncedBeforeItsCallReturned) {
    SetDurable(true);
    ASSERT_TRUE(Log("opening"));
    Synced synced;
    synced.file = file;
    seam::ObserveSyncs(AtSync, &synced);
    std::atomic<int> unsynced{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < 50; ++n) {
                const std::string message =
                    "rec t" + std::to_string(t) + "-" + std::to_string(n) + ";";
                if (!Log(message)) {
                    continue;
                }
                const long long seen = synced.size.load();
                const std::string content = Content();
                const size_t at = content.find(message);
                if (at == std::string::npos || static_cast<long long>(at + message.size()) > seen) {
                    ++unsynced;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(unsynced.load(), 0);
    const std::string content = Content();
    EXPECT_EQ(std::count(content.begin(), content.end(), ';'), 200);
}

// A file left by a run that may have stopped before its directory entry was synced: the
// first durable record syncs the directory too.
TEST_P(Durable, TheFirstOpeningOfAnExistingFileSyncsItsDirectory) {
    logtrace_test::WriteFileBytes(file, "");
    SetDurable(true);
    seam::CountCalls();
    ASSERT_TRUE(Log("first"));
    EXPECT_EQ(seam::CallCount(Call::kSync), 2u);
}

// Turned durable while its file is open: the file's entry is synced before the next record
// is acknowledged, and a failed sync is made good by the opening that follows.
TEST_P(Durable, TurningDurableSyncsTheOpenFilesDirectory) {
    ASSERT_TRUE(Log("not durable"));
    seam::CountCalls();
    SetDurable(true);
    EXPECT_EQ(seam::CallCount(Call::kSync), 1u);
    ASSERT_TRUE(Log("durable"));
    EXPECT_EQ(seam::CallCount(Call::kSync), 2u);
}

TEST_P(Durable, AFailedSyncWhenTurningDurableIsMadeGoodByTheNextOpening) {
    ASSERT_TRUE(Log("not durable"));
    seam::InjectFault(Call::kSync, 1);
    SetDurable(true);
    EXPECT_EQ(seam::CallCount(Call::kSync), 1u);
    ASSERT_TRUE(Log("durable"));
    EXPECT_EQ(seam::CallCount(Call::kSync), 3u);  // the directory again, and the file
}

// A plain logger's batch (every encoded line goes through one): a sync that fails and a
// take-back that fails too acknowledge none of its lines.
class DurableBatch : public logtrace_test::ExtLoggerTest {
  protected:
    void TearDown() override {
        seam::ClearFaults();
        ExtLoggerTest::TearDown();
    }
};

TEST_F(DurableBatch, APlainBatchWhoseSyncAndTakeBackFailIsNotAcknowledged) {
    const std::string file = dir.Join("app.log");
    CSysLog log;
    log.SetLogMark(SLM_SINGLE | SLM_ENCODE, 0, file.c_str());
    log.SetDurable(true);
    ASSERT_TRUE(log.Log("first"));
    const std::string synced = logtrace_test::ReadFileBytes(file);
    seam::InjectFault(Call::kSync, 1);
    seam::InjectFault(Call::kTruncate, 1, 0);
    EXPECT_FALSE(log.Log("lost"));
    seam::ClearFaults();
    ASSERT_TRUE(log.Log("next"));
    // What was synced, and one line more: the line that failed went.
    const std::string content = logtrace_test::ReadFileBytes(file);
    EXPECT_EQ(content.find('\0'), std::string::npos);
    EXPECT_EQ(content.substr(0, synced.size()), synced);
    EXPECT_EQ(content.find("\r\n", synced.size()), content.size() - 2) << content;
}

// A durable document whose records were synced but whose tail then failed to get out: the
// call succeeds (its record is on stable storage), and the next record, or the close,
// writes the tail again behind the records.
using DurableDocument = DurableBatch;

TEST_F(DurableDocument, ARecordSyncedBeforeItsTailFailedIsAcknowledgedAndTheTailFollows) {
    const std::string file = dir.Join("events.xml");
    const std::string head = logtrace_test::XmlHead() + logtrace_test::XmlTitle("FRI 2008/03/14");
    const auto record = [](const std::string& data) {
        return logtrace_test::XmlRecord("09:05:07:042", "1", data);
    };
    {
        CSysLogEx log;
        log.SetLogMark(SLX_SINGLE | SLX_XML | SLX_FILE, 0, file.c_str());
        log.SetDurable(true);
        ASSERT_TRUE(log.Log("first"));
        seam::InjectWriteFault("</doc>");
        EXPECT_TRUE(log.Log("synced"));
        EXPECT_EQ(log.LastFailure(nullptr, 0), 0);
        // The write stored the tail up to the failing bytes.
        EXPECT_EQ(logtrace_test::ReadFileBytes(file),
                  head + record("first") + record("synced") + "</log>\r\n</day>\r\n");
        seam::ClearFaults();
        ASSERT_TRUE(log.Log("next"));
        EXPECT_EQ(
            logtrace_test::ReadFileBytes(file),
            head + record("first") + record("synced") + record("next") + logtrace_test::XmlTail());
        seam::InjectWriteFault("</doc>");
        EXPECT_TRUE(log.Log("last"));
        seam::ClearFaults();
    }
    EXPECT_EQ(logtrace_test::ReadFileBytes(file), head + record("first") + record("synced") +
                                                      record("next") + record("last") +
                                                      logtrace_test::XmlTail());
    logtrace_test::ExpectWellFormedXml(file);
}

INSTANTIATE_TEST_SUITE_P(EachForm, Durable,
                         ::testing::Values(Form::kPlainDaily, Form::kPlainSingle, Form::kText,
                                           Form::kXml),
                         FormName);

#if !defined(_WIN32)
// A device named in a directory without stable storage of its own (/proc): durable records
// go to it, as to a pipe, with nothing to sync on the way.
TEST(DurableDevice, ADirectoryWithoutStableStorageNeedsNoSync) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    const std::string name = "/proc/self/fd/" + std::to_string(null);
    CSysLog plain;
    plain.SetLogMark(SLM_SINGLE, 0, name.c_str());
    plain.SetDurable(true);
    CSysLogEx ext;
    ext.SetLogMark(SLX_SINGLE | SLX_FILE, 0, name.c_str());
    ext.SetDurable(true);
    EXPECT_TRUE(plain.Log("to the device"));
    EXPECT_TRUE(ext.Log("to the device"));
    close(null);
}
#endif

// A directory the logger creates is synced in its parent, and a failed sync of a name on
// the path stays due, across the reopenings, until one succeeds: the call that fails
// acknowledges nothing, and the next one syncs everything still due before its record.
struct NameSyncCase {
    Form form;
    unsigned failing;    // which sync of the first call fails: 1 the parent's, 2 the directory's
    unsigned nextSyncs;  // the syncs of the next call
};

class DurableNames : public logtrace_test::ExtLoggerTest,
                     public ::testing::WithParamInterface<NameSyncCase> {
  protected:
    void TearDown() override {
        seam::ClearFaults();
        ExtLoggerTest::TearDown();
    }
    bool Log(const std::string& message) {
        switch (GetParam().form) {
            case Form::kPlainDaily:
            case Form::kPlainSingle:
                return plain.Log("%s", message.c_str());
            default:
                return ext.Log("%s", message.c_str());
        }
    }
    CSysLog plain;
    CSysLogEx ext;
};

TEST_P(DurableNames, EveryNameOnThePathIsSyncedBeforeARecordIsAcknowledged) {
    const NameSyncCase& param = GetParam();
    const std::string logs = dir.Join("logs/");
    switch (param.form) {
        case Form::kPlainDaily:
            plain.SetLogMark(SLM_DAY, 0, (logs + "app_").c_str());
            break;
        case Form::kPlainSingle:
            plain.SetLogMark(SLM_SINGLE, 0, (logs + "app.log").c_str());
            break;
        case Form::kText:
            ext.SetLogMark(SLX_SINGLE | SLX_FILE, 0, (logs + "app.log").c_str());
            break;
        case Form::kXml:
            ext.SetLogMark(SLX_SINGLE | SLX_XML | SLX_FILE, 0, (logs + "events.xml").c_str());
            break;
    }
    plain.SetDurable(true);
    ext.SetDurable(true);
    seam::CountCalls();
    if (param.failing == 0) {
        ASSERT_TRUE(Log("first"));
        EXPECT_EQ(seam::CallCount(Call::kSync), 3u);  // the parent, the directory, the file
        return;
    }
    seam::InjectFault(Call::kSync, param.failing);
    EXPECT_FALSE(Log("unacknowledged"));
    const unsigned before = seam::CallCount(Call::kSync);
    EXPECT_TRUE(Log("acknowledged"));
    EXPECT_EQ(seam::CallCount(Call::kSync) - before, param.nextSyncs);
    EXPECT_TRUE(Log("then the file alone"));
    EXPECT_EQ(seam::CallCount(Call::kSync) - before, param.nextSyncs + 1);
}

std::vector<NameSyncCase> NameSyncCases() {
    std::vector<NameSyncCase> cases;
    for (Form form : {Form::kPlainDaily, Form::kPlainSingle, Form::kText, Form::kXml}) {
        cases.push_back(NameSyncCase{form, 0, 0});
        cases.push_back(NameSyncCase{form, 1, 3});  // the parent again, the directory, the file
        cases.push_back(NameSyncCase{form, 2, 2});  // the directory again, and the file
    }
    return cases;
}

std::string NameSyncCaseName(const ::testing::TestParamInfo<NameSyncCase>& info) {
    const char* forms[] = {"PlainDaily", "PlainSingle", "Text", "Xml"};
    const char* failing[] = {"NoFailure", "ParentFails", "DirectoryFails"};
    return std::string(forms[static_cast<int>(info.param.form)]) + failing[info.param.failing];
}

INSTANTIATE_TEST_SUITE_P(EachFormAndFailingSync, DurableNames, ::testing::ValuesIn(NameSyncCases()),
                         NameSyncCaseName);

}  // namespace
