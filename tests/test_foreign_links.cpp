// Another account that can write the log directory swaps the log for a link (POSIX):
// after the first opening, the loggers refuse a symbolic link that a foreign account owns
// and a file with more than one hard link, and never write or empty what it leads to. An
// administrator's link (owned by root or by the logger's own account) is followed. The
// directories on the way are looked up once: swapping one for a link, or the host's
// chdir, leads no later opening, emptying or sweep elsewhere.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <fcntl.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ext_fixture.h"
#include "platform/os.h"

namespace {

namespace fs = std::filesystem;
using logtrace_test::ExtLoggerTest;
using logtrace_test::ReadFileBytes;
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
    // Daily files, with retention: the newest one period stays, and the one before.
    AnyLogger(bool xml, const std::string& prefix) : m_Form(xml ? Form::kXml : Form::kPlain) {
        if (xml) {
            m_Ext.SetLogMark(SLX_DAY | SLX_XML | SLX_FILE, 0, prefix.c_str());
            m_Ext.SetRetention(1, 0, 0);
        } else {
            m_Plain.SetLogMark(SLM_DAY, 0, prefix.c_str());
            m_Plain.SetRetention(1, 0, 0);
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

// A special file is opened twice (the second time for writing only, so that a pipe nobody
// reads fails): the second opening must follow no link the first did not. Here the name
// flips between a FIFO and a foreign link to another file as fast as it can; that file
// must never be opened (a device's opening can do something even when the check after it
// refuses the device).
TEST(ForeignLinkRace, ASpecialFilesSecondOpeningFollowsNoLink) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "a link of another account needs root to make";
    }
    logtrace_test::TempDir dir;
    const fs::path victim = dir.path() / "victim";
    const fs::path name = dir.path() / "app.log";
    const fs::path link = dir.path() / "link";
    WriteFileBytes(victim, "");
    ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
    fs::create_symlink(victim, link);
    ASSERT_EQ(lchown(link.c_str(), kOtherAccount, kOtherAccount), 0);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, victim.c_str(), IN_OPEN), 0);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
        }
    });
    for (int i = 0; i < 20000; ++i) {
        logtrace::os::FileHandle file = nullptr;
        if (logtrace::os::FileOpenExisting(name.c_str(), &file, true)) {
            logtrace::os::FileClose(file);
        }
    }
    stop = true;
    swapper.join();
    char events[4096];
    const ssize_t got = read(watch, events, sizeof events);
    close(watch);
    EXPECT_LE(got, 0) << "the other file was opened";
}

// A held directory that was removed is made again at its name by the next opening, which
// follows a link there only when an administrator (root or the process's own account)
// owns it: the account owning the parent cannot have a link of its own taken instead.
class RemovedDirectory : public logtrace_test::ExtLoggerTest,
                         public ::testing::WithParamInterface<bool> {};

TEST_P(RemovedDirectory, IsMadeAgainAndOnlyAnAdministratorsLinkIsFollowed) {
    const bool foreign = GetParam();
    if (geteuid() != 0) {
        GTEST_SKIP() << "a link of another account needs root to make";
    }
    checkXml = false;  // the log's name leads into another directory
    logtrace_test::TempDir elsewhere;
    const std::string content = "* * * * * root true\n";
    WriteFileBytes(elsewhere.path() / "app_20080315.log", content);
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, dir.Join("logs/app_").c_str());
    ASSERT_TRUE(log.Log("first"));
    fs::remove_all(Path("logs"));
    fs::create_symlink(elsewhere.path(), Path("logs"));
    if (foreign) {
        ASSERT_EQ(lchown(Path("logs").c_str(), kOtherAccount, kOtherAccount), 0);
    }
    clock.Set(2008, 3, 15, 9, 0, 0, 0);
    EXPECT_EQ(log.Log("next day"), !foreign);
    const std::string victim = ReadFileBytes(elsewhere.path() / "app_20080315.log");
    EXPECT_EQ(victim == content, foreign) << victim;
}

std::string OwnerName(const ::testing::TestParamInfo<bool>& param) {
    return param.param ? "ForeignLink" : "RootsLink";
}

INSTANTIATE_TEST_SUITE_P(ForeignOrRoot, RemovedDirectory, ::testing::Bool(), OwnerName);

// What changes after the first opening, so that the log's name leads into another
// directory: that directory's files must stay as they are, and the logger goes on in the
// directory it first opened.
enum class Move {
    kDirectoryForLink,  // the account owning the parent moves the log directory away and
                        // puts a link to another directory in its place
    kParentForLink,     // the same one level up
    kChdir,             // a relative path, and the host changes its working directory
};
// How the logger comes to open its name again.
enum class Reopen {
    kLook,     // its look once a second finds another file at its name
    kEmptied,  // the emptying of a single file
    kNextDay,  // a new period's name, and the sweep of old ones
};

struct MoveCase {
    Move move;
    Reopen reopen;
    bool xml;
};

