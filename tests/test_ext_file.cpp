// CSysLogEx files: names and periods, directories, the emptying of a single file, and
// the continuation of existing documents.
#include <string>
#include <vector>

#include "ext_fixture.h"
#include "platform/os_testing.h"

namespace {

namespace fs = std::filesystem;
using logtrace_test::ExpectWellFormedXml;
using logtrace_test::ExtLoggerTest;
using logtrace_test::TextTitle;
using logtrace_test::XmlHead;
using logtrace_test::XmlRecord;
using logtrace_test::XmlTail;
using logtrace_test::XmlTitle;

// A call time down to the minute, as fine as the naming needs.
struct Stamp {
    int year, month, day, hour, minute;
};

// One logger makes all calls of a row, and files lists the names that must exist afterwards,
// separated by spaces.
struct NamingCase {
    const char* what;
    unsigned int mark;
    std::vector<Stamp> calls;
    const char* files;
};

class ExtNaming : public ExtLoggerTest, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(ExtNaming, NamesTheFileOfEachRecordsPeriod) {
    const NamingCase& c = GetParam();
    // The logger lives through all calls, so the later ones test whether it notices that the
    // period of its open file has ended.
    CSysLogEx log;
    log.SetLogMark(c.mark | SLX_FILE, 5, prefix.c_str());
    for (const Stamp& s : c.calls) {
        clock.Set(s.year, s.month, s.day, s.hour, s.minute);
        EXPECT_TRUE(log.Log("x"));
    }
    EXPECT_EQ(Files(), c.files) << c.what;
}

// The name holds as much of the date as the mode needs; in the weekly names the last two digits
// are the week, so 20080309 is week 9 and not 9 March. The rows with two calls repeat an hour,
// day, week or month number in a later period: comparing that number alone would keep the old file
// open. A week that runs into February keeps the name from its first record, and hour 0 must count
// as a period like any other.
INSTANTIATE_TEST_SUITE_P(
    Periods, ExtNaming,
    ::testing::Values(
        NamingCase{"hourly", SLX_HOUR | SLX_XML, {{2008, 3, 3, 14, 5}}, "2008030314.xml"},
        NamingCase{"daily", SLX_DAY | SLX_XML, {{2008, 3, 3, 14, 5}}, "20080303.xml"},
        NamingCase{"weekly, week 9", SLX_WEEK | SLX_XML, {{2008, 3, 3, 14, 5}}, "20080309.xml"},
        NamingCase{"monthly", SLX_MONTH | SLX_XML, {{2008, 3, 3, 14, 5}}, "200803.xml"},
        NamingCase{"text files", SLX_DAY, {{2008, 3, 3, 14, 5}}, "20080303.log"},
        NamingCase{"the same day of a later month",
                   SLX_DAY,
                   {{2008, 1, 5, 10, 0}, {2008, 2, 5, 10, 0}},
                   "20080105.log 20080205.log"},
        NamingCase{"the same hour and day of a later month",
                   SLX_HOUR,
                   {{2008, 1, 5, 10, 0}, {2008, 2, 5, 10, 0}},
                   "2008010510.log 2008020510.log"},
        NamingCase{"a gap of exactly 24 hours",
                   SLX_HOUR,
                   {{2008, 1, 5, 10, 0}, {2008, 1, 6, 10, 0}},
                   "2008010510.log 2008010610.log"},
        NamingCase{"the same month of a later year",
                   SLX_MONTH,
                   {{2008, 3, 3, 10, 0}, {2009, 3, 3, 10, 0}},
                   "200803.log 200903.log"},
        NamingCase{"the same week number of a later year",
                   SLX_WEEK,
                   {{2008, 3, 3, 10, 0}, {2009, 3, 3, 10, 0}},
                   "20080309.log 20090309.log"},
        NamingCase{"a week running into the next month",
                   SLX_WEEK,
                   {{2008, 1, 29, 10, 0}, {2008, 2, 2, 10, 0}},
                   "20080105.log"},
        NamingCase{"hour 0 right after the mark is set",
                   SLX_HOUR,
                   {{2008, 3, 3, 0, 5}},
                   "2008030300.log"}));

TEST_F(ExtLoggerTest, ANewLoggerWritesNothingAnywhere) {
    CSysLogEx log(dir.Join("sub/x.log").c_str());
    EXPECT_EQ(log.GetLevel(), 16u);
    // With mark 0 the call has nothing to do and succeeds. Below, file output is asked for but no
    // name can be formed, so the call fails. Neither case creates the directory sub.
    EXPECT_TRUE(log.Log("nothing selected"));  // mark 0: no file output asked for
    log.SetLogMark(SLX_FILE | 0x03, 5, dir.Join("sub/").c_str());
    EXPECT_FALSE(log.Log("no naming mode"));
    EXPECT_EQ(Files(), "");
}

TEST_F(ExtLoggerTest, AMarkWithoutNamingModeKeepsReopeningTheLastName) {
    CSysLogEx log;
    log.SetLogMark(SLX_DAY | SLX_FILE, 5, prefix.c_str());
    EXPECT_TRUE(log.Log("one"));
    // This mark closes the file but has no mode to build a new name from. The next record
    // therefore reopens 20080314.log, ignores other/ and, being a new opening, adds a second title
    // block.
    log.SetLogMark(SLX_FILE, 5, dir.Join("other/").c_str());
    EXPECT_TRUE(log.Log("two"));
    EXPECT_EQ(File("20080314.log"), TextTitle("FRI 2008/03/14") + "09:05:07:042  | one\r\n" +
                                        TextTitle("FRI 2008/03/14") + "09:05:07:042  | two\r\n");
    // Setting the path drops the remembered name as well, so now the record fails, although the
    // path is the one that worked at first.
    log.SetLogFilePath(prefix.c_str(), 5);
    EXPECT_FALSE(log.Log("three"));
}

TEST_F(ExtLoggerTest, OnlyTheDirectoryPartIsCreated) {
    CSysLogEx stem;
    // The path is cut at its last separator: logs is the directory, and app_ becomes the start of
    // the file name.
    stem.SetLogMark(SLX_DAY | SLX_FILE, 5, dir.Join("logs/app_").c_str());
    EXPECT_TRUE(stem.Log("x"));
    EXPECT_EQ(Files(), "logs/");
    EXPECT_EQ(logtrace_test::ListFiles(dir.path() / "logs"), "app_20080314.log");

    CSysLogEx single;
    // In single mode the path is the complete file name, so SLX_XML adds no extension.
    single.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML, 5, dir.Join("one/app").c_str());
    EXPECT_TRUE(single.Log("x"));
    EXPECT_EQ(logtrace_test::ListFiles(dir.path() / "one"), "app");  // no extension added

