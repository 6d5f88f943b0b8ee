// Another account that can write the log directory swaps the log for a link (POSIX):
// after the first opening, the loggers refuse a symbolic link that a foreign account owns
// and a file with more than one hard link, and never write or empty what it leads to. An
// administrator's link (owned by root or by the logger's own account) is followed.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "ext_fixture.h"

namespace {

namespace fs = std::filesystem;
using logtrace_test::ReadFileBytes;
using logtrace_test::ExtLoggerTest;
using logtrace_test::WriteFileBytes;

constexpr uid_t kOtherAccount = 65534;  // nobody

enum class Form { kPlain, kPlainEmptied, kText, kXml, kXmlEmptied };
enum class Swap { kForeignSymlink, kForeignDanglingSymlink, kHardLink };

struct Case {
    Form form;
    Swap swap;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    const char* forms[] = {"Plain", "PlainEmptied", "Text", "Xml", "XmlEmptied"};
    const char* swaps[] = {"ForeignSymlink", "ForeignDanglingSymlink", "HardLink"};
    return std::string(forms[static_cast<int>(info.param.form)]) +
           swaps[static_cast<int>(info.param.swap)];
}

// A logger of either class on one file, as the case's form has it.
class AnyLogger {
  public:
    AnyLogger(Form form, const std::string& path) : m_Form(form) {
        switch (form) {
            case Form::kPlain:
                m_Plain.SetLogMark(SLM_SINGLE, 0, path.c_str());
                break;
            case Form::kPlainEmptied:
                m_Plain.SetLogMark(SLM_SINGLE_CLEAR, 1, path.c_str());
                break;
            case Form::kText:
                m_Ext.SetLogMark(SLX_SINGLE | SLX_FILE, 0, path.c_str());
                break;
            case Form::kXml:
                m_Ext.SetLogMark(SLX_SINGLE | SLX_XML | SLX_FILE, 0, path.c_str());
                break;
            case Form::kXmlEmptied:
                m_Ext.SetLogMark(SLX_SINGLE_CLEAR | SLX_XML | SLX_FILE, 1, path.c_str());
                break;
        }
    }
    bool Log(const char* message) {
        return Plain() ? m_Plain.Log("%s", message) : m_Ext.Log("%s", message);
    }
    // The next record empties the file first (in the emptying forms).
    void EmptyNext() {
        if (Plain()) {
            m_Plain.SetLogMaxSize(1);
        } else {
            m_Ext.SetLogMaxSize(1);
        }
    }

  private:
    bool Plain() const { return m_Form == Form::kPlain || m_Form == Form::kPlainEmptied; }
    Form m_Form;
    CSysLog m_Plain;
    CSysLogEx m_Ext;
};

class ForeignLinks : public logtrace_test::ExtLoggerTest,
                     public ::testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        checkXml = false;  // the log's name leads into another directory
        if (geteuid() != 0) {
            GTEST_SKIP() << "a link of another account needs root to make";
        }
    }
    // Puts the case's link at `path`, leading to `victim`.
    void SwapIn(const fs::path& path, const fs::path& victim) const {
        fs::remove(path);
        if (GetParam().swap == Swap::kHardLink) {
            fs::create_hard_link(victim, path);
            return;
        }
        fs::create_symlink(victim, path);
        ASSERT_EQ(lchown(path.c_str(), kOtherAccount, kOtherAccount), 0);
    }
    logtrace_test::TempDir elsewhere;  // the victim's directory
};

TEST_P(ForeignLinks, AreRefusedAndWhatTheyLeadToIsLeftAsItIs) {
    const Form form = GetParam().form;
    const bool xml = form == Form::kXml || form == Form::kXmlEmptied;
    const fs::path path = Path(xml ? "events.xml" : "app.log");
    const fs::path victim = elsewhere.path() / "crontab";
    const std::string content = "* * * * * root true\n";
    if (GetParam().swap != Swap::kForeignDanglingSymlink) {
        WriteFileBytes(victim, content);
    }
    AnyLogger log(form, path.string());
    ASSERT_TRUE(log.Log("first"));
    SwapIn(path, victim);
    // Within the second, an emptying opens the name again; after it, the logger's look
    // finds another file at its name and opens that.
    if (form == Form::kPlainEmptied || form == Form::kXmlEmptied) {
        log.EmptyNext();
        EXPECT_FALSE(log.Log("* * * * * root emptied"));
    }
    clock.Set(2008, 3, 14, 9, 5, 8, 0);
    EXPECT_FALSE(log.Log("* * * * * root evil"));
    EXPECT_FALSE(log.Log("* * * * * root evil"));
    if (GetParam().swap == Swap::kForeignDanglingSymlink) {
        EXPECT_FALSE(fs::exists(victim));
    } else {
        EXPECT_EQ(ReadFileBytes(victim), content);
    }
}

INSTANTIATE_TEST_SUITE_P(EachFormAndLink, ForeignLinks,
                         ::testing::Values(Case{Form::kPlain, Swap::kForeignSymlink},
                                           Case{Form::kPlain, Swap::kForeignDanglingSymlink},
                                           Case{Form::kPlain, Swap::kHardLink},
                                           Case{Form::kPlainEmptied, Swap::kForeignSymlink},
                                           Case{Form::kPlainEmptied, Swap::kHardLink},
                                           Case{Form::kText, Swap::kForeignSymlink},
                                           Case{Form::kText, Swap::kHardLink},
                                           Case{Form::kXml, Swap::kForeignSymlink},
                                           Case{Form::kXml, Swap::kForeignDanglingSymlink},
                                           Case{Form::kXml, Swap::kHardLink},
                                           Case{Form::kXmlEmptied, Swap::kForeignSymlink},
                                           Case{Form::kXmlEmptied, Swap::kHardLink}),
                         CaseName);

// The administrator's links: the log is a link owned by root from the start, and is later
// pointed at another file by another link of root's. Both are followed.
TEST_F(ExtLoggerTest, AnAdministratorsLinkIsFollowed) {
    checkXml = false;
    logtrace_test::TempDir targets;
    const fs::path path = Path("app.log");
    fs::create_symlink(targets.path() / "first.log", path);
    CSysLogEx log;
    log.SetLogMark(SLX_SINGLE | SLX_FILE, 0, path.string().c_str());
    ASSERT_TRUE(log.Log("into the first"));
    fs::remove(path);
    fs::create_symlink(targets.path() / "second.log", path);
    clock.Set(2008, 3, 14, 9, 5, 8, 0);
    EXPECT_TRUE(log.Log("into the second"));
    EXPECT_NE(ReadFileBytes(targets.path() / "first.log").find("into the first"),
              std::string::npos);
    EXPECT_NE(ReadFileBytes(targets.path() / "second.log").find("into the second"),
              std::string::npos);
}

}  // namespace

#endif  // !defined(_WIN32)
