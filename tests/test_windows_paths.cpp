// Windows path shapes (run under Wine): a drive's root, a drive-relative path and forward
// slashes name the files, create the directory and let retention list it where Windows
// puts them.
#include <gtest/gtest.h>

#if defined(_WIN32)

#include <windows.h>

#include <string>

#include "logtrace.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using logtrace_test::WriteFileBytes;

// The working directory is the root of drive C: while it lives (under Wine the prefix's own
// drive_c, which no other test writes to the root of): "\app_" and "C:app_" name files
// there. The names carry the process's id, so that runs side by side never meet.
class AtDriveRoot {
  public:
    AtDriveRoot() : m_Stem("lt" + std::to_string(GetCurrentProcessId()) + "_") {
        GetCurrentDirectoryA(sizeof m_Previous, m_Previous);
        m_Ready = SetCurrentDirectoryA("C:\\") != FALSE;
    }
    ~AtDriveRoot() { SetCurrentDirectoryA(m_Previous); }
    AtDriveRoot(const AtDriveRoot&) = delete;
    AtDriveRoot& operator=(const AtDriveRoot&) = delete;
    bool Ready() const { return m_Ready; }
    const std::string& Stem() const { return m_Stem; }

  private:
    std::string m_Stem;
    char m_Previous[MAX_PATH] = {};
    bool m_Ready = false;
};

struct Shape {
    const char* path;  // "*" stands for the stem
    const char* dir;   // where its files are
    bool made;         // the directory is missing at first: the first opening creates it
};

std::string WithStem(const char* text, const std::string& stem) {
    std::string out = text;
    const size_t at = out.find('*');
    return at == std::string::npos ? out : out.replace(at, 1, stem);
}

// Three old daily files and "keep 1 file": the sweep removes the two older ones from where
// the path names them, and the first call makes the day's file there, after which the
// third goes too. Where the directory is missing, the first call creates it.
TEST(WindowsPaths, RetentionAndNamingFollowEachShape) {
    AtDriveRoot root;
    ASSERT_TRUE(root.Ready());
    logtrace_test::ManualClock clock(2026, 12, 10, 12, 0, 0);
    const Shape shapes[] = {
        {"\\*root1_", "C:\\", false},    // the current drive's root
        {"C:*rel3_", "C:\\", false},     // the drive's current directory (its root)
        {"C:\\*root4_", "C:\\", false},  // the drive's root
        // A leading "/" alone names the root too, but Wine takes it for a Unix path.
        {"C:/*root5_", "C:\\", false},              // the drive's root with a forward slash
        {"C:\\*logs6\\app_", "C:\\*logs6", false},  // a directory on the drive
        {"C:*logs7/app_", "C:\\*logs7", false},     // relative to the drive's directory
        {"\\*a8/b\\app_", "C:\\*a8\\b", false},     // mixed separators
        {"C:\\*new9\\app_", "C:\\*new9", true},
        {"C:*new10/app_", "C:\\*new10", true},
        {"\\*new11/app_", "C:\\*new11", true},  // created at the current drive's root
    };
    const std::string parent = WithStem("C:\\*a8", root.Stem());
    fs::create_directory(parent);
    for (const Shape& shape : shapes) {
        const std::string path = WithStem(shape.path, root.Stem());
        SCOPED_TRACE(path);
        const fs::path dir = WithStem(shape.dir, root.Stem());
        const std::string prefix = path.substr(path.find_last_of("\\/:") + 1);
        const char* const days[] = {"20261205", "20261206", "20261207"};
        if (!shape.made) {
            fs::create_directories(dir);
            for (const char* day : days) {
                WriteFileBytes(dir / (prefix + day + ".log"), "old");
            }
        }
        {
            CSysLog log;
            log.SetLogMark(SLM_DAY, 0, path.c_str());
            log.SetRetention(1, 0, 0);
            EXPECT_EQ(log.RemoveOldFiles(), shape.made ? -1 : 2);
            EXPECT_TRUE(log.Log("today"));
        }
        for (const char* day : days) {
            EXPECT_FALSE(fs::remove(dir / (prefix + day + ".log"))) << day;
        }
        EXPECT_TRUE(fs::remove(dir / (prefix + "20261210.log")));
        if (std::string(shape.dir) != "C:\\") {
            fs::remove(dir);
        }
    }
    fs::remove(parent);
}

// A directory that cannot be listed is a failure, never "nothing to remove".
TEST(WindowsPaths, AnUnlistableDirectoryIsAFailure) {
    AtDriveRoot root;
    ASSERT_TRUE(root.Ready());
    const DWORD used = GetLogicalDrives();
    std::string unmapped = "?:app_";
    for (char letter = 'Y'; letter > 'D' && unmapped[0] == '?'; --letter) {
        if ((used & (1u << (letter - 'A'))) == 0) {
            unmapped[0] = letter;
        }
    }
    for (const std::string& path : {WithStem("C:\\*missing\\app_", root.Stem()),
                                    WithStem("C:*missing/app_", root.Stem()), unmapped}) {
        SCOPED_TRACE(path);
        CSysLog log;
        log.SetLogMark(SLM_DAY, 0, path.c_str());
        log.SetRetention(1, 0, 0);
        EXPECT_EQ(log.RemoveOldFiles(), -1);
    }
}

}  // namespace

#endif  // defined(_WIN32)