    CSysLogEx deep;
    // Only one directory level is created. With two of them absent the record fails, and not even
    // the outer one is left behind.
    deep.SetLogMark(SLX_DAY | SLX_FILE, 5, dir.Join("a/b/").c_str());
    EXPECT_FALSE(deep.Log("x"));
    EXPECT_FALSE(fs::exists(dir.path() / "a"));
}

TEST_F(ExtLoggerTest, ABareSingleFileNameCreatesNoDirectory) {
    // A name without a separator is resolved against the current directory, so the test moves into
    // its own directory and back again; other tests in the process share this setting.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    {
        // The block ends the logger's life, and closes its file, before the directory changes
        // back.
        CSysLogEx log;
        log.SetLogMark(SLX_SINGLE | SLX_FILE, 5, "bare.log");
        EXPECT_TRUE(log.Log("x"));
    }
    fs::current_path(previous);
    EXPECT_EQ(Files(), "bare.log");
}

TEST_F(ExtLoggerTest, EveryOpeningAddsATitleBlock) {
    CSysLogEx log;
    log.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML, 5, dir.Join("app.xml").c_str());
    EXPECT_TRUE(log.Log("one"));
    // Changing the size limit keeps the file open, so the clock change that follows is seen by the
    // same opening.
    log.SetLogMaxSize(1 << 20);  // the file stays open
    clock.Set(2008, 3, 15, 8, 0, 0, 0);
    EXPECT_TRUE(log.Log("two"));  // a new day in the same open file: no title
    log.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML, 5, dir.Join("app.xml").c_str());
    EXPECT_TRUE(log.Log("three"));
    // The reopening overwrites only </doc>. These two closing tags stay and end the first day, and
    // the new title block then opens the second one.
    const std::string closeDay = "</log>\r\n</day>\r\n";
    EXPECT_EQ(File("app.xml"),
              XmlHead() + XmlTitle("FRI 2008/03/14") + XmlRecord("09:05:07:042", "1", "one") +
                  XmlRecord("08:00:00:000", "1", "two") + closeDay + XmlTitle("SAT 2008/03/15") +
                  XmlRecord("08:00:00:000", "1", "three") + XmlTail());
    ExpectWellFormedXml(Path("app.xml"));
}

