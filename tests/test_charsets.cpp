// The files' character sets: the fixed texts in the GB bytes and in UTF-8, message bytes
// of every kind through every form, and the cut of a long message.
#include <string>
#include <vector>

#include "common/encode.h"
#include "ext_fixture.h"
#include "plain_fixture.h"
#include "platform/os_testing.h"

#if !defined(_WIN32)
#include <locale.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
namespace seam = logtrace::os::testing;
using logtrace_test::XmlRecord;

// Windows code page numbers: 936 is GBK and 65001 is UTF-8. XML documents written under 936
// declare GB18030, the larger set that contains GBK.
constexpr unsigned int kGb = 936;
constexpr unsigned int kUtf8 = 65001;

std::string Repeat(const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

// A message, and the text of its <dt> element in each character set: a byte that starts
// no whole, valid character of the document's set becomes "?".
struct Message {
    // Printed when a check fails, to tell which entry it was.
    const char* name;
    std::string bytes;
    // The expected element text after both steps, the replacement of invalid bytes by "?" and the
    // escaping of markup.
    std::string inGb;
    std::string inUtf8;
};

// The tests log the entries in table order and build the expected files in the same order.
// Replacement goes byte by byte: ED A0 80 is a GB pair and a stray byte, so one "?" in GB, but a
// surrogate in UTF-8, so three. U+FFFE and U+FFFF are replaced in GB as well, because XML does not
// allow them.
const std::vector<Message>& Messages() {
    // The literal with \xFF is split before its b because a hex escape takes in every hex digit
    // that follows it.
    static const std::vector<Message> messages = {
        {"ascii", "plain <ascii> & more", "plain &lt;ascii&gt; &amp; more",
         "plain &lt;ascii&gt; &amp; more"},
        // The pairs that UTF-8 Latin, CJK and emoji bytes form are valid GB18030 pairs.
        {"utf8 latin", "h\xC3\xA9llo caf\xC3\xA9", "h\xC3\xA9llo caf\xC3\xA9",
         "h\xC3\xA9llo caf\xC3\xA9"},
        {"utf8 cjk", "\xE4\xB8\x96\xE7\x95\x8C", "\xE4\xB8\x96\xE7\x95\x8C",
         "\xE4\xB8\x96\xE7\x95\x8C"},
        {"emoji", "\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
        {"gb18030 four bytes", "\x95\x32\x82\x36", "\x95\x32\x82\x36", "?2?6"},  // U+20000
        {"gbk", "\xC4\xE3\xBA\xC3", "\xC4\xE3\xBA\xC3", "????"},                 // 你好
        {"0xff",
         "a\xFF"
         "b",
         "a?b", "a?b"},
        {"lone lead byte", "x\x81", "x?", "x?"},
        {"lone utf8 lead", "y\xE4", "y?", "y?"},
        {"surrogate", "\xED\xA0\x80", "\xED\xA0?", "???"},
        {"overlong", "\xC0\xAF", "\xC0\xAF", "??"},
        {"u+fffe", "\xEF\xBF\xBE", "\xEF\xBF?", "???"},
        {"gb18030 u+fffd", "\x84\x31\xA4\x37", "\x84\x31\xA4\x37", "?1?7"},
        {"gb18030 u+fffe", "\x84\x31\xA4\x38", "?1?8", "?1?8"},
        {"gb18030 u+ffff", "\x84\x31\xA4\x39", "?1?9", "?1?9"},
        {"unassigned gb18030 four bytes", "\x84\x32\x81\x30", "?2?0", "?2?0"},
        // Longer runs of plain ASCII, the bytes that need a look on either side of 16 and
        // 32 bytes.
        {"markup past runs", "0123456789abcdef&0123456789abcde<0123456789abcdef>",
         "0123456789abcdef&amp;0123456789abcde&lt;0123456789abcdef&gt;",
         "0123456789abcdef&amp;0123456789abcde&lt;0123456789abcdef&gt;"},
        {"controls past runs", "0123456789abcde\x01\t0123456789abcdef0123456789abcd\r\x1f",
         "0123456789abcde?\t0123456789abcdef0123456789abcd\r?",
         "0123456789abcde?\t0123456789abcdef0123456789abcd\r?"},
        {"characters past runs", "0123456789abcdef0123456789abcdef\xE4\xB8\x96\xFFz",
         "0123456789abcdef0123456789abcdef\xE4\xB8??z",  // 0x96 0xFF is no GB pair
         "0123456789abcdef0123456789abcdef\xE4\xB8\x96?z"},
    };
    return messages;
}

// Each TEST_P below runs once per code page. The helpers build the expected fixed texts for the
// current one, so a test can compare whole files byte for byte.
class Charsets : public logtrace_test::ExtLoggerTest,
                 public ::testing::WithParamInterface<unsigned int> {
  protected:
    void SetUp() override { seam::SetCodePage(GetParam()); }
    bool Utf8() const { return GetParam() == kUtf8; }
    // The rule character takes three bytes in UTF-8 and two in GB, so a rule of 41 is 123 or 82
    // bytes long.
    std::string Rules(int count) const {
        return Repeat(Utf8() ? "\xE2\x95\x90" : "\xA8\x54", count);
    }
    // The start of each document, up to the open doc element. The encoding named here is what a
    // later logger goes by when it continues the file.
    std::string Head() const {
        return std::string("<?xml version=\"1.0\" encoding=\"") + (Utf8() ? "UTF-8" : "GB18030") +
               "\"?>\r\n<?xml-stylesheet type=\"text/xsl\" href=\"Syslogex.xsl\"?>\r\n<doc>\r\n";
    }
    // The day's title, which leaves the day and log elements open for the records; XmlTail()
    // supplies what follows them. The element name splite is part of the format and has to match
    // as spelled.
    std::string XmlTitle() const {
        return "<day>\r\n<title>\r\n<splite>" + Rules(12) + " Quorvantis Log Trace " + Rules(13) +
               "</splite>\r\n<date>FRI 2008/03/14</date>\r\n"
               "<copyright>Copyright (C) Quorvantis.</copyright>\r\n</title>\r\n<log>\r\n";
    }
    // The same title for the text form, closed by a rule of 41 characters instead of markup.
    std::string TextTitle() const {
        return "\r\n\r\n" + Rules(12) + " Quorvantis Log Trace " + Rules(13) +
               "\r\n\r\n\t\t\tFRI 2008/03/14\r\n\t\t\tCopyright (C) Quorvantis.\r\n\r\n" +
               Rules(41) + "\r\n";
    }
    // The separator in lines with an encoded message. Lines with a message as it is have an ASCII
    // bar in both sets.
    std::string Bar() const { return Utf8() ? " \xE2\x94\x82 " : " \xA9\xA6 "; }
};

// Logs each message to an XML and a text file. Only the XML form replaces invalid bytes and
// escapes markup; the text form must give back the exact bytes.
TEST_P(Charsets, EveryMessageGivesAWellFormedDocumentAndExactText) {
    CSysLogEx xml;
    xml.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML, 5, dir.Join("app.xml").c_str());
    CSysLogEx text;
    text.SetLogMark(SLX_SINGLE | SLX_FILE, 5, dir.Join("app.log").c_str());
    std::string records;
    std::string lines;
    for (const Message& message : Messages()) {
        ASSERT_TRUE(xml.Log("%s", message.bytes.c_str())) << message.name;
        ASSERT_TRUE(text.Log("%s", message.bytes.c_str())) << message.name;
        records += XmlRecord("09:05:07:042", "1", Utf8() ? message.inUtf8 : message.inGb);
        // The extended logger's text line has two spaces before the bar and one after it. The
        // plain logger's has one before and two after.
        lines += "09:05:07:042  | " + message.bytes + "\r\n";
    }
    // Both loggers are still open, so the closing tags must already be in the file after the last
    // record, without waiting for a close.
    EXPECT_EQ(File("app.xml"), Head() + XmlTitle() + records + logtrace_test::XmlTail());
    EXPECT_EQ(File("app.log"), TextTitle() + lines);
#if !defined(_WIN32)
    // Python's parser is built on expat, which does not take a multi-byte set such as GB18030, so
    // this check runs for UTF-8 only.
    if (Utf8()) {  // a second strict reader
        std::string output;
        const std::string parse =
            "python3 -c \"import sys, xml.etree.ElementTree as e; "
            "e.parse(sys.argv[1])\" '" +
            Path("app.xml").string() + "' 2>&1";
        EXPECT_EQ(logtrace_test::RunCommand(parse, &output), 0) << output;
    }
#endif
}

// The plain logger and the encoded forms carry any message bytes as they are (or as
// their encoding), in both sets.
TEST_P(Charsets, EveryMessageGoesThroughThePlainAndEncodedFormsAsItIs) {
    CSysLog plain;
    // SLM_DAY takes the path as a prefix and adds the date, which gives the 20080314.log read
    // below.
    plain.SetLogMark(SLM_DAY, 5, dir.Join("").c_str());
    CSysLogEx xml;
    xml.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML | SLX_ENCODE, 5, dir.Join("app.xml").c_str());
    CSysLogEx text;
    text.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_ENCODE, 5, dir.Join("app.log").c_str());
    std::string lines;
    std::string records;
    std::string encodedLines;
    for (const Message& message : Messages()) {
        ASSERT_TRUE(plain.Log("%s", message.bytes.c_str())) << message.name;
        ASSERT_TRUE(xml.Log("%s", message.bytes.c_str())) << message.name;
        ASSERT_TRUE(text.Log("%s", message.bytes.c_str())) << message.name;
        // Sized to exactly the encoded length, as Encode adds no terminator. The three bytes of
        // "abc" take five characters.
        std::string encoded(
            logtrace::EncodedLength(static_cast<unsigned int>(message.bytes.size())), '\0');
        logtrace::Encode(message.bytes.data(), static_cast<unsigned int>(message.bytes.size()),
                         &encoded[0]);
        std::string escaped;  // the encoding's alphabet holds '&', '<' and '>'
        for (char ch : encoded) {
            // Goes through the original characters one at a time, so the "&" of an inserted entity
            // is never escaped again.
            escaped += ch == '&'   ? "&amp;"
                       : ch == '<' ? "&lt;"
                       : ch == '>' ? "&gt;"
                                   : std::string(1, ch);
        }
        lines += "09:05:07:042 |  " + message.bytes + "\r\n";
        // The encoded text is plain ASCII, so no byte turns into "?" and the expected element is
        // the same in both sets. The ec element marks the record as encoded.
        records += XmlRecord("09:05:07:042", "1", escaped, "<ec>1</ec>\r\n");
        encodedLines += "09:05:07:042" + Bar() + encoded + "\r\n";
    }
    EXPECT_EQ(File("20080314.log"), lines);  // a daily file: no banner
    EXPECT_EQ(File("app.xml"), Head() + XmlTitle() + records + logtrace_test::XmlTail());
    EXPECT_EQ(File("app.log"), TextTitle() + encodedLines);
}

