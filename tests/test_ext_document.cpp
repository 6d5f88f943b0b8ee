// CSysLogEx documents: the XML and text forms byte for byte, encoded records, escaping,
// and the values and sizes of messages.
#include <limits.h>
#include <stdio.h>

#include <string>

#include "ext_fixture.h"

namespace {

using logtrace_test::ExpectWellFormedXml;
using logtrace_test::ExtLoggerTest;
using logtrace_test::Rule;
using logtrace_test::TextTitle;
using logtrace_test::XmlHead;
using logtrace_test::XmlRecord;
using logtrace_test::XmlTail;
using logtrace_test::XmlTitle;

class ExtDocument : public ExtLoggerTest {
  protected:
    void Open(unsigned int options) {
        log.SetLogMark(SLX_DAY | SLX_FILE | options, 5, prefix.c_str());
        // The example records have levels 1 and 4, and other tests here use 0; the default
        // threshold of 16 would drop those that pass a level.
        log.SetLevel(0);
    }
    // The two records of the example: level 1, then level 4 with colour type 2 and user
    // data 1001.
    void WriteExampleRecords() {
        EXPECT_TRUE(log.Log("service started"));
        // The clock moves into the next second, so the two records can be told apart by their
        // time.
        clock.Set(2008, 3, 14, 9, 5, 8, 310);
        EXPECT_TRUE(
            log.Log(SLX_FILE, 4UL, static_cast<unsigned char>(2), 1001L, "queue depth %d", 17));
    }

    CSysLogEx log;
};

TEST_F(ExtDocument, XmlDocumentIsCompleteAfterEveryRecord) {
    Open(SLX_XML);
    EXPECT_TRUE(log.Log("service started"));
    const std::string first = XmlRecord("09:05:07:042", "1", "service started");
    // The closing tags are already there while the logger still holds the file. A reader, or a
    // crash after this record, finds a finished document.
    EXPECT_EQ(File("20080314.xml"), XmlHead() + XmlTitle("FRI 2008/03/14") + first + XmlTail());
    ExpectWellFormedXml(Path("20080314.xml"));

    clock.Set(2008, 3, 14, 9, 5, 8, 310);
    EXPECT_TRUE(log.Log(SLX_FILE, 4UL, static_cast<unsigned char>(2), 1001L, "queue depth %d", 17));
    const std::string second =
        XmlRecord("09:05:08:310", "4", "queue depth 17", "<ct>2</ct>\r\n<ud>1001</ud>\r\n");
    // The second record starts where the first tail stood and a new tail follows it, so the
    // document has one tail, at its end.
    const std::string document =
        XmlHead() + XmlTitle("FRI 2008/03/14") + first + second + XmlTail();
    EXPECT_EQ(File("20080314.xml"), document);
    ExpectWellFormedXml(Path("20080314.xml"));
}

TEST_F(ExtDocument, ClosingTheFileRewritesTheSameTail) {
    Open(SLX_XML);
    WriteExampleRecords();
    const std::string open = File("20080314.xml");
    // Changing the size limit must not close the file, while SetLogFilePath does. Both comparisons
    // together show that closing adds no second tail and changes nothing else.
    log.SetLogMaxSize(1);  // leaves the file open
    EXPECT_EQ(File("20080314.xml"), open);
    log.SetLogFilePath(prefix.c_str(), 5);  // closes it
    EXPECT_EQ(File("20080314.xml"), open);
}

TEST_F(ExtDocument, TextDocumentHasTheTitleAndOneLinePerRecord) {
    Open(0);
    WriteExampleRecords();
    // The text form has no place for level, colour type and user data, so the second record shows
    // only its time and message.
    EXPECT_EQ(File("20080314.log"), TextTitle("FRI 2008/03/14") +
                                        "09:05:07:042  | service started\r\n"
                                        "09:05:08:310  | queue depth 17\r\n");
}

TEST_F(ExtDocument, EncodedRecordsCarryTheMarkAndTheEncoding) {
    Open(SLX_XML | SLX_ENCODE);
    clock.Set(2008, 3, 14, 9, 5, 9, 500);
    EXPECT_TRUE(log.Log("abc"));
    // The mark <ec>1</ec> stands in front of the data and tells a reader that <dt> must be
    // decoded.
    EXPECT_EQ(File("20080314.xml"), XmlHead() + XmlTitle("FRI 2008/03/14") +
                                        XmlRecord("09:05:09:500", "1", "M86)C", "<ec>1</ec>\r\n") +
                                        XmlTail());
    CSysLogEx text;
    text.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_ENCODE, 5, dir.Join("encoded.log").c_str());
    EXPECT_TRUE(text.Log("abc"));
    EXPECT_TRUE(text.Log("%s", ""));
    // A text file has no element for the mark. The separator carries it: the bytes A9 A6 take the
    // place of the second space and the bar of a plain record. An empty message encodes to
    // nothing, not even a lead character.
    EXPECT_EQ(File("encoded.log"), TextTitle("FRI 2008/03/14") +
                                       "09:05:09:500 \xA9\xA6 M86)C\r\n09:05:09:500 \xA9\xA6 \r\n");
}