TEST_F(ExtLoggerTest, DroppingXmlFromTheMarkLeavesTheDocumentComplete) {
    CSysLogEx log;
    log.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML, 5, dir.Join("app.xml").c_str());
    EXPECT_TRUE(log.Log("one"));
    const std::string complete = File("app.xml");
    // The new mark asks for text, yet the file being closed is still an XML document. Its closing
    // has to follow the form it was opened with.
    log.SetLogMark(SLX_SINGLE | SLX_FILE, 5, dir.Join("app.log").c_str());
    EXPECT_EQ(File("app.xml"), complete);
    ExpectWellFormedXml(Path("app.xml"));
}

class ExtSingleClear : public ExtLoggerTest {
  protected:
    // The file as it must look right after an emptying: a new head, one title and a single record.
    std::string Fresh(const std::string& time, const std::string& data) const {
        return XmlHead() + XmlTitle("FRI 2008/03/14") + XmlRecord(time, "1", data) + XmlTail();
    }
    CSysLogEx log;
};

TEST_F(ExtSingleClear, TheRecordThatFindsTheFileFullEmptiesIt) {
    log.SetLogMark(SLX_SINGLE_CLEAR | SLX_FILE | SLX_XML, 5, dir.Join("app.xml").c_str());
    // This limit is in bytes, unlike the megabytes passed to SetLogMark, which makes it small
    // enough to reach with a few records.
    log.SetLogMaxSize(500);
    int records = 0;
    // The loop ends once the file has 500 bytes or more. The record that crosses the limit is
    // still kept; the check comes before the next one is written. ASSERT_TRUE also ends the loop
    // if logging fails, since the file would then never grow.
    while (File("app.xml").size() < 500) {
        ASSERT_TRUE(log.Log("filling %d", records++));
    }
    EXPECT_TRUE(log.Log("fresh"));
    // The record that finds the file full is itself written into the emptied file, so it is not
    // lost, while all earlier records are.
    EXPECT_EQ(File("app.xml"), Fresh("09:05:07:042", "fresh"));
    ExpectWellFormedXml(Path("app.xml"));
}

TEST_F(ExtSingleClear, AnEmptyingSizeOfZeroEmptiesBeforeEveryRecord) {
    // Every size is at least 0, so each record finds the file full and the document holds only the
    // latest one.
    log.SetLogMark(SLX_SINGLE_CLEAR | SLX_FILE | SLX_XML, 0, dir.Join("app.xml").c_str());
    EXPECT_TRUE(log.Log("one"));
    EXPECT_EQ(File("app.xml"), Fresh("09:05:07:042", "one"));
    EXPECT_TRUE(log.Log("two"));
    EXPECT_EQ(File("app.xml"), Fresh("09:05:07:042", "two"));
    ExpectWellFormedXml(Path("app.xml"));
}

