// logtrace-cat on files the loggers write: the text and JSON it prints, filters, several
// files, cut documents and files it must refuse.
#include <stdio.h>
#include <sys/wait.h>

#include <string>

#include "ext_fixture.h"
#include "plain_fixture.h"

namespace {

namespace fs = std::filesystem;

// One finished run: the exit status the tests compare with 0, 1 or 2, and the bytes printed on
// standard output. Diagnostics are not kept, so a test can tell a refusal only by its status and
// by what was left unprinted.
struct CatRun {
    int status;
    std::string out;
};

// Runs logtrace-cat with `arguments`; its standard error goes to /dev/null.
CatRun Cat(const std::string& arguments) {
    CatRun run;
    // The arguments go to the shell unquoted, so a test can pass redirections along with options,
    // such as "- < file" or ">/dev/full". Paths must therefore go through Quote first.
    run.status = logtrace_test::RunCommand(
        std::string(LOGTRACE_CAT_PATH) + " " + arguments + " 2>/dev/null", &run.out);
    return run;
}

// Single quotes keep the shell from splitting or expanding the path; the path itself must hold no
// single quote.
std::string Quote(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Tests that call WriteLogs rely on its exact times, levels and messages, so a change there
// changes the expected text in nearly every test below. The first record takes the fixture's
// starting time, 09:05:07.042.
class Reader : public logtrace_test::ExtLoggerTest {
  protected:
    // An XML document, an encoded text log and a plain log with banners, all on
    // Friday 14 March 2008.
    void WriteLogs() {
        CSysLogEx xml;
        xml.SetLevel(0);
        xml.SetLogMark(SLX_SINGLE | SLX_XML | SLX_FILE, 5, Path("events.xml").string().c_str());
        xml.Log("service started <&>");
        clock.Set(2008, 3, 14, 9, 5, 8, 310);
        // Level 4, colour 2 and user data 1001 come back as "lv=4 ct=2 ud=1001". The first record
        // was given neither colour nor user data, so the two cover both the full and the short
        // form of a line.
        xml.Log(SLX_FILE, 4UL, static_cast<unsigned char>(2), 1001L, "queue depth %d", 17);
        CSysLogEx text;
        text.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_ENCODE, 5, Path("secret.log").string().c_str());
        clock.Set(2008, 3, 14, 9, 5, 9, 500);
        text.Log("token \xB1\xED issued");  // "表" in code page 936
        CSysLog plain;
        plain.SetLogMark(SLM_SINGLE, 5, Path("plain.log").string().c_str());
        // The clock goes back here on purpose: 09:05:08.000 lies between the two records of
        // events.xml (07.042 and 08.310), which is what the merge test needs to see the files
        // interleave.
        clock.Set(2008, 3, 14, 9, 5, 8, 0);
        // The line end inside the message makes the record span two lines in the file. The reader
        // joins the second line to the record and prints the CR LF as a single line feed.
        plain.Log("two\r\nlines");
    }
};

TEST_F(Reader, PrintsEachFormAsUtf8Text) {
    WriteLogs();
    CatRun run = Cat(Quote(Path("events.xml")));
    EXPECT_EQ(run.status, 0);
    // The day header comes once for both records, fields without a value are left out, and the
    // markup characters in the message appear as they were logged.
    EXPECT_EQ(run.out,
              "== 2008-03-14 FRI ==\n"
              "09:05:07.042 lv=1  service started <&>\n"
              "09:05:08.310 lv=4 ct=2 ud=1001  queue depth 17\n");
    run = Cat(Quote(Path("secret.log")));
    EXPECT_EQ(run.out, "== 2008-03-14 FRI ==\n09:05:09.500  token \xE8\xA1\xA8 issued\n");
    run = Cat(Quote(Path("plain.log")));
    EXPECT_EQ(run.out, "== 2008-03-14 FRI ==\n09:05:08.000  two\nlines\n");
}

// A time zone with daylight saving time, written as POSIX has it (no zone files needed):
// on 14 March 2008 New York kept summer time, UTC-4.
class InZone {
  public:
    // The old value is copied into a string before setenv, because the pointer from getenv may no
    // longer be valid once the variable changes. Programs started while the object lives inherit
    // the new zone.
    explicit InZone(const char* zone) {
        const char* old = getenv("TZ");
        m_Had = old != nullptr;
        m_Old = m_Had ? old : "";
        setenv("TZ", zone, 1);
    }
    ~InZone() {
        if (m_Had) {
            setenv("TZ", m_Old.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
    }

  private:
    // Tells an unset TZ from an empty one. The two mean different things to the C library, so the
    // destructor must unset the variable rather than set it to an empty string.
    bool m_Had;
    std::string m_Old;
};

TEST_F(Reader, PrintsJsonLinesThatAJsonParserReads) {
    checkXml = false;  // the test leaves files of other kinds beside the logs
    WriteLogs();
    // The rule starts summer time on the second Sunday of March, 9 March in 2008, so the 14th is
    // already at UTC-4. The object needs a name: a temporary would restore the old zone before the
    // reader runs.
    const InZone newYork("EST5EDT,M3.2.0,M11.1.0");
    const CatRun run = Cat("--json " + Quote(Path("events.xml")) + " " + Quote(Path("secret.log")));
    EXPECT_EQ(run.status, 0);
    const std::string events = Path("events.xml").string();
    const std::string secret = Path("secret.log").string();
    // Each record's key: its file's name, its first record's date and time, and where
    // the record begins.
    const std::string document = File("events.xml");
    // Offsets are looked up in the files rather than written as numbers, so the test holds when
    // the document's head changes length. In the text log a record begins at its time prefix,
    // which stays readable even though the message is encoded.
    const size_t first = document.find("<ln>");
    const size_t second = document.find("<ln>", first + 1);
    const size_t line = File("secret.log").find("09:05:09:500");
    // Both records of events.xml share this prefix, with the time of the first one: the record of
    // 09:05:08.310 also has 07.042 in its id, and only the offset behind it differs.
    const std::string eventsId = "events.xml/2008-03-14T09:05:07.042/";
    EXPECT_EQ(
        run.out,
        "{\"file\":\"" + events +
            "\",\"date\":\"2008-03-14\",\"time\":\"09:05:07.042\",\"level\":1,\"level_name\":"
            "\"debug\",\"color\":null,"
            "\"user_data\":null,\"encoded\":false,\"message\":\"service started <&>\",\"id\":\"" +
            eventsId + std::to_string(first) +
            "\",\"timestamp\":\"2008-03-14T09:05:07.042-04:00\"}\n"
            "{\"file\":\"" +
            events +
            "\",\"date\":\"2008-03-14\",\"time\":\"09:05:08.310\",\"level\":4,\"level_name\":"
            "\"warning\",\"color\":2,"
            "\"user_data\":1001,\"encoded\":false,\"message\":\"queue depth 17\",\"id\":\"" +
            eventsId + std::to_string(second) +
            "\",\"timestamp\":\"2008-03-14T09:05:08.310-04:00\"}\n"
            "{\"file\":\"" +
            secret +
            "\",\"date\":\"2008-03-14\",\"time\":\"09:05:09.500\",\"level\":null,\"level_name\":"
            "null,\"color\":null,"
            "\"user_data\":null,\"encoded\":true,\"message\":\"token \xE8\xA1\xA8 "
            "issued\",\"id\":\"secret.log/2008-03-14T09:05:09.500/" +
            std::to_string(line) + "\",\"timestamp\":\"2008-03-14T09:05:09.500-04:00\"}\n");
    logtrace_test::WriteFileBytes(Path("out.jsonl"), run.out);
    // json.loads raises on the first line that is not valid JSON, which ends python3 with a
    // nonzero status. This catches broken syntax that an expected string with the same mistake
    // would let through.
    const std::string check =
        "python3 -c 'import json,sys; [json.loads(l) for l in open(sys.argv[1])]' " +
        Quote(Path("out.jsonl"));
    EXPECT_EQ(system(check.c_str()), 0);
}

TEST_F(Reader, FiltersByLevelAndByBits) {
    WriteLogs();
    // The level is a lower bound: 4 passes 3 and 1 does not. The day header still appears, before
    // the first record that is kept.
    EXPECT_EQ(Cat("--level 3 " + Quote(Path("events.xml"))).out,
              "== 2008-03-14 FRI ==\n09:05:08.310 lv=4 ct=2 ud=1001  queue depth 17\n");
    // The bits are a mask, not a bound: 1 & 1 is nonzero, while 4 & 1 is 0, so the higher level
    // drops out here.
    EXPECT_EQ(Cat("--bits 0x1 " + Quote(Path("events.xml"))).out,
              "== 2008-03-14 FRI ==\n09:05:07.042 lv=1  service started <&>\n");
    // A level by its name: warning is 4.
    EXPECT_EQ(Cat("--level warning " + Quote(Path("events.xml"))).out,
              "== 2008-03-14 FRI ==\n09:05:08.310 lv=4 ct=2 ud=1001  queue depth 17\n");
    // A name that is no known level is a usage error, status 2, as opposed to status 1 for a file
    // that cannot be read.
    EXPECT_EQ(Cat("--level notice " + Quote(Path("events.xml"))).status, 2);
}

TEST_F(Reader, MergesSeveralFilesInTimeOrder) {
    WriteLogs();
    const CatRun run = Cat(Quote(Path("events.xml")) + " " + Quote(Path("plain.log")));
    // With more than one file, the path goes before each header and each record, but not before
    // the continuation line "lines". Returning to events.xml after plain.log does not repeat its
    // day header.
    const std::string e = Path("events.xml").string() + ": ";
    const std::string p = Path("plain.log").string() + ": ";
    // Each file's day header right before its first record of the day.
    EXPECT_EQ(run.out, e + "== 2008-03-14 FRI ==\n" + e +
                           "09:05:07.042 lv=1  service started <&>\n" + p +
                           "== 2008-03-14 FRI ==\n" + p + "09:05:08.000  two\nlines\n" + e +
                           "09:05:08.310 lv=4 ct=2 ud=1001  queue depth 17\n");
}

TEST_F(Reader, ReadsADocumentCutShortUpToItsLastCompleteRecord) {
    WriteLogs();
    const std::string document = File("events.xml");
    // The last "<dt>" opens the second record's message, so the cut leaves that record begun but
    // without its text, and only the first one may be printed.
    logtrace_test::WriteFileBytes(Path("cut.xml"), document.substr(0, document.rfind("<dt>")));
    checkXml = false;  // cut on purpose
    EXPECT_EQ(Cat(Quote(Path("cut.xml"))).out,
              "== 2008-03-14 FRI ==\n09:05:07.042 lv=1  service started <&>\n");
}

TEST_F(Reader, RefusesWhatIsNoLogWithoutPrintingIt) {
    checkXml = false;  // the test leaves files of other kinds beside the logs
    WriteLogs();
    // The first line starts with a time of day but not with a logger's full prefix, so a loose
    // check for digits and a colon would wrongly accept it.
    logtrace_test::WriteFileBytes(Path("notes.txt"), "14:05 shopping\nmilk\n");
    CatRun run = Cat(Quote(Path("notes.txt")));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    run = Cat(Quote(Path("missing.log")));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // One refused file sets the status to 1 without stopping the others. The path prefix stays
    // although only one file prints, since two were named.
    run = Cat(Quote(Path("notes.txt")) + " " + Quote(Path("plain.log")));  // the good one prints
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, Path("plain.log").string() + ": == 2008-03-14 FRI ==\n" +
                           Path("plain.log").string() + ": 09:05:08.000  two\nlines\n");
    EXPECT_EQ(Cat("--bogus " + Quote(Path("plain.log"))).status, 2);
}

TEST_F(Reader, FailsWhenItsOutputCannotBeWritten) {
    WriteLogs();
    // Every write to /dev/full fails for lack of space. Output this short may sit in a buffer
    // until the end, so the reader has to notice a failure at the final flush too.
    EXPECT_EQ(Cat(Quote(Path("plain.log")) + " >/dev/full").status, 1);
}

TEST_F(Reader, DatesRecordsOfADailyFileByItsNameAndReadsStandardInput) {
    CSysLog daily;
    daily.SetLogMark(SLM_DAY, 5, (dir.path() / "app_").string().c_str());
    daily.Log("no banner in a daily file");
    const fs::path file = dir.path() / "app_20080314.log";
    CatRun run = Cat("--json " + Quote(file));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("\"date\":\"2008-03-14\""), std::string::npos) << run.out;
    run = Cat("- < " + Quote(file));
    EXPECT_EQ(run.status, 0);
    // The same bytes through standard input lose the date that the file name gave, so neither a
    // day header nor a date is printed.
    EXPECT_EQ(run.out, "09:05:07.042  no banner in a daily file\n");  // no name, no date
    EXPECT_EQ(Cat("--follow -").status, 2);
    run = Cat("--version");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.compare(0, 13, "logtrace-cat "), 0) << run.out;
}