TEST_P(Charsets, EncodedMessagesCarryTheSetsBar) {
    CSysLogEx xml;
    xml.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML | SLX_ENCODE, 5, dir.Join("app.xml").c_str());
    CSysLogEx text;
    text.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_ENCODE, 5, dir.Join("app.log").c_str());
    ASSERT_TRUE(xml.Log("abc"));
    ASSERT_TRUE(text.Log("abc"));
    // The bits of "abc", 61 62 63 in hex, fall into the six-bit values 24, 22, 9 and 35. Adding 32
    // to each gives the characters 8, 6, ) and C, after the leading M.
    EXPECT_EQ(File("app.xml"), Head() + XmlTitle() +
                                   XmlRecord("09:05:07:042", "1", "M86)C", "<ec>1</ec>\r\n") +
                                   logtrace_test::XmlTail());
    EXPECT_EQ(File("app.log"), TextTitle() + "09:05:07:042" + Bar() + "M86)C\r\n");
}

// The limit that follows from these lengths is 4095 bytes. A character that would pass it is left
// out whole, so neither form ends in half a character.
TEST_P(Charsets, AMessageIsCutAtTheEndOfItsLastWholeCharacter) {
    // 4094 bytes, then a character of two (GB) or three (UTF-8) bytes across the limit.
    const std::string character = Utf8() ? "\xE4\xB8\x96" : "\xC4\xE3";
    const std::string kept(4094, 'a');
    CSysLogEx xml;
    xml.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML, 5, dir.Join("app.xml").c_str());
    CSysLogEx text;
    text.SetLogMark(SLX_SINGLE | SLX_FILE, 5, dir.Join("app.log").c_str());
    ASSERT_TRUE(xml.Log("%s%s", kept.c_str(), character.c_str()));
    ASSERT_TRUE(text.Log("%s%s", kept.c_str(), character.c_str()));
    // One byte less than above: the GB character ends at 4095 and is kept, while the UTF-8 one
    // would end at 4096 and is dropped.
    ASSERT_TRUE(text.Log("%s%s", std::string(4093, 'b').c_str(), character.c_str()));
    EXPECT_EQ(File("app.xml"), Head() + XmlTitle() + XmlRecord("09:05:07:042", "1", kept) +
                                   logtrace_test::XmlTail());
    EXPECT_EQ(File("app.log"), TextTitle() + "09:05:07:042  | " + kept + "\r\n" +
                                   "09:05:07:042  | " + std::string(4093, 'b') +
                                   (Utf8() ? "" : character) + "\r\n");
}

