// Failing system calls, through the OS layer's fault seam: what each logger returns, what
// stays in the file and what the next call finds. The same tests run under Wine.
#include <string>

#include "ext_fixture.h"
#include "plain_fixture.h"
#include "platform/os_testing.h"

namespace {

namespace fs = std::filesystem;
namespace seam = logtrace::os::testing;
using logtrace_test::BannerOf12June2008;
using logtrace_test::CanOpenForWriting;
using logtrace_test::TextTitle;
using logtrace_test::XmlHead;
using logtrace_test::XmlRecord;
using logtrace_test::XmlTail;
using logtrace_test::XmlTitle;
using seam::Call;

// ---- CSysLog ----------------------------------------------------------------------------

class PlainFaults : public logtrace_test::PlainLoggerTest {
  protected:
    void TearDown() override { seam::ClearFaults(); }
    std::string Single() const { return File("app.log"); }
    std::string Line(const std::string& message) const {
        return "14:05:09:007 |  " + message + "\r\n";
    }

    const std::string single = dir.Join("app.log");
    CSysLog log;
};

TEST_F(PlainFaults, AFailedBannerIsWrittenWholeAgainByTheNextCall) {
    log.SetLogMark(SLM_SINGLE, 5, single.c_str());
    seam::InjectFault(Call::kWrite, 2);  // the notice, after the weekday line
    EXPECT_FALSE(log.Log("lost"));
    const std::string weekday = BannerOf12June2008().substr(0, 22);
    EXPECT_EQ(Single(), weekday);
    EXPECT_TRUE(log.Log("kept"));
    EXPECT_EQ(Single(), weekday + BannerOf12June2008() + Line("kept"));
}

TEST_F(PlainFaults, WhatAFailedLineLeftIsCutAwayBeforeTheNextLine) {
    log.SetLogMark(SLM_DAY, 5, prefix.c_str());
    ASSERT_TRUE(log.Log("first"));
    seam::InjectFault(Call::kWrite, 1, 1, 5);
    EXPECT_FALSE(log.Log("lost"));
    EXPECT_EQ(File("20080612.log"), Line("first"));
    EXPECT_TRUE(log.Log("kept"));
    EXPECT_EQ(File("20080612.log"), Line("first") + Line("kept"));
}

TEST_F(PlainFaults, ACutLineThatCannotBeCutAwayIsEndedByTheNextOpening) {
    log.SetLogMark(SLM_DAY, 5, prefix.c_str());
    seam::InjectFault(Call::kWrite, 1, 1, 5);
    seam::InjectFault(Call::kTruncate, 1);
    EXPECT_FALSE(log.Log("lost"));
    EXPECT_TRUE(CanOpenForWriting(dir.Join("20080612.log")));  // closed
    EXPECT_TRUE(log.Log("kept"));
    EXPECT_EQ(File("20080612.log"), "14:05\r\n" + Line("kept"));  // each line of its own
}

TEST_F(PlainFaults, AFailedEmptyingCreateLeavesNoFileOpenAndTheNextCallOpensIt) {
    log.SetLogMark(SLM_SINGLE_CLEAR, 0, single.c_str());
    ASSERT_TRUE(log.Log("first"));
    seam::InjectFault(Call::kCreate, 1);
    EXPECT_FALSE(log.Log("lost"));
    EXPECT_EQ(Single(), BannerOf12June2008() + Line("first"));
    EXPECT_TRUE(CanOpenForWriting(single));  // closed
    EXPECT_TRUE(log.Log("second"));
    EXPECT_EQ(Single(), Line("second"));
}

TEST_F(PlainFaults, AFailedEmptyingCloseLeavesTheFileOpenAndUnchanged) {
    log.SetLogMark(SLM_SINGLE_CLEAR, 0, single.c_str());
    ASSERT_TRUE(log.Log("first"));
    seam::InjectFault(Call::kClose, 1);
    EXPECT_FALSE(log.Log("lost"));
    EXPECT_EQ(Single(), BannerOf12June2008() + Line("first"));
    EXPECT_FALSE(CanOpenForWriting(single));  // still held
    EXPECT_TRUE(log.Log("second"));
    EXPECT_EQ(Single(), Line("second"));
}

TEST_F(PlainFaults, AFailedOpenIsTriedAgainByTheNextCall) {
    log.SetLogMark(SLM_DAY, 5, prefix.c_str());
    seam::InjectFault(Call::kOpen, 1);
    seam::InjectFault(Call::kCreate, 1);
    EXPECT_FALSE(log.Log("lost"));
    EXPECT_EQ(Files(), "");
    EXPECT_TRUE(log.Log("kept"));
    EXPECT_EQ(File("20080612.log"), Line("kept"));
}

TEST_F(PlainFaults, ASizeThatCannotBeReadCountsAsZero) {
    logtrace_test::WriteFileBytes(single, std::string(1 << 20, 'f'));
    log.SetLogMark(SLM_SINGLE, 5, single.c_str());
    log.SetMaxLogSizeInMB(1);
    seam::InjectFault(Call::kSize, 1, 0);
    EXPECT_TRUE(log.Log("over the limit, unseen"));
}

TEST_F(PlainFaults, AFailedCloseAtAPeriodChangeKeepsTheOldFileInUse) {
    log.SetLogMark(SLM_DAY, 5, prefix.c_str());
    ASSERT_TRUE(log.Log("day one"));
    clock.Set(2008, 6, 13, 8, 0, 0, 0);
    seam::InjectFault(Call::kClose, 1);
    EXPECT_TRUE(log.Log("still in the old file"));
    EXPECT_EQ(File("20080612.log"), Line("day one") + "08:00:00:000 |  still in the old file\r\n");
    EXPECT_FALSE(fs::exists(dir.path() / "20080613.log"));
}

TEST_F(PlainFaults, ALineIsOneWriteAndABannerThree) {
    log.SetLogMark(SLM_SINGLE, 5, single.c_str());
    seam::CountCalls();
    ASSERT_TRUE(log.Log("one"));
    ASSERT_TRUE(log.Log("two"));
    EXPECT_EQ(seam::CallCount(Call::kWrite), 3u + 2u);
    EXPECT_EQ(seam::CallCount(Call::kOpen), 1u);
    EXPECT_EQ(seam::CallCount(Call::kSize), 1u);  // the opening: does the file end a line?
    EXPECT_EQ(seam::CallCount(Call::kRead), 0u);  // not for an empty one
}

// ---- CSysLogEx --------------------------------------------------------------------------

// Every document these tests leave is checked by xmllint (the fixture's TearDown), so
// each test also shows the document well-formed once the writes succeed again.
class ExtFaults : public logtrace_test::ExtLoggerTest {
  protected:
    void TearDown() override {
        seam::ClearFaults();
        log.SetLogFilePath(nullptr, 0);  // closes the file, tail and all
        ExtLoggerTest::TearDown();
    }
    void Open() { log.SetLogMark(SLX_SINGLE | SLX_XML | SLX_FILE, 5, single.c_str()); }
    std::string Document() const { return File("app.xml"); }
    std::string Record(const std::string& data) const {
        return XmlRecord("09:05:07:042", "1", data);
    }
    std::string Day() const { return XmlTitle("FRI 2008/03/14"); }