// Old periods that a timer compressed read as they were, dated by their names; a
// concatenation of members reads whole, and a cut one is refused.
TEST_F(Reader, ReadsCompressedFilesAsTheyWere) {
    CSysLog daily;
    daily.SetLogMark(SLM_DAY, 5, (dir.path() / "app_").string().c_str());
    // Logged before WriteLogs moves the clock, so this record has the starting time 09:05:07.042
    // that is expected further down.
    daily.Log("compressed later");
    WriteLogs();
    const fs::path plain = dir.path() / "app_20080314.log";
    // This run must come before gzip, which replaces each file with its .gz.
    const CatRun before = Cat("--json " + Quote(plain) + " " + Quote(Path("events.xml")));
    std::string scratch;
    ASSERT_EQ(logtrace_test::RunCommand(
                  "gzip " + Quote(plain) + " " + Quote(Path("events.xml")) + " 2>&1", &scratch),
              0);
    CatRun run = Cat("--json " + Quote(dir.path() / "app_20080314.log.gz") + " " +
                     Quote(Path("events.xml.gz")));
    EXPECT_EQ(run.status, 0);
    std::string expected = before.out;
    for (const std::string name : {"app_20080314.log", "events.xml"}) {
        // Only a name followed by a quote is changed, which is the end of the "file" value. In an
        // id the name is followed by a slash, so ids must stay the same after compression. Each
        // match gains ".gz" before its quote and no longer matches, so the loop ends.
        for (size_t at = 0; (at = expected.find(name + "\"", at)) != std::string::npos;) {
            expected.insert(at + name.size(), ".gz");
            at += name.size();
        }
    }
    EXPECT_EQ(run.out, expected);
    // Comparing the two runs alone would also pass if both lacked the date.
    EXPECT_NE(run.out.find("\"date\":\"2008-03-14\""), std::string::npos) << run.out;

    const std::string gz = Quote(dir.path() / "app_20080314.log.gz");
    // Two gzip members in a row form one valid stream, so the record must appear twice; a reader
    // that stops after the first member would print it once.
    EXPECT_EQ(logtrace_test::RunCommand("cat " + gz + " " + gz + " | " + LOGTRACE_CAT_PATH + " -",
                                        &scratch),
              0);
    EXPECT_EQ(scratch, "09:05:07.042  compressed later\n09:05:07.042  compressed later\n");
    ASSERT_EQ(logtrace_test::RunCommand(
                  "head -c 60 " + Quote(Path("events.xml.gz")) + " > " + Quote(Path("cut.xml.gz")),
                  &scratch),
              0);
    run = Cat(Quote(Path("cut.xml.gz")));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    fs::remove(Path("cut.xml.gz"));  // every other file here is read at the end
}

TEST_F(Reader, TheStylesheetRendersTheRecordsAsATable) {
    checkXml = false;  // the test leaves files of other kinds beside the logs
    WriteLogs();
    const std::string command = "xsltproc '" LOGTRACE_STYLESHEET "' " + Quote(Path("events.xml")) +
                                " > " + Quote(Path("events.html"));
    ASSERT_EQ(system(command.c_str()), 0);
    const std::string html = File("events.html");
    EXPECT_NE(html.find("<h2>FRI 2008/03/14</h2>"), std::string::npos);
    // The colour becomes the row's class, "ct2", for styling. Times keep the document's own form,
    // with a colon before the milliseconds, unlike the reader's output.
    EXPECT_NE(html.find("<tr class=\"ct2\">\n<td>09:05:08:310</td>\n<td>4</td>\n<td>2</td>\n"
                        "<td>1001</td>\n<td class=\"msg\">queue depth 17</td>\n</tr>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("service started &lt;&amp;&gt;"), std::string::npos);
}

}  // namespace