TEST_F(ExtSingleClear, FourGigabytesIsNoEmptyingSizeOfZero) {
    // 4096 megabytes are exactly 2^32 bytes. Held in 32 bits that would be 0 and would empty the
    // file before each record, so the size needs a wider type and both records must remain.
    log.SetLogMark(SLX_SINGLE_CLEAR | SLX_FILE, 4096, dir.Join("app.log").c_str());
    EXPECT_TRUE(log.Log("one"));
    EXPECT_TRUE(log.Log("two"));
    EXPECT_EQ(File("app.log"),
              TextTitle("FRI 2008/03/14") + "09:05:07:042  | one\r\n09:05:07:042  | two\r\n");
}

TEST_F(ExtSingleClear, OtherModesNeverEmpty) {
    // The same size of 0 has no effect here, because only SLX_SINGLE_CLEAR looks at it.
    log.SetLogMark(SLX_SINGLE | SLX_FILE, 0, dir.Join("app.log").c_str());
    EXPECT_TRUE(log.Log("one"));
    EXPECT_TRUE(log.Log("two"));
    EXPECT_EQ(File("app.log"),
              TextTitle("FRI 2008/03/14") + "09:05:07:042  | one\r\n09:05:07:042  | two\r\n");
}

// Existing documents, as other runs (or earlier versions) left them.
class ExtReopen : public ExtLoggerTest {
  protected:
    // Opens `content` as app.xml, writes one record and returns the file.
    std::string ReopenAndLog(const std::string& content) {
        // The content is in place before the logger exists, so opening the file has to deal with
        // what it finds there.
        logtrace_test::WriteFileBytes(Path("app.xml"), content);
        CSysLogEx log;
        log.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML, 5, dir.Join("app.xml").c_str());
        EXPECT_TRUE(log.Log("next"));
        // The file is read while the logger still holds it: the return value is made before the
        // local logger is destroyed. The result therefore shows the repair made at opening, not
        // one made at closing.
        return File("app.xml");
    }
    // Ends right after a record, without </log> and </day>, so that each test can add the ending
    // it needs. The string next likewise stops in front of the tail.
    const std::string day = XmlTitle("FRI 2008/03/14") + XmlRecord("09:00:00:000", "1", "old");
    const std::string next = XmlTitle("FRI 2008/03/14") + XmlRecord("09:05:07:042", "1", "next");
};

TEST_F(ExtReopen, ACompleteDocumentGoesOnInFrontOfItsClosingTag) {
    // Of the 24 bytes of the tail only the last 8, </doc> and its line end, are overwritten. The
    // other two tags remain and close the old day.
    EXPECT_EQ(ReopenAndLog(XmlHead() + day + XmlTail()),
              XmlHead() + day + "</log>\r\n</day>\r\n" + next + XmlTail());
    ExpectWellFormedXml(Path("app.xml"));
}

TEST_F(ExtReopen, ADocumentWithoutItsClosingTagGoesOnAtTheEnd) {
    // Here the day is already closed, so nothing is added in front of the new title; a second
    // </log> would break the document.
    EXPECT_EQ(ReopenAndLog(XmlHead() + day + "</log>\r\n</day>\r\n"),
              XmlHead() + day + "</log>\r\n</day>\r\n" + next + XmlTail());
}

TEST_F(ExtReopen, ADayCutAfterItsLogIsClosed) {
    // Only </day> is added, since </log> is already there.
    EXPECT_EQ(ReopenAndLog(XmlHead() + day + "</log>\r\n"),
              XmlHead() + day + "</log>\r\n</day>\r\n" + next + XmlTail());
}

TEST_F(ExtReopen, ADayCutAfterARecordIsClosed) {
    // Both closing tags are added, in this order, before the next day begins.
    EXPECT_EQ(ReopenAndLog(XmlHead() + day),
              XmlHead() + day + "</log>\r\n</day>\r\n" + next + XmlTail());
    ExpectWellFormedXml(Path("app.xml"));
}