    const std::string single = dir.Join("app.xml");
    CSysLogEx log;
};

TEST_F(ExtFaults, AFailedReadWhileOpeningClosesTheFile) {
    Open();
    ASSERT_TRUE(log.Log("first"));
    Open();  // closed: the next record opens and inspects the document
    seam::InjectFault(Call::kRead, 1);
    EXPECT_FALSE(log.Log("lost"));
    EXPECT_TRUE(CanOpenForWriting(single));
    EXPECT_TRUE(log.Log("second"));
    EXPECT_EQ(Document(), XmlHead() + Day() + Record("first") + "</log>\r\n</day>\r\n" + Day() +
                              Record("second") + XmlTail());
}

TEST_F(ExtFaults, AFailedRepairWriteClosesTheFile) {
    logtrace_test::WriteFileBytes(single, XmlHead() + Day() + Record("old"));  // cut after a record
    Open();
    seam::InjectFault(Call::kWrite, 1);
    EXPECT_FALSE(log.Log("lost"));
    EXPECT_TRUE(CanOpenForWriting(single));
    EXPECT_TRUE(log.Log("next"));
    EXPECT_EQ(Document(), XmlHead() + Day() + Record("old") + "</log>\r\n</day>\r\n" + Day() +
                              Record("next") + XmlTail());
}

TEST_F(ExtFaults, AHeadCutShortIsWrittenAgain) {
    Open();
    seam::InjectFault(Call::kWrite, 1, 1, 10);  // "<?xml vers"
    EXPECT_FALSE(log.Log("lost"));
    EXPECT_TRUE(CanOpenForWriting(single));
    EXPECT_EQ(Document(), "<?xml vers");
    EXPECT_TRUE(log.Log("next"));
    EXPECT_EQ(Document(), XmlHead() + Day() + Record("next") + XmlTail());
}

TEST_F(ExtFaults, AHeadCutAfterItsDeclarationIsWrittenAgain) {
    Open();
    seam::InjectWriteFault("<?xml-stylesheet", 20);  // the stylesheet line, cut
    EXPECT_FALSE(log.Log("lost"));
    EXPECT_TRUE(log.Log("next"));
    const std::string document = Document();
    EXPECT_EQ(document.substr(0, XmlHead().size()), XmlHead());
    EXPECT_NE(document.find(Day() + Record("next") + XmlTail()), std::string::npos);
}

TEST_F(ExtFaults, AFailedTitleBlockIsRepairedByTheNextRecord) {
    Open();
    seam::InjectWriteFault("<day>", 30);  // in the title block, after the head
    EXPECT_FALSE(log.Log("lost"));
    EXPECT_TRUE(log.Log("next"));
    const std::string document = Document();
    EXPECT_EQ(document.substr(0, XmlHead().size()), XmlHead());
    EXPECT_EQ(document.find("lost"), std::string::npos);
    EXPECT_NE(document.find(Day() + Record("next") + XmlTail()), std::string::npos);
}

// The record's write fails at one of its pieces (line head, time, level, "<dt>", the
// text, "</dt>", line tail, the closers of the document tail), `partial` bytes into it.
struct RecordFault {
    const char* piece;
    size_t partial;
};

class ExtRecordFaults : public ExtFaults, public ::testing::WithParamInterface<RecordFault> {};

TEST_P(ExtRecordFaults, TheNextRecordStartsOverAFailedOne) {
    Open();
    ASSERT_TRUE(log.Log("first"));
    seam::InjectWriteFault(GetParam().piece, GetParam().partial);
    // One write: the record and its tail reach the file whole, or the call fails.
    EXPECT_FALSE(log.Log("second, a longer record than the next one"));
    EXPECT_TRUE(log.Log("third"));
    const std::string expected = XmlHead() + Day() + Record("first") + Record("third") + XmlTail();
    const std::string document = Document();
    ASSERT_GE(document.size(), expected.size());
    EXPECT_EQ(document.substr(0, expected.size()), expected);
    // What is left of the longer failed record is blanked out.
    EXPECT_EQ(document.find_first_not_of(' ', expected.size()), std::string::npos);
    log.SetLogFilePath(nullptr, 0);
    EXPECT_NE(Document().find(Record("third") + XmlTail()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EachPiece, ExtRecordFaults,
                         ::testing::Values(RecordFault{"<ln>", 0}, RecordFault{"<ln>", 3},
                                           RecordFault{"<tm>", 10}, RecordFault{"<lv>", 0},
                                           RecordFault{"<dt>", 2}, RecordFault{"second", 7},
                                           RecordFault{"</dt>", 3}, RecordFault{"</ln>", 0},
                                           RecordFault{"</log>", 4}, RecordFault{"</day>", 0},
                                           RecordFault{"</doc>", 5}));

TEST_F(ExtFaults, ARecordFailedJustBeforeTheCloseLeavesACompleteDocument) {
    Open();
    ASSERT_TRUE(log.Log("first"));
    seam::InjectWriteFault("lost", 4);
    EXPECT_FALSE(log.Log("lost"));
    log.SetLogFilePath(nullptr, 0);  // the closing goes over the failed record
    const std::string expected = XmlHead() + Day() + Record("first") + XmlTail();
    EXPECT_EQ(Document().substr(0, expected.size()), expected);
    EXPECT_EQ(Document().find("lost"), std::string::npos);
}

TEST_F(ExtFaults, AFailedTextRecordIsGoneOverToo) {
    log.SetLogMark(SLX_SINGLE | SLX_FILE, 5, dir.Join("app.log").c_str());
    ASSERT_TRUE(log.Log("first"));
    seam::InjectWriteFault("lost record", 4);  // the message, after the time prefix
    EXPECT_FALSE(log.Log("lost record"));
    EXPECT_TRUE(log.Log("third, longer than what failed"));
    EXPECT_EQ(File("app.log"), TextTitle("FRI 2008/03/14") + "09:05:07:042  | first\r\n" +
                                   "09:05:07:042  | third, longer than what failed\r\n");
}

TEST_F(ExtFaults, AFailedEmptyingPassesUnnoticedAndTheNextRecordTriesAgain) {
    log.SetLogMark(SLX_SINGLE_CLEAR | SLX_XML | SLX_FILE, 0, single.c_str());
    ASSERT_TRUE(log.Log("first"));
    seam::InjectFault(Call::kCreate, 1);
    EXPECT_TRUE(log.Log("second"));  // the file was reopened as it was
    EXPECT_EQ(Document(), XmlHead() + Day() + Record("first") + "</log>\r\n</day>\r\n" + Day() +
                              Record("second") + XmlTail());
    EXPECT_TRUE(log.Log("third"));  // emptied this time
    EXPECT_EQ(Document(), XmlHead() + Day() + Record("third") + XmlTail());
}

TEST_F(ExtFaults, AFailedEmptyingWhoseReopeningFailsTooFailsTheCallAndKeepsTheDocument) {
    log.SetLogMark(SLX_SINGLE_CLEAR | SLX_XML | SLX_FILE, 0, single.c_str());
    ASSERT_TRUE(log.Log("first"));
    seam::InjectFault(Call::kCreate, 1, 0);
    seam::InjectFault(Call::kOpen, 1, 0);
    EXPECT_FALSE(log.Log("lost"));
    char reason[512];
    EXPECT_EQ(log.LastFailure(reason, sizeof reason), seam::InjectedError());
    EXPECT_NE(std::string(reason).find(single), std::string::npos) << reason;
    EXPECT_EQ(Document(), XmlHead() + Day() + Record("first") + XmlTail());
    seam::ClearFaults();
    EXPECT_TRUE(log.Log("second"));  // emptied now
    EXPECT_EQ(Document(), XmlHead() + Day() + Record("second") + XmlTail());
}

TEST_F(ExtFaults, AFailedTailAtTheCloseStillClosesTheFile) {
    Open();
    ASSERT_TRUE(log.Log("first"));
    seam::InjectFault(Call::kWrite, 1, 3);
    log.SetLogFilePath(single.c_str(), 5);
    EXPECT_TRUE(CanOpenForWriting(single));
    // The tail that the last record left is still in place.
    EXPECT_EQ(Document(), XmlHead() + Day() + Record("first") + XmlTail());
}

TEST_F(ExtFaults, ARecordIsOneWriteInEitherForm) {
    Open();
    ASSERT_TRUE(log.Log("first"));
    seam::CountCalls();
    ASSERT_TRUE(log.Log("second"));
    EXPECT_EQ(seam::CallCount(Call::kWrite), 1u);
    EXPECT_EQ(seam::CallCount(Call::kRead), 0u);
    EXPECT_EQ(seam::CallCount(Call::kSize), 0u);
    seam::ClearFaults();
    log.SetLogMark(SLX_SINGLE | SLX_FILE, 5, dir.Join("app.log").c_str());
    ASSERT_TRUE(log.Log("first"));
    seam::CountCalls();
    ASSERT_TRUE(log.Log("second"));
    EXPECT_EQ(seam::CallCount(Call::kWrite), 1u);
    EXPECT_EQ(seam::CallCount(Call::kSize), 0u);
    EXPECT_EQ(seam::CallCount(Call::kRead), 0u);
}

TEST_F(ExtFaults, AnOpeningGoesOutWithItsFirstRecord) {
    seam::CountCalls();
    Open();
    ASSERT_TRUE(log.Log("first"));  // head, title block, record and tail
    EXPECT_EQ(seam::CallCount(Call::kWrite), 1u);
    EXPECT_EQ(Document(), XmlHead() + Day() + Record("first") + XmlTail());
}

}  // namespace

#if !defined(_WIN32)
namespace {

// The seam holds eight rules: a test that asks for a ninth is wrong and must not pass with
// one of its faults silently missing.
TEST(FaultSeamDeathTest, ANinthRuleEndsTheTestProgram) {
    namespace seam = logtrace::os::testing;
    EXPECT_DEATH(
        {
            for (int rule = 0; rule < 9; ++rule) {
                seam::InjectFault(seam::Call::kOpen, 1000);
            }
        },
        "");
    seam::ClearFaults();
}

}  // namespace
#endif

namespace {

// A failed write of an opening (the title block a reopened document gets) leaves the
// document for its next opening to repair. When no record goes to that name again (a new
// period, another path, the logger gone, a mark for text lines), it is repaired at its
// close all the same, and no other name ever gets its repair.
enum class NameChange { kNextPeriod, kOtherPath, kLoggerGone, kTextMark };
struct DamagedClose {
    NameChange change;
    size_t partial;  // bytes of the failed write that reach the file
};

class ExtDamagedClose : public logtrace_test::ExtLoggerTest,
                        public ::testing::WithParamInterface<DamagedClose> {
  protected:
    void TearDown() override {
        seam::ClearFaults();
        ExtLoggerTest::TearDown();  // xmllint reads every document
    }
};

TEST_P(ExtDamagedClose, TheDocumentIsClosedWhole) {
    {
        CSysLogEx log;
        const unsigned int mark = SLX_HOUR | SLX_FILE | SLX_XML;
        log.SetLogMark(mark, 5, prefix.c_str());
        clock.Set(2008, 3, 14, 9, 59, 59, 0);
        ASSERT_TRUE(log.Log("first"));
        log.SetLogMark(mark, 5, prefix.c_str());  // the next record reopens the document
        seam::InjectFault(Call::kWrite, 1, 1, GetParam().partial);
        EXPECT_FALSE(log.Log("lost"));
        if (GetParam().change == NameChange::kNextPeriod) {
            clock.Set(2008, 3, 14, 10, 0, 0, 0);
            EXPECT_TRUE(log.Log("next hour"));
        } else if (GetParam().change == NameChange::kOtherPath) {
            log.SetLogFilePath(Path("other.xml").string().c_str(), 0);
        } else if (GetParam().change == NameChange::kTextMark) {
            log.SetLogMark(SLX_HOUR | SLX_FILE, 5, prefix.c_str());
            seam::ClearFaults();
            seam::InjectFault(Call::kOpen, 1, 0);
            seam::InjectFault(Call::kCreate, 1, 0);
            EXPECT_FALSE(log.Log("text"));  // the text file's name, never opened
            seam::ClearFaults();
            log.SetLogMark(mark, 5, prefix.c_str());
        }
    }
    EXPECT_FALSE(fs::exists(Path("2008031409.log")));
    const std::string document = File("2008031409.xml");
    const std::string whole = XmlHead() + XmlTitle("FRI 2008/03/14") +
                              XmlRecord("09:59:59:000", "1", "first") + XmlTail();
    ASSERT_GE(document.size(), whole.size());
    EXPECT_EQ(document.substr(0, whole.size()), whole);
    // What the failed write left behind the tail is blanked.
    EXPECT_EQ(document.find_first_not_of(' ', whole.size()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Changes, ExtDamagedClose,
                         ::testing::Values(DamagedClose{NameChange::kNextPeriod, 5},
                                           DamagedClose{NameChange::kNextPeriod, 60},
                                           DamagedClose{NameChange::kOtherPath, 30},
                                           DamagedClose{NameChange::kLoggerGone, 30},
                                           // The whole write stored: the record that failed
                                           // is cut away, and only the closing tag is due.
                                           DamagedClose{NameChange::kNextPeriod, 4096},
                                           DamagedClose{NameChange::kOtherPath, 4096},
                                           DamagedClose{NameChange::kLoggerGone, 4096},
                                           DamagedClose{NameChange::kTextMark, 30},
                                           DamagedClose{NameChange::kTextMark, 4096}));

// ---- The log directory -----------------------------------------------------------------

// Each directory call of an opening or a sweep failing on its turn: the call that meets it
// fails (or, for the sweep, only RemoveOldFiles says so), nothing half-made is left, and
// the next call succeeds once the fault is gone.
struct DirectoryFault {
    Call call;
    bool xml;
};

class DirectoryFaults : public logtrace_test::ExtLoggerTest,
                        public ::testing::WithParamInterface<DirectoryFault> {
  protected:
    void TearDown() override {
        seam::ClearFaults();
        ExtLoggerTest::TearDown();
    }
    bool Log(const char* message) {
        return GetParam().xml ? ext.Log("%s", message) : plain.Log("%s", message);
    }
    int RemoveOldFiles() { return GetParam().xml ? ext.RemoveOldFiles() : plain.RemoveOldFiles(); }
    CSysLog plain;
    CSysLogEx ext;
};

TEST_P(DirectoryFaults, TheCallThatMeetsItFailsAndTheNextOneSucceeds) {
    const DirectoryFault& param = GetParam();
    const std::string extension = param.xml ? ".xml" : ".log";
    const std::string logs = dir.Join("logs/app_");
    if (param.xml) {
        ext.SetLogMark(SLX_DAY | SLX_XML | SLX_FILE, 5, logs.c_str());
        ext.SetRetention(1, 0, 0);
    } else {
        plain.SetLogMark(SLM_DAY, 5, logs.c_str());
        plain.SetRetention(1, 0, 0);
    }
    const fs::path old = Path("logs") / ("app_20080301" + extension);
    if (param.call == Call::kListDirectory) {
        fs::create_directory(Path("logs"));
        logtrace_test::WriteFileBytes(old, "");
    }
    seam::InjectFault(param.call, 1);
    const fs::path today = Path("logs") / ("app_20080314" + extension);
    if (param.call == Call::kListDirectory) {
        EXPECT_TRUE(Log("a failed sweep does not fail the call"));
        EXPECT_TRUE(fs::exists(old));
        EXPECT_EQ(RemoveOldFiles(), 1);
    } else {
        EXPECT_FALSE(Log("lost"));
        EXPECT_FALSE(fs::exists(today));
        EXPECT_TRUE(Log("kept"));
    }
    EXPECT_FALSE(fs::exists(old));
    const std::string content = logtrace_test::ReadFileBytes(today);
    EXPECT_EQ(content.find("lost"), std::string::npos);
    EXPECT_NE(content.find(param.call == Call::kListDirectory ? "sweep" : "kept"),
              std::string::npos);
    EXPECT_EQ(RemoveOldFiles(), 0);
}

INSTANTIATE_TEST_SUITE_P(EachCallAndForm, DirectoryFaults,
                         ::testing::Values(DirectoryFault{Call::kMakeDirectory, false},
                                           DirectoryFault{Call::kMakeDirectory, true},
                                           DirectoryFault{Call::kOpenDirectory, false},
                                           DirectoryFault{Call::kOpenDirectory, true},
                                           DirectoryFault{Call::kListDirectory, false},
                                           DirectoryFault{Call::kListDirectory, true}));

}  // namespace