// SLM_ENCODE applies to the message only: the banner above it stays readable, in the set of the
// code page.
TEST_P(Charsets, ThePlainBannerIsInTheSet) {
    CSysLog plain;
    plain.SetLogMark(SLM_SINGLE | SLM_ENCODE, 5, dir.Join("plain.log").c_str());
    ASSERT_TRUE(plain.Log("abc"));
    const std::string friday = Utf8() ? "\xE6\x98\x9F\xE6\x9C\x9F\xE4\xBA\x94"  // 星期五
                                      : "\xD0\xC7\xC6\xDA\xCE\xE5";
    const std::string banner = "\t\t\t" + friday +
                               " 2008/03/14\r\n\t\t\tCopyright (C) Quorvantis\r\n\r\n" + Rules(41) +
                               "\r\n";
    EXPECT_EQ(File("plain.log"), banner + "09:05:07:042" + Bar() + "M86)C\r\n");
    // UTF-8 banners are longer than 137 bytes: the limits count what was written.
    EXPECT_EQ(banner.size(), Utf8() ? 181u : 137u);
}

// The document is started under the other code page and continued under the parameter's. The
// second logger has to follow the declaration in the file and not the current code page.
TEST_P(Charsets, ADocumentGoesOnInTheSetItsDeclarationNames) {
    // Written in the other set, then continued: its own set, never mixed.
    seam::SetCodePage(Utf8() ? kGb : kUtf8);
    {
        CSysLogEx first;
        first.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML, 5, dir.Join("app.xml").c_str());
        ASSERT_TRUE(first.Log("first"));
    }
    // Read after the block has ended the first logger, so this is the file as a finished run
    // leaves it.
    const std::string before = File("app.xml");
    seam::SetCodePage(GetParam());
    CSysLogEx second;
    second.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML, 5, dir.Join("app.xml").c_str());
    ASSERT_TRUE(second.Log("%s", "\xC4\xE3"));  // GBK 你: valid only in the GB document
    second.SetLogFilePath(nullptr, 0);
    const std::string after = File("app.xml");
    // The declaration takes 38 bytes for UTF-8 and 40 for GB18030, so 60 bytes cover it whole: the
    // second logger must not have rewritten it.
    EXPECT_EQ(after.substr(0, 60), before.substr(0, 60));
    EXPECT_NE(after.find(Utf8() ? "<dt>\xC4\xE3</dt>"
                                : "<dt>?"
                                  "?</dt>"),
              std::string::npos);
    // The rule character of the current code page, which is the set the document is not in. One
    // occurrence would mean that fixed text was added in the wrong set.
    const std::string hostRule = Utf8() ? "\xE2\x95\x90" : "\xA8\x54";
    EXPECT_EQ(after.find(hostRule), std::string::npos) << "the sets are mixed";
}