TEST_F(ExtReopen, AnUnfinishedRecordIsBlankedOut) {
    // The record breaks off inside <dt>, with three elements open. Closing them would pass off
    // half a message as a whole one, so its text has to disappear.
    const std::string cut = "<ln>\r\n<tm>09:00:01:000</tm>\r\n<lv>1</lv>\r\n<dt>half a mess";
    const std::string result = ReopenAndLog(XmlHead() + day + cut);
    // Everything in front of the cut record must stay byte for byte. What takes its place is not
    // compared exactly: the message must be gone, the new record must follow and the file must be
    // well formed.
    EXPECT_EQ(result.substr(0, XmlHead().size() + day.size()), XmlHead() + day);
    EXPECT_EQ(result.find("half"), std::string::npos);
    EXPECT_NE(result.find(next + XmlTail()), std::string::npos);
    ExpectWellFormedXml(Path("app.xml"));
}

TEST_F(ExtReopen, ADocumentOfTheOlderDeclarationIsContinued) {
    checkXml = false;  // "GB2312" cannot hold the rule characters: libxml2 rejects it
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n"
        "<?xml-stylesheet type=\"text/xsl\" href=\"Syslogex.xsl\"?>\r\n<doc>\r\n";
    // The old head stays as it is, and the new records go into the same document in spite of the
    // different encoding name.
    EXPECT_EQ(ReopenAndLog(head + day + XmlTail()),
              head + day + "</log>\r\n</day>\r\n" + next + XmlTail());
}

TEST_F(ExtReopen, DetectionGoesByTheFirst4095Bytes) {
    checkXml = false;  // a declaration that does not start the file is no document
    // The declaration begins right behind the 4095 bytes looked at, so the file does not count as
    // a document: its content is kept and a complete new one is appended, head included.
    const std::string late = std::string(4095, ' ') + XmlHead();
    EXPECT_EQ(ReopenAndLog(late), late + XmlHead() + next + XmlTail());
    // The length is given because the string would otherwise end at the NUL and be empty. A NUL in
    // front hides the declaration too, so this file also gets a second head.
    const std::string hidden = std::string("\0", 1) + XmlHead();
    EXPECT_EQ(ReopenAndLog(hidden), hidden + XmlHead() + next + XmlTail());
}

TEST_F(ExtReopen, ATextFileIsAppendedTo) {
    checkXml = false;  // "earlier" is no log line
    logtrace_test::WriteFileBytes(Path("app.log"), "earlier\r\n");
    CSysLogEx log;
    log.SetLogMark(SLX_SINGLE | SLX_FILE, 5, dir.Join("app.log").c_str());
    EXPECT_TRUE(log.Log("next"));
    EXPECT_EQ(File("app.log"),
              "earlier\r\n" + TextTitle("FRI 2008/03/14") + "09:05:07:042  | next\r\n");
}

// A text log whose last record a stopped writer cut short: the cut record is taken away,
// also when its message holds line ends; a cut title block or anything else is ended with
// CR LF and kept, with the records in front of it. (Another program's file is ended with
// CR LF too: see ATextFileIsAppendedTo.)
struct CutText {
    // Becomes part of the test's name, for which googletest allows only letters, digits and
    // underscores.
    const char* name;
    std::string cut;
    // True if the cut text must vanish, false if it must stay and be ended with CR LF.
    bool takenAway;
};

class ExtCutTextRecord : public ExtLoggerTest, public ::testing::WithParamInterface<CutText> {};

TEST_P(ExtCutTextRecord, IsTakenAwayOrEnded) {
    checkXml = false;  // some of the cut files are no log a reader accepts
    // A complete record in front of the cut, which must survive in every row.
    const std::string earlier = TextTitle("FRI 2008/03/14") + "09:00:00:000  | old\r\n";
    logtrace_test::WriteFileBytes(Path("app.log"), earlier + GetParam().cut);
    CSysLogEx log;
    log.SetLogMark(SLX_SINGLE | SLX_FILE, 5, dir.Join("app.log").c_str());
    EXPECT_TRUE(log.Log("next"));
    // For "09:00:0" nothing is kept and the new title follows the old record directly. A lone CR
    // is kept and gets its own CR LF, so the file then holds CR CR LF.
    const std::string kept = GetParam().takenAway ? "" : GetParam().cut + "\r\n";
    EXPECT_EQ(File("app.log"),
              earlier + kept + TextTitle("FRI 2008/03/14") + "09:05:07:042  | next\r\n");
}

