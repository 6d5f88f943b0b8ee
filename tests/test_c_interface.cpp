// The C interface and the C++ wrapper over it write what the classes write for the same
// calls, byte for byte, and return what they return.
#include <string>

#include "ext_fixture.h"
#include "logtrace.hpp"
#include "logtrace_c.h"

namespace {

using logtrace_test::ExtLoggerTest;

// Messages that take the members' edges: a format, a message cut inside a double-byte
// character, a plain line beyond the records' size, and one beyond any line's.
std::string Repeat(const std::string& piece, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

// 5001 bytes. The leading x puts each two-byte character at an odd offset, so a cut after an even
// number of bytes would split one.
const std::string kCutInACharacter = "x" + Repeat("\xC4\xE3", 2500);  // 你 after one byte
const std::string kLongLine = Repeat("y", 9000);
const std::string kTooLong = Repeat("z", 20000);

// Makes the same ten calls by three routes, each into its own pair of files, then compares the
// result strings and the bytes of the files. A call added to one route has to be added to the
// others at the same place.
TEST_F(ExtLoggerTest, TheCInterfaceAndTheWrapperWriteWhatTheClassesWrite) {
    // The argument via picks the route: 0 for the classes, 1 for the C functions, anything else
    // for the wrapper. The loggers are gone when it returns, so the files are compared after their
    // last writer has ended.
    const auto through = [this](const std::string& name, int via) {
        const std::string plainPath = dir.Join(name + ".log");
        const std::string xmlPath = dir.Join(name + ".xml");
        std::string results;
        const auto note = [&results](bool result) { results += result ? '1' : '0'; };
        if (via == 0) {
            CSysLog plain;
            plain.SetLogMark(SLM_SINGLE, 0, plainPath.c_str());
            note(plain.Log("n=%d %s", 7, "seven"));
            note(plain.Log("%s", kCutInACharacter.c_str()));
            note(plain.Log("%s", kLongLine.c_str()));
            note(plain.Log("%s", kTooLong.c_str()));
            CSysLogEx ext;
            ext.SetLogMark(SLX_SINGLE | SLX_XML | SLX_FILE, 0, xmlPath.c_str());
            // With the level at 2, the records of level 3 below are written and the one of level 1
            // is filtered out.
            ext.SetLevel(2);
            note(ext.Log(SLX_FILE, 3UL, "lv %d", 3));
            // The classes tell the optional arguments apart by type: unsigned char is the colour
            // and long is the user data. The casts and suffixes choose the overload, so they must
            // stay.
            note(ext.Log(SLX_FILE, 3UL, static_cast<unsigned char>(9), "ct"));
            note(ext.Log(SLX_FILE, 3UL, -5L, "ud"));
            // The largest colour an unsigned char holds, with the largest value of a 32-bit long.
            note(ext.Log(SLX_FILE, 3UL, static_cast<unsigned char>(255), 2147483647L, "%s",
                         kCutInACharacter.c_str()));
            note(ext.Log(SLX_FILE, 1UL, "filtered"));
            note(ext.Log(0UL, 3UL, "not selected"));
        } else if (via == 1) {
            logtrace_plain* plain = logtrace_plain_new();
            logtrace_plain_set_log_mark(plain, SLM_SINGLE, 0, plainPath.c_str());
            note(logtrace_plain_log(plain, "n=%d %s", 7, "seven") != 0);
            note(logtrace_plain_log(plain, "%s", kCutInACharacter.c_str()) != 0);
            note(logtrace_plain_log(plain, "%s", kLongLine.c_str()) != 0);
            note(logtrace_plain_log(plain, "%s", kTooLong.c_str()) != 0);
            // A C handle has to be freed by hand, while the class and wrapper objects end with
            // their block.
            logtrace_plain_free(plain);
            logtrace_ext* ext = logtrace_ext_new();
            logtrace_ext_set_log_mark(ext, SLX_SINGLE | SLX_XML | SLX_FILE, 0, xmlPath.c_str());
            logtrace_ext_set_level(ext, 2);
            // C has no overloads, so these two values mark a colour or user data that is left out.
            // The wrapper takes them as well.
            const int none = LOGTRACE_NO_COLOR;
            const long long noData = LOGTRACE_NO_USER_DATA;
            note(logtrace_ext_log(ext, SLX_FILE, 3, none, noData, "lv %d", 3) != 0);
            note(logtrace_ext_log(ext, SLX_FILE, 3, 9, noData, "ct") != 0);
            note(logtrace_ext_log(ext, SLX_FILE, 3, none, -5, "ud") != 0);
            note(logtrace_ext_log(ext, SLX_FILE, 3, 255, 2147483647, "%s",
                                  kCutInACharacter.c_str()) != 0);
            note(logtrace_ext_log(ext, SLX_FILE, 1, none, noData, "filtered") != 0);
            note(logtrace_ext_log(ext, 0, 3, none, noData, "not selected") != 0);
            logtrace_ext_free(ext);
        } else {
            logtrace::PlainLogger plain;
            plain.SetLogMark(SLM_SINGLE, 0, plainPath.c_str());
            note(plain.Log("n=%d %s", 7, "seven"));
            note(plain.Log("%s", kCutInACharacter.c_str()));
            note(plain.Log("%s", kLongLine.c_str()));
            note(plain.Log("%s", kTooLong.c_str()));
            logtrace::ExtLogger ext;
            ext.SetLogMark(SLX_SINGLE | SLX_XML | SLX_FILE, 0, xmlPath.c_str());
            ext.SetLevel(2);
            const int none = LOGTRACE_NO_COLOR;
            const long long noData = LOGTRACE_NO_USER_DATA;
            note(ext.Log(SLX_FILE, 3, none, noData, "lv %d", 3));
            note(ext.Log(SLX_FILE, 3, 9, noData, "ct"));
            note(ext.Log(SLX_FILE, 3, none, -5, "ud"));
            note(ext.Log(SLX_FILE, 3, 255, 2147483647, "%s", kCutInACharacter.c_str()));
            note(ext.Log(SLX_FILE, 1, none, noData, "filtered"));
            note(ext.Log(0, 3, none, noData, "not selected"));
        }
        return results;
    };
    const std::string results = through("classes", 0);
    // One digit per call, in order. The only 0 is the fourth, the plain line of 20000 bytes; the
    // line of 9000 bytes goes in. The last two digits show that a filtered record and one with no
    // target selected still count as success.
    EXPECT_EQ(results, "1110111111");
    EXPECT_EQ(through("c", 1), results);
    EXPECT_EQ(through("wrapper", 2), results);
    for (const char* extension : {".log", ".xml"}) {
        const std::string expected = File(std::string("classes") + extension);
        EXPECT_EQ(File(std::string("c") + extension), expected) << extension;
        EXPECT_EQ(File(std::string("wrapper") + extension), expected) << extension;
    }
}

// A null handle gives 0 from a log call or the level, and -1 from the removal of old files. The
// functions without a result are called only to show that they return.
TEST(CInterface, RefusesNullHandlesAndFormats) {
    EXPECT_EQ(logtrace_plain_log(nullptr, "x"), 0);
    EXPECT_EQ(logtrace_ext_log(nullptr, SLX_FILE, 20, 0, 0, "x"), 0);
    EXPECT_EQ(logtrace_plain_remove_old_files(nullptr), -1);
    EXPECT_EQ(logtrace_ext_remove_old_files(nullptr), -1);
    EXPECT_EQ(logtrace_ext_get_level(nullptr), 0u);
    logtrace_plain_set_log_mark(nullptr, SLM_DAY, 0, "x");
    logtrace_ext_set_level(nullptr, 3);
    logtrace_plain_free(nullptr);
    logtrace_ext_free(nullptr);
    logtrace_plain* plain = logtrace_plain_new();
    // The handle is valid here, so the 0 comes from the null format alone.
    EXPECT_EQ(logtrace_plain_log(plain, nullptr), 0);
    logtrace_plain_free(plain);
}

TEST(CInterface, TheSharedLoggerIsTheClassesOneAndIsNeverFreed) {
    logtrace_ext* shared = logtrace_ext_instance();
    // The handle is the address of the class's own shared object, so a change through one is seen
    // through the other.
    EXPECT_EQ(reinterpret_cast<CSysLogEx*>(shared), &CSysLogEx::Instance());
    // Must leave the shared object alone: the rest of the test goes on using it.
    logtrace_ext_free(shared);
    const unsigned int level = CSysLogEx::Instance().GetLevel();
    logtrace_ext_set_level(logtrace_ext_instance(), level + 1);
    EXPECT_EQ(CSysLogEx::Instance().GetLevel(), level + 1);
    // The shared logger outlives this test, so its level is put back for whatever runs later in
    // the process.
    CSysLogEx::Instance().SetLevel(level);
    logtrace::ExtLogger wrapped = logtrace::ExtLogger::Instance();
    logtrace::ExtLogger moved = std::move(wrapped);
    // A move empties its source, and the target still reaches the shared logger, as its level
    // shows.
    EXPECT_FALSE(static_cast<bool>(wrapped));
    EXPECT_TRUE(static_cast<bool>(moved));
    EXPECT_EQ(moved.GetLevel(), level);
    EXPECT_EQ(std::string(logtrace_version()), LOGTRACE_VERSION);
}

}  // namespace