TEST_F(ExtDocument, AWeekdayOutsideTheWeekGivesATitleWithoutDate) {
    SYSTEMTIME odd = {};
    odd.wYear = 2008;
    odd.wMonth = 3;
    odd.wDay = 14;
    // Weekdays run from 0 to 6, so 7 would index past a table of seven names. The title then
    // leaves out the whole date, while the file name, built from year, month and day, is not
    // affected.
    odd.wDayOfWeek = 7;
    clock.SetRaw(odd);
    Open(SLX_XML);
    EXPECT_TRUE(log.Log("x"));
    EXPECT_EQ(File("20080314.xml"),
              XmlHead() + XmlTitle("") + XmlRecord("00:00:00:000", "1", "x") + XmlTail());
    ExpectWellFormedXml(Path("20080314.xml"));
    CSysLogEx text;
    text.SetLogMark(SLX_SINGLE | SLX_FILE, 5, dir.Join("odd.log").c_str());
    EXPECT_TRUE(text.Log("x"));
    EXPECT_EQ(File("odd.log"), TextTitle("") + "00:00:00:000  | x\r\n");
}

TEST_F(ExtDocument, EveryWeekdayHasItsAbbreviation) {
    Open(SLX_XML);
    const char* const days[7] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    for (int day = 16; day <= 22; ++day) {  // Sunday 16 March 2008 to Saturday 22 March
        // Each day opens its own file under SLX_DAY, so each title is written anew. Day 16 takes
        // index 0 and day 22 index 6.
        clock.Set(2008, 3, day, 12, 0, 0, 0);
        EXPECT_TRUE(log.Log("x"));
        const std::string name = "200803" + std::to_string(day) + ".xml";
        EXPECT_NE(File(name).find(std::string("<date>") + days[day - 16] + " 2008/03/" +
                                  std::to_string(day) + "</date>"),
                  std::string::npos)
            << name;
    }
}

TEST_F(ExtDocument, MarkupAndControlBytesAreEscapedInXml) {
    Open(SLX_XML);
    EXPECT_TRUE(log.Log("a<b>&c</dt></ln>\x01\x1f\t\"'%s", "\r\n"));
    // Only <, > and & are escaped. XML 1.0 does not allow the bytes 01 and 1F even as references,
    // so each becomes a question mark; tab, CR, LF and quotes stay. The line end comes in through
    // %s, so the formatted message is what gets escaped.
    const std::string escaped = "a&lt;b&gt;&amp;c&lt;/dt&gt;&lt;/ln&gt;??\t\"'\r\n";
    EXPECT_EQ(File("20080314.xml"), XmlHead() + XmlTitle("FRI 2008/03/14") +
                                        XmlRecord("09:05:07:042", "1", escaped) + XmlTail());
    ExpectWellFormedXml(Path("20080314.xml"));
}

TEST_F(ExtDocument, TheTextFormKeepsTheMessageAsItIs) {
    Open(0);
    // Nothing is escaped or replaced here, so a message with a line end spreads its record over
    // two lines.
    EXPECT_TRUE(log.Log("a<b>&c\x01 two\r\nlines"));
    EXPECT_EQ(File("20080314.log"),
              TextTitle("FRI 2008/03/14") + "09:05:07:042  | a<b>&c\x01 two\r\nlines\r\n");
}