// A record ends with CR LF, so a final CR alone still counts as cut. Line ends inside a message do
// not protect it: the search goes back over them to the line with the time. An empty line stops
// that search, as in the last row, and the text is then kept, since dropping something that may
// not be a cut record would lose data.
INSTANTIATE_TEST_SUITE_P(
    Cuts, ExtCutTextRecord,
    ::testing::Values(
        CutText{"InItsTime", "09:00:0", true},
        CutText{"InItsOneLine", "09:00:01:000  | half a mes", true},
        CutText{"BeforeItsLineEnd", "09:00:01:000  | whole but for LF\r", true},
        CutText{"InItsThirdLine", "09:00:01:000  | first\nsecond\nthi", true},
        CutText{"AfterAnInnerLineEnd", "09:00:01:000  | first\r\nsecond\r\n\tthi", true},
        CutText{"InsideATitleBlock", "\r\n\r\n" + logtrace_test::Rule(12) + " Quorv", false},
        CutText{"AfterATitlesDate",
                "\r\n\r\n" + logtrace_test::Rule(12) + " Quorvantis Log Trace " +
                    logtrace_test::Rule(13) + "\r\n\r\n\t\t\tFRI 2008/03/14\r\n\t\t\tCopy",
                false},
        CutText{"AtATitlesFirstByte", "\r", false},
        CutText{"InAMessageWithAnEmptyLine", "09:00:01:000  | a\n\nb", false}),
    [](const ::testing::TestParamInfo<CutText>& param) { return param.param.name; });

TEST_F(ExtReopen, ATextLogQuotingXmlIsContinuedIntact) {
    // A logged request body: a declaration and closing tags inside a text log.
    const std::string earlier =
        TextTitle("FRI 2008/03/14") +
        "09:00:00:000  | body <?xml version=\"1.0\"?><a></ln></log></day></doc>\r\n";
    // The mark selects text, so the closing tags quoted in the message must not be taken for the
    // tail of a document and overwritten.
    logtrace_test::WriteFileBytes(Path("app.log"), earlier);
    CSysLogEx log;
    log.SetLogMark(SLX_SINGLE | SLX_FILE, 5, dir.Join("app.log").c_str());
    EXPECT_TRUE(log.Log("next"));
    EXPECT_EQ(File("app.log"), earlier + TextTitle("FRI 2008/03/14") + "09:05:07:042  | next\r\n");
}

TEST_F(ExtReopen, AnotherProgramsXmlFileIsLeftAsItIs) {
    // A declaration alone does not make the file a log of this logger. The second text even has
    // the right root element but lacks the stylesheet line, and in the third the declaration does
    // not come first.
    const std::string settings[] = {
        "<?xml version=\"1.0\"?>\r\n<settings><port>8080</port></settings>\r\n",
        "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<doc>\r\n</doc>\r\n",  // no stylesheet
        "<!-- notes -->\r\n<?xml version=\"1.0\"?><a/>\r\n"};
    for (const std::string& content : settings) {
        logtrace_test::WriteFileBytes(Path("app.xml"), content);
        CSysLogEx log;
        log.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML, 5, dir.Join("app.xml").c_str());
        EXPECT_FALSE(log.Log("next"));
        // The second call shows that the refusal lasts: a failed opening must not leave a state in
        // which the next record is written.
        EXPECT_FALSE(log.Log("again"));
        // Closing comes before the comparison, so a tail added at that point would be noticed as
        // well.
        log.SetLogFilePath(nullptr, 0);
        EXPECT_EQ(File("app.xml"), content);
    }
    checkXml = false;  // the last one is no document
}