// Names the instances Gb and Utf8, where the default would be an index.
INSTANTIATE_TEST_SUITE_P(GbAndUtf8, Charsets, ::testing::Values(kGb, kUtf8),
                         [](const ::testing::TestParamInfo<unsigned int>& param) {
                             return param.param == kGb ? std::string("Gb") : std::string("Utf8");
                         });

#if !defined(_WIN32)
// A host under LANG=C.UTF-8, with and without setlocale: UTF-8 files, and the reader gives
// back the messages exactly.
using logtrace_test::ExtLoggerTest;
using logtrace_test::ReadFileBytes;

// The environment and the locale belong to the whole process, so each round runs in a forked child
// and leaves the test process unchanged. The parent then reads the files.
TEST_F(ExtLoggerTest, UnderAUtf8LocaleTheFilesAreUtf8AndReadBackExactly) {
    const std::string message =
        "h\xC3\xA9llo \xE4\xB8\x96\xE7\x95\x8C \xE2\x80\x93 na\xC3\xAFve caf\xC3\xA9";
    for (const bool callSetlocale : {false, true}) {
        // A directory per round, so that the second does not add to the files of the first.
        const fs::path sub = dir.path() / (callSetlocale ? "setlocale" : "plain");
        fs::create_directories(sub);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Drops the code page the tests set, so that the child takes it from its environment.
            seam::SetCodePage(0);  // the process's own
            setenv("LANG", "C.UTF-8", 1);
            // LC_ALL outranks LANG, so a value inherited from the caller would defeat the line
            // above.
            unsetenv("LC_ALL");
            // Without the call a C program stays in the "C" locale whatever LANG says. Both rounds
            // expect UTF-8, so the set must not depend on the host having called setlocale.
            if (callSetlocale) {
                setlocale(LC_ALL, "");
            }
            CSysLog plain;
            plain.SetLogMark(SLM_SINGLE, 5, (sub / "plain.log").string().c_str());
            CSysLogEx text;
            text.SetLogMark(SLX_SINGLE | SLX_FILE, 5, (sub / "text.log").string().c_str());
            CSysLogEx xml;
            xml.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML, 5, (sub / "app.xml").string().c_str());
            const bool ok = plain.Log("%s", message.c_str()) && text.Log("%s", message.c_str()) &&
                            xml.Log("%s", message.c_str());
            // Leaves at once, without destructors or the test framework's exit code. The files
            // must therefore be complete after the last Log, and the fixture's directory stays for
            // the parent. The exit status carries the result across.
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(ReadFileBytes(sub / "app.xml").substr(0, 38),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        EXPECT_NE(ReadFileBytes(sub / "text.log").find("\xE2\x95\x90 Quorvantis"),
                  std::string::npos);
        for (const char* name : {"plain.log", "text.log", "app.xml"}) {
            std::string output;
            const std::string command =
                std::string(LOGTRACE_CAT_PATH) + " '" + (sub / name).string() + "'";
            ASSERT_EQ(logtrace_test::RunCommand(command, &output), 0) << output;
            // The two spaces before the message and the line end after it show that nothing was
            // added to it or cut off.
            EXPECT_NE(output.find("  " + message + "\n"), std::string::npos)
                << name << ": " << output;
            // Takes the program's path as everything up to the first space, so LOGTRACE_CAT_PATH
            // must not contain one.
            ASSERT_EQ(logtrace_test::RunCommand(command.substr(0, command.find(' ')) + " --json '" +
                                                    (sub / name).string() + "'",
                                                &output),
                      0);
            // The message holds no quote, backslash or control character, so its JSON form is the
            // same bytes.
            EXPECT_NE(output.find("\"message\":\"" + message + "\""), std::string::npos) << output;
        }
    }
}

