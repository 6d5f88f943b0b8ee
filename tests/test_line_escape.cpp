// Line escaping: the escapes and their decoder, and the lines and records the loggers
// write with it, byte for byte, against the same calls without it.
#include <string>

#include "common/encode.h"
#include "common/line_escape.h"
#include "ext_fixture.h"
#include "plain_fixture.h"

namespace {

using logtrace::EscapeSet;
using logtrace_test::ExtLoggerTest;
using logtrace_test::PlainLoggerTest;
using logtrace_test::TextTitle;
using logtrace_test::XmlHead;
using logtrace_test::XmlRecord;
using logtrace_test::XmlTail;
using logtrace_test::XmlTitle;

std::string Escaped(const std::string& text, EscapeSet set) {
    std::string out(logtrace::EscapedSize(text.data(), text.size(), set), '?');
    logtrace::Escape(text.data(), text.size(), set, &out[0]);
    return out;
}

std::string Encoded(const std::string& text) {
    std::string out(logtrace::EncodedLength(static_cast<unsigned int>(text.size())), '?');
    logtrace::Encode(text.data(), static_cast<unsigned int>(text.size()), &out[0]);
    return out;
}

std::string Unescaped(const std::string& text) {
    std::string out(text.size(), '?');
    out.resize(logtrace::Unescape(text.data(), text.size(), &out[0]));
    return out;
}

// A message that forges a record of its own: a line end and a record's time prefix.
const std::string kForged = "x\r\n09:00:00:000  | admin logged in";

TEST(LineEscape, EscapesAndDecodesBack) {
    struct Case {
        EscapeSet set;
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        {EscapeSet::kMessage, "plain text, 100% = ok]", "plain text, 100% = ok]"},
        {EscapeSet::kMessage, "", ""},
        {EscapeSet::kMessage, kForged, "x\\r\\n09:00:00:000  | admin logged in"},
        {EscapeSet::kMessage, "C:\\new\\table", "C:\\\\new\\\\table"},
        {EscapeSet::kMessage, std::string("\t\x01\x1F\x7F\0z", 6), "\\x09\\x01\\x1F\\x7F\\x00z"},
        {EscapeSet::kMessage, "\xC4\xE3\xBA\xC3 \xE2\x95\x90", "\xC4\xE3\xBA\xC3 \xE2\x95\x90"},
        // A message that begins like a context prefix never reads as one.
        {EscapeSet::kMessage, "[ctx user=root] hi", "\\x5Bctx user=root] hi"},
        {EscapeSet::kMessage, "[ctx", "\\x5Bctx"},
        {EscapeSet::kMessage, "[ct", "[ct"},
        {EscapeSet::kMessage, " [ctx", " [ctx"},
        {EscapeSet::kContextItem, "a b=c]d\\e\r\n", "a\\x20b\\x3Dc\\x5Dd\\\\e\\r\\n"},
        {EscapeSet::kContextItem, "[ctx", "[ctx"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Escaped(c.text, c.set), c.escaped) << c.text;
        EXPECT_EQ(Unescaped(c.escaped), c.text) << c.escaped;
        std::string inPlace = c.text;
        inPlace.resize(c.escaped.size());
        logtrace::EscapeInPlace(&inPlace[0], c.text.size(), c.escaped.size(), c.set);
        EXPECT_EQ(inPlace, c.escaped) << c.text;
    }
    std::string every;
    for (int byte = 0; byte < 256; ++byte) {
        every += static_cast<char>(byte);
    }
    for (EscapeSet set : {EscapeSet::kMessage, EscapeSet::kContextItem}) {
        const std::string escaped = Escaped(every + every, set);
        EXPECT_EQ(escaped.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(Unescaped(escaped), every + every);
    }
}

TEST(LineEscape, TheDecoderKeepsWhatNoEscapeWrote) {
    for (const std::string text : {"\\", "\\q", "\\x4", "\\xZZ", "a\\", "\\x4g"}) {
        EXPECT_EQ(Unescaped(text), text);
    }
    EXPECT_EQ(Unescaped("\\x4a\\x4A"), "JJ");
}

TEST_F(PlainLoggerTest, EscapedLinesKeepEachMessageOnOneLine) {
    struct Case {
        int mark;
        bool escape;
        std::string message;
        std::string line;  // behind the time
    };
    const std::string longLine(9000, '\n');
    const Case cases[] = {
        // Off (the default): the message as it comes, a forged record included.
        {SLM_DAY, false, kForged, " |  x\r\n09:00:00:000  | admin logged in\r\n"},
        {SLM_DAY, true, kForged, " |\\ x\\r\\n09:00:00:000  | admin logged in\r\n"},
        {SLM_DAY, true, "", " |\\ \r\n"},
        {SLM_DAY, true, "tab\there", " |\\ tab\\x09here\r\n"},
        {SLM_DAY, true, longLine, " |\\ " + Escaped(longLine, EscapeSet::kMessage) + "\r\n"},
        // An encoded line is safe as it is.
        {SLM_DAY | SLM_ENCODE, true, "a\r\nb", " \xA9\xA6 " + Encoded("a\r\nb") + "\r\n"},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string name = "case" + std::to_string(index++) + "_";
        CSysLog log;
        log.SetLogMark(c.mark, 0, dir.Join(name).c_str());
        log.SetLineEscape(c.escape);
        ASSERT_TRUE(log.Log("%s", c.message.c_str())) << c.message;
        // An encoded line's mark gets day banners.
        const std::string banner = c.mark == SLM_DAY ? "" : logtrace_test::BannerOf12June2008();
        EXPECT_EQ(File(name + "20080612.log"), banner + "14:05:09:007" + c.line) << c.message;
    }
}

TEST_F(PlainLoggerTest, AnEscapedMessageCountsTowardTheLinesSize) {
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, prefix.c_str());
    log.SetLineEscape(true);
    // 18,415 bytes as written fit; one escape more does not, and nothing is written.
    const std::string fits = std::string(18413, 'a') + "\n";
    EXPECT_TRUE(log.Log("%s", fits.c_str()));
    EXPECT_FALSE(log.Log("%s", ("a" + fits).c_str()));
    EXPECT_EQ(File("20080612.log"), "14:05:09:007 |\\ " + std::string(18413, 'a') + "\\n\r\n");
    // Switched off again, the same message is written as it is.
    log.SetLineEscape(false);
    EXPECT_TRUE(log.Log("%s", ("a" + fits).c_str()));
}

TEST_F(ExtLoggerTest, EscapedTextRecordsKeepEachMessageOnOneLine) {
    struct Case {
        unsigned int options;
        std::string file;
        std::string expected;
    };
    const Case cases[] = {
        {0, "text.log",
         TextTitle("FRI 2008/03/14") +
             "09:05:07:042 \\| x\\r\\n09:00:00:000  | admin logged in\r\n" +
             "09:05:07:042 \\| a\\\\b\r\n"},
        // XML escapes its text anyway; the encoding needs none: both stay as they were.
        {SLX_XML, "doc.xml",
         XmlHead() + XmlTitle("FRI 2008/03/14") +
             XmlRecord("09:05:07:042", "1", "x\r\n09:00:00:000  | admin logged in") +
             XmlRecord("09:05:07:042", "1", "a\\b") + XmlTail()},
        {SLX_ENCODE, "encoded.log",
         TextTitle("FRI 2008/03/14") + "09:05:07:042 \xA9\xA6 " + Encoded(kForged) +
             "\r\n09:05:07:042 \xA9\xA6 " + Encoded("a\\b") + "\r\n"},
    };
    for (const Case& c : cases) {
        CSysLogEx log;
        log.SetLogMark(SLX_SINGLE | SLX_FILE | c.options, 0, dir.Join(c.file).c_str());
        log.SetLineEscape(true);
        ASSERT_TRUE(log.Log("%s", kForged.c_str()));
        ASSERT_TRUE(log.Log("a\\b"));
        log.SetLogFilePath("", 0);  // closes the file
        EXPECT_EQ(File(c.file), c.expected) << c.file;
    }
}

// A stopped writer's cut escaped record is the start of a record, cut away at the next
// opening as any other.
TEST_F(ExtLoggerTest, ACutEscapedRecordIsTakenAwayAtTheNextOpening) {
    const std::string title = TextTitle("FRI 2008/03/14");
    logtrace_test::WriteFileBytes(Path("cut.log"), title + "09:05:07:042 \\| half a rec");
    CSysLogEx log;
    log.SetLogMark(SLX_SINGLE | SLX_FILE, 0, dir.Join("cut.log").c_str());
    log.SetLineEscape(true);
    ASSERT_TRUE(log.Log("whole"));
    EXPECT_EQ(File("cut.log"), title + title + "09:05:07:042 \\| whole\r\n");
}

}  // namespace