#if !defined(_WIN32)
// Other programs can cut a file the logger holds only on POSIX.
class ExtCutByOthers : public ExtLoggerTest {
  protected:
    void TearDown() override {
        logtrace::os::testing::ClearFaults();
        ExtLoggerTest::TearDown();
    }
    // Takes finished records, since the tests on cut files expect one or two of them behind a
    // single title.
    std::string Fresh(const std::string& records) const {
        return XmlHead() + XmlTitle("FRI 2008/03/14") + records + XmlTail();
    }
    const std::string name = dir.Join("app.xml");
    CSysLogEx log;
};

TEST_F(ExtCutByOthers, ADocumentCutShortStartsAgainInTheNextSecond) {
    log.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML, 5, name.c_str());
    ASSERT_TRUE(log.Log("one"));
    fs::resize_file(name, 0);  // as copytruncate does
    // The logger looks for a cut only when the second has changed. This step triggers the check
    // before the record is written, so "two" goes straight into a new document; "one" went with
    // the cut.
    clock.Set(2008, 3, 14, 9, 5, 8, 0);
    EXPECT_TRUE(log.Log("two"));
    EXPECT_EQ(File("app.xml"), Fresh(XmlRecord("09:05:08:000", "1", "two")));
}

TEST_F(ExtCutByOthers, RecordsWrittenBehindACutAreMovedBehindANewHead) {
    log.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML, 5, name.c_str());
    ASSERT_TRUE(log.Log("one"));
    fs::resize_file(name, 0);
    ASSERT_TRUE(log.Log("two"));  // in the same second: behind a hole
    // The logger writes at its old position, now behind the end of the file. POSIX fills the gap
    // with zero bytes, so the file starts with NUL and has no head.
    EXPECT_EQ(File("app.xml")[0], '\0');
    clock.Set(2008, 3, 14, 9, 5, 8, 0);  // the next second looks again
    EXPECT_TRUE(log.Log("three"));
    // The hole is gone and "two" stands behind a new head and title with its original time, so
    // records written between the cut and its discovery are kept.
    EXPECT_EQ(File("app.xml"), Fresh(XmlRecord("09:05:07:042", "1", "two") +
                                     XmlRecord("09:05:08:000", "1", "three")));
}

TEST_F(ExtCutByOthers, TheClosingMendsACutToo) {
    log.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML, 5, name.c_str());
    ASSERT_TRUE(log.Log("one"));
    fs::resize_file(name, 0);
    ASSERT_TRUE(log.Log("two"));
    // The clock has not moved, so no record could have noticed the cut; the closing has to look by
    // itself.
    log.SetLogFilePath(nullptr, 0);
    EXPECT_EQ(File("app.xml"), Fresh(XmlRecord("09:05:07:042", "1", "two")));
    // Cut, and nothing written since: the closing leaves the file as the cut left it.
    log.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML, 5, name.c_str());
    ASSERT_TRUE(log.Log("three"));
    fs::resize_file(name, 0);
    // Nothing was written behind this cut, so there is no record to save, and adding a head or a
    // tail would fill a file that another program has just emptied.
    log.SetLogFilePath(nullptr, 0);
    EXPECT_EQ(File("app.xml"), "");
    checkXml = false;  // emptied by the other program, and left so
}
#endif

TEST_F(ExtLoggerTest, ASecondLoggerOnAHeldFileFails) {
    CSysLogEx first;
    first.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML, 5, dir.Join("app.xml").c_str());
    EXPECT_TRUE(first.Log("first"));
    const std::string before = File("app.xml");
    // The first logger is still alive and holds the file, so the second cannot open it, even
    // within one process. Two writers would each overwrite the tail at their own position and
    // destroy the other's records.
    CSysLogEx second;
    second.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML, 5, dir.Join("app.xml").c_str());
    EXPECT_FALSE(second.Log("second"));
    // The failed opening must not have added a title block or moved the tail.
    EXPECT_EQ(File("app.xml"), before);
}

}  // namespace