// A file whose fixed texts are GB bytes and whose messages are UTF-8 or GB (two builds,
// two hosts) reads right line by line; an XML document by its declaration.
TEST_F(ExtLoggerTest, TheReaderDecodesEachLineInTheSetItIsIn) {
    CSysLog plain;
    plain.SetLogMark(SLM_SINGLE, 5, dir.Join("mixed.log").c_str());
    // These bytes are whole UTF-8 characters and are shown unchanged. The next line's C4 E3 is not
    // valid UTF-8, so that line is read as GB and converted.
    ASSERT_TRUE(plain.Log("utf8 %s", "caf\xC3\xA9 \xE4\xB8\x96"));
    ASSERT_TRUE(plain.Log("gb %s", "\xC4\xE3\xBA\xC3"));
    ASSERT_TRUE(plain.Log("neither %s", "\xFF"));
    std::string output;
    ASSERT_EQ(logtrace_test::RunCommand(
                  std::string(LOGTRACE_CAT_PATH) + " '" + dir.Join("mixed.log") + "'", &output),
              0)
        << output;
    EXPECT_NE(output.find("== 2008-03-14 FRI =="), std::string::npos) << output;  // the GB banner
    EXPECT_NE(output.find("  utf8 caf\xC3\xA9 \xE4\xB8\x96\n"), std::string::npos) << output;
    EXPECT_NE(output.find("  gb \xE4\xBD\xA0\xE5\xA5\xBD\n"), std::string::npos) << output;  // 你好
    // FF starts a character in neither set, so the reader prints U+FFFD, the bytes EF BF BD, in
    // its place.
    EXPECT_NE(output.find("  neither \xEF\xBF\xBD\n"), std::string::npos) << output;
}
#endif

}  // namespace