std::string MoveCaseName(const ::testing::TestParamInfo<MoveCase>& info) {
    const char* moves[] = {"DirectoryForLink", "ParentForLink", "Chdir"};
    const char* reopens[] = {"Look", "Emptied", "NextDay"};
    return std::string(moves[static_cast<int>(info.param.move)]) +
           reopens[static_cast<int>(info.param.reopen)] + (info.param.xml ? "Xml" : "Plain");
}

class MovedDirectories : public logtrace_test::ExtLoggerTest,
                         public ::testing::WithParamInterface<MoveCase> {
  protected:
    ~MovedDirectories() override {
        std::error_code ignored;
        fs::current_path(m_Previous, ignored);
    }
    logtrace_test::TempDir elsewhere;  // what the name leads to after the move
    fs::path m_Previous = fs::current_path();
};

TEST_P(MovedDirectories, LaterOpeningsStayInTheDirectoryFirstOpened) {
    const MoveCase& param = GetParam();
    const std::string ext = param.xml ? ".xml" : ".log";
    const std::string leaf = param.reopen == Reopen::kNextDay ? "app_" : "app" + ext;
    // The other directory holds root's 0600 files of every name the logger could open.
    const fs::path victims = elsewhere.path() / "owner" / "logs";
    fs::create_directories(victims);
    const std::string content = "* * * * * root true\n";
    std::vector<std::string> names = {"app" + ext};
    for (const char* day : {"20080301", "20080314", "20080315"}) {
        names.push_back(std::string("app_") + day + ext);
    }
    for (const std::string& name : names) {
        WriteFileBytes(victims / name, content);
        fs::permissions(victims / name, fs::perms::owner_read | fs::perms::owner_write);
    }
    fs::create_directory(Path("owner"));  // the logger creates logs/ itself
    std::string path = (Path("owner") / "logs" / leaf).string();
    if (param.move == Move::kChdir) {
        fs::current_path(dir.path());
        path = "owner/logs/" + leaf;
    }
    std::unique_ptr<AnyLogger> log;
    if (param.reopen == Reopen::kNextDay) {
        log = std::make_unique<AnyLogger>(param.xml, path);
    } else {
        log = std::make_unique<AnyLogger>(
            param.reopen == Reopen::kEmptied ? (param.xml ? Form::kXmlEmptied : Form::kPlainEmptied)
                                             : (param.xml ? Form::kXml : Form::kPlain),
            path);
    }
    ASSERT_TRUE(log->Log("first"));
    const std::string old = "app_20080301" + ext;
    WriteFileBytes(Path("owner") / "logs" / old, "an old period");
    fs::path held;
    switch (param.move) {
        case Move::kDirectoryForLink:
            fs::rename(Path("owner") / "logs", Path("owner") / "logs.old");
            fs::create_symlink(victims, Path("owner") / "logs");
            held = Path("owner") / "logs.old";
            break;
        case Move::kParentForLink:
            fs::rename(Path("owner"), Path("owner.old"));
            fs::create_symlink(elsewhere.path() / "owner", Path("owner"));
            held = Path("owner.old") / "logs";
            break;
        case Move::kChdir:
            fs::current_path(elsewhere.path());
            held = Path("owner") / "logs";
            break;
    }
    switch (param.reopen) {
        case Reopen::kLook:
            clock.Set(2008, 3, 14, 9, 5, 8, 0);
            break;
        case Reopen::kEmptied:
            log->EmptyNext();
            break;
        case Reopen::kNextDay:
            clock.Set(2008, 3, 15, 9, 0, 0, 0);
            break;
    }
    EXPECT_TRUE(log->Log("after the move"));
    EXPECT_TRUE(log->Log("and once more"));
    for (const std::string& name : names) {
        EXPECT_EQ(ReadFileBytes(victims / name), content) << name;
    }
    std::sort(names.begin(), names.end());
    std::string listed;
    for (const std::string& name : names) {
        listed += (listed.empty() ? "" : " ") + name;
    }
    EXPECT_EQ(logtrace_test::ListFiles(victims), listed);  // nothing made there either
    const std::string file = param.reopen == Reopen::kNextDay ? "app_20080315" + ext : leaf;
    EXPECT_NE(ReadFileBytes(held / file).find("and once more"), std::string::npos) << file;
    // The sweep of the next day went through the held directory too.
    EXPECT_EQ(fs::remove(held / old), param.reopen != Reopen::kNextDay);  // no log of ours
    log.reset();
    fs::current_path(m_Previous);
}

std::vector<MoveCase> MoveCases() {
    std::vector<MoveCase> cases;
    for (Move move : {Move::kDirectoryForLink, Move::kParentForLink, Move::kChdir}) {
        for (Reopen reopen : {Reopen::kLook, Reopen::kEmptied, Reopen::kNextDay}) {
            for (bool xml : {false, true}) {
                cases.push_back(MoveCase{move, reopen, xml});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EachMoveAndReopening, MovedDirectories, ::testing::ValuesIn(MoveCases()),
                         MoveCaseName);

}  // namespace

#endif  // !defined(_WIN32)