TEST_F(ExtDocument, EncodedTextIsEscapedInXml) {
    Open(SLX_XML | SLX_ENCODE);
    // 70 60 9E is the 6-bit values 28, 6, 2, 30: the characters < & " >.
    EXPECT_TRUE(log.Log("\x70\x60\x9E"));
    const std::string document = File("20080314.xml");
    EXPECT_EQ(document.find("<dt>"), document.rfind("<dt>"));
    const size_t start = document.find("<dt>") + 4;
    const std::string data = document.substr(start, document.find("</dt>") - start);
    // Escaping comes after encoding, because the encoding itself can produce markup characters.
    // Five characters become fifteen here, and a reader has to undo the escapes before it decodes.
    EXPECT_EQ(data, "M&lt;&amp;\"&gt;");
    ExpectWellFormedXml(Path("20080314.xml"));
}

TEST_F(ExtDocument, EmptyMessagesGiveEmptyData) {
    Open(SLX_XML | SLX_ENCODE);
    EXPECT_TRUE(log.Log("%s", ""));
    // The mark is written even when there is nothing to decode, so it depends on the logger's mark
    // and not on the message.
    EXPECT_EQ(File("20080314.xml"), XmlHead() + XmlTitle("FRI 2008/03/14") +
                                        XmlRecord("09:05:07:042", "1", "", "<ec>1</ec>\r\n") +
                                        XmlTail());
    CSysLogEx text;
    text.SetLogMark(SLX_SINGLE | SLX_FILE, 5, dir.Join("empty.log").c_str());
    EXPECT_TRUE(text.Log("%s", ""));
    EXPECT_EQ(File("empty.log"), TextTitle("FRI 2008/03/14") + "09:05:07:042  | \r\n");
}

TEST_F(ExtDocument, ValuesAreWrittenInSignedDecimal) {
    Open(SLX_XML);
    // The level is printed as a signed 32-bit number, so 0x80000000 comes out negative, while the
    // colour type stays unsigned and 255 does not turn into -1.
    EXPECT_TRUE(log.Log(SLX_FILE, 0x80000000UL, static_cast<unsigned char>(255), -42L, "v"));
    EXPECT_NE(File("20080314.xml")
                  .find("<lv>-2147483648</lv>\r\n<ct>255</ct>\r\n<ud>-42</ud>\r\n<dt>v</dt>"),
              std::string::npos);
    // Every value of user data as printf writes it, the extremes of long among them.
    for (const long value : {0L, 7L, -1L, LONG_MAX, LONG_MIN}) {
        EXPECT_TRUE(log.Log(SLX_FILE, 0UL, value, "w"));
        char expected[64];
        snprintf(expected, sizeof expected, "<lv>0</lv>\r\n<ud>%ld</ud>\r\n<dt>w</dt>", value);
        EXPECT_NE(File("20080314.xml").find(expected), std::string::npos) << value;
    }
}

// The table stands on both sides of the limits. 3070 bytes encode to 4097 characters, more than
// 4095, and all of them are kept. 9000 bytes are first cut to 4095 and then encoded to 1 + 1365 *
// 4 = 5461, so the cut applies to the message and not to its encoding.
struct LengthCase {
    size_t length;
    unsigned int options;
    size_t dataLength;  // what stands in <dt>
};

class ExtMessageLength : public ExtDocument, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(ExtMessageLength, MessagesAreCutAt4095BytesAndEncodedWhole) {
    Open(SLX_XML | GetParam().options);
    EXPECT_TRUE(log.Log("%s", std::string(GetParam().length, 'a').c_str()));  // encodes unescaped
    const std::string document = File("20080314.xml");
    const size_t start = document.find("<dt>") + 4;
    EXPECT_EQ(document.find("</dt>") - start, GetParam().dataLength);
    // The tail is 24 bytes long: three closing tags of six characters, each with CR LF. It must
    // follow even the longest record.
    EXPECT_EQ(document.substr(document.size() - 24), XmlTail());
}

INSTANTIATE_TEST_SUITE_P(Lengths, ExtMessageLength,
                         ::testing::Values(LengthCase{4095, 0, 4095}, LengthCase{4096, 0, 4095},
                                           LengthCase{10000, 0, 4095},
                                           LengthCase{3069, SLX_ENCODE, 4093},
                                           LengthCase{3070, SLX_ENCODE, 4097},
                                           LengthCase{4095, SLX_ENCODE, 5461},
                                           LengthCase{9000, SLX_ENCODE, 5461}));

}  // namespace
