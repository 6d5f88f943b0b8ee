// Unusual input through the public interface: format conversions, NUL bytes, long paths
// with a double-byte character across the cut.
#include <string>

#include "ext_fixture.h"
#include "plain_fixture.h"
#include "platform/os_testing.h"

namespace {

namespace fs = std::filesystem;
using logtrace_test::XmlRecord;

struct FormatCase {
    const char* what;
    bool (*logPlain)(CSysLog&);
    bool (*logExtended)(CSysLogEx&);
    std::string message;  // as formatted, up to its first NUL byte
};

class HostileFormats : public logtrace_test::PlainLoggerTest,
                       public ::testing::WithParamInterface<FormatCase> {};

TEST_P(HostileFormats, AreFormattedAsPrintfDoes) {
    const FormatCase& c = GetParam();
    CSysLog plain;
    plain.SetLogMark(SLM_DAY, 5, prefix.c_str());
    EXPECT_TRUE(c.logPlain(plain));
    EXPECT_EQ(File("20080612.log"), "14:05:09:007 |  " + c.message + "\r\n") << c.what;

    CSysLogEx extended;
    extended.SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML, 5, dir.Join("ext.xml").c_str());
    EXPECT_TRUE(c.logExtended(extended));
    EXPECT_NE(File("ext.xml").find(XmlRecord("14:05:09:007", "1", c.message)), std::string::npos)
        << c.what;
    logtrace_test::ExpectWellFormedXml(dir.path() / "ext.xml");
}

#define BOTH(...) \
    [](CSysLog& l) { return l.Log(__VA_ARGS__); }, [](CSysLogEx& l) { return l.Log(__VA_ARGS__); }

INSTANTIATE_TEST_SUITE_P(
    Conversions, HostileFormats,
    ::testing::Values(FormatCase{"field widths", BOTH("[%5d|%-5d|%05d]", 42, 42, 42),
                                 "[   42|42   |00042]"},
                      FormatCase{"precision", BOTH("[%.3s|%.2f|%8.3f]", "abcdef", 3.14159, 2.5),
                                 "[abc|3.14|   2.500]"},
                      FormatCase{"star width", BOTH("[%*d|%-*s]", 6, 7, 4, "ab"), "[     7|ab  ]"},
                      FormatCase{"signs and bases", BOTH("%+d %x %X %o %#x", 5, 255, 255, 8, 16),
                                 "+5 ff FF 10 0x10"},
                      FormatCase{"64-bit values", BOTH("%lld %llu", -9000000000LL, 18000000000ULL),
                                 "-9000000000 18000000000"},
                      FormatCase{"a percent sign", BOTH("100%% done"), "100% done"},
                      FormatCase{"a NUL from %c ends the message", BOTH("ab%ccd", 0), "ab"},
                      FormatCase{"an empty string argument", BOTH("[%s]", ""), "[]"}));

#undef BOTH

class HostilePaths : public logtrace_test::ExtLoggerTest {
  protected:
    void SetUp() override { logtrace::os::testing::SetCodePage(936); }
    void TearDown() override {
        logtrace::os::testing::SetCodePage(0);
        ExtLoggerTest::TearDown();
    }
    // A path of `length` bytes: the directory, a run of "n", "表" (B1 ED) so that its first
    // byte is byte `lead` (1-based), and "x" up to the length.
    std::string PathWithCharacterAt(size_t lead, size_t length) const {
        const std::string base = dir.Join("/");
        std::string path = base + std::string(lead - 1 - base.size(), 'n') + "\xB1\xED";
        path += std::string(length - path.size(), 'x');
        return path;
    }
};

TEST_F(HostilePaths, PathsOver255BytesAreRefusedNeverCut) {
    // A double-byte character across the 255th byte changes nothing: a path that fits is
    // stored whole, one that does not is refused, and no file of any cut name appears.
    struct Case {
        size_t lead, length;
        bool fits;
    };
    for (const Case c : {Case{254, 255, true}, Case{255, 256, false}, Case{255, 300, false},
                         Case{200, 300, false}}) {
        const std::string path = PathWithCharacterAt(c.lead, c.length);
        {
            CSysLogEx log;
            log.SetLogMark(SLX_SINGLE | SLX_FILE, 5, path.c_str());
            EXPECT_EQ(log.Log("x"), c.fits) << c.lead << " " << c.length;
        }
        if (c.fits) {
            EXPECT_TRUE(fs::exists(path)) << c.lead << " " << c.length;
            fs::remove(path);
        }
        EXPECT_EQ(Files(), "") << c.lead << " " << c.length;
    }
}

TEST_F(HostilePaths, APrefixThatLeavesNoRoomForTheStampIsRefusedAtLog) {
    const std::string prefix255 = PathWithCharacterAt(100, 255);
    CSysLogEx log;
    log.SetLogMark(SLX_DAY | SLX_FILE, 5, prefix255.c_str());
    EXPECT_FALSE(log.Log("x"));
    EXPECT_EQ(Files(), "");
}

}  // namespace
