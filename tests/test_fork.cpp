// Forked children and their parents' files (POSIX): a child never holds up its parent's
// later openings, a child's records are any second writer's, and a host's own fork
// handlers and first use of the shared logger never hang a fork.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "logtrace.h"
#include "test_util.h"

namespace {

using logtrace_test::FileMark;
using logtrace_test::Form;
using logtrace_test::FormLogger;
using logtrace_test::ReadFileBytes;
using logtrace_test::RunInChild;
using logtrace_test::TempDir;

const char* NameOf(Form form) {
    return form == Form::kPlain ? "plain" : form == Form::kText ? "text" : "XML";
}

// A forked child that lives, logging nothing, until the parent lets it end.
class IdleChild {
  public:
    IdleChild() {
        if (pipe(m_Pipe) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        fflush(stdout);
        m_Pid = fork();
        if (m_Pid == 0) {
            close(m_Pipe[1]);
            char byte;
            _exit(read(m_Pipe[0], &byte, 1) < 0 ? 1 : 0);
        }
        close(m_Pipe[0]);
    }
    ~IdleChild() {
        close(m_Pipe[1]);
        int status = 0;
        waitpid(m_Pid, &status, 0);
    }

  private:
    int m_Pipe[2] = {-1, -1};
    pid_t m_Pid = -1;
};

// While a child lives that never logs, the parent empties its single file and opens it
// again after setting its mark: each of its calls goes in.
TEST(Fork, AChildNeverHoldsUpItsParentsLaterOpenings) {
    struct Case {
        Form form;
        bool clearing;  // every record empties the file (else: each is preceded by a SetLogMark)
    };
    const Case cases[] = {{Form::kPlain, true},  {Form::kText, true},  {Form::kXml, true},
                          {Form::kPlain, false}, {Form::kText, false}, {Form::kXml, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(NameOf(c.form)) + (c.clearing ? ", emptying" : ", SetLogMark"));
        TempDir dir;
        const std::string file = dir.Join(c.form == Form::kXml ? "app.xml" : "app.log");
        FormLogger logger(c.form);
        logger.SetMark(file, c.clearing ? FileMark::kSingleEmptied : FileMark::kSingle);
        ASSERT_TRUE(logger.Log("rec p-0;"));
        IdleChild child;
        for (int n = 1; n <= 5; ++n) {
            if (!c.clearing) {
                logger.SetMark(file);
            }
            const std::string record = "rec p-" + std::to_string(n) + ";";
            EXPECT_TRUE(logger.Log(record.c_str())) << record;
        }
        EXPECT_NE(ReadFileBytes(file).find("rec p-5;"), std::string::npos);
        if (c.form == Form::kXml) {
            logtrace_test::ExpectWellFormedXml(file);
        }
    }
}

// A child's records, in each form: refused while its parent holds the file, written once
// the parent let go of it, without anything of the parent's lost.
TEST(Fork, AChildsRecordsGoInOnlyOnceItsParentLetGo) {
    for (Form form : {Form::kPlain, Form::kText, Form::kXml}) {
        SCOPED_TRACE(NameOf(form));
        TempDir dir;
        const std::string file = dir.Join(form == Form::kXml ? "app.xml" : "app.log");
        FormLogger logger(form);
        logger.SetMark(file);
        ASSERT_TRUE(logger.Log("rec p-0;"));
        int toChild[2];
        int toParent[2];
        ASSERT_EQ(pipe(toChild), 0);
        ASSERT_EQ(pipe(toParent), 0);
        fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            const char held = logger.Log("rec c-0;") ? 'y' : 'n';
            char go = 0;
            if (write(toParent[1], &held, 1) != 1 || read(toChild[0], &go, 1) != 1) {
                _exit(3);
            }
            _exit(logger.Log("rec c-1;") ? 0 : 2);
        }
        char held = 0;
        ASSERT_EQ(read(toParent[0], &held, 1), 1);
        EXPECT_EQ(held, 'n') << "the child wrote into the file its parent holds";
        EXPECT_TRUE(logger.Log("rec p-1;"));
        logger.SetMark(dir.Join("elsewhere.log"));  // the parent lets go of the file
        ASSERT_EQ(write(toChild[1], "g", 1), 1);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the child's record after the parent let go failed: " << status;
        for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) {
            close(fd);
        }
        const std::string bytes = ReadFileBytes(file);
        for (const char* record : {"rec p-0;", "rec p-1;", "rec c-1;"}) {
            EXPECT_NE(bytes.find(record), std::string::npos) << record;
        }
        EXPECT_EQ(bytes.find("rec c-0;"), std::string::npos);
        if (form == Form::kXml) {
            logtrace_test::ExpectWellFormedXml(file);
        }
    }
}

// A fork when the process has no descriptor left (the parent cannot make the pipe it waits
// on for the child) still returns in both processes, and the loggers go on.
TEST(Fork, AForkWithNoDescriptorLeftReturnsAndTheLoggersGoOn) {
    TempDir dir;
    const std::string file = dir.Join("app.log");
    const int status = RunInChild([&file] {
        CSysLog plain;
        plain.SetLogMark(SLM_SINGLE, 0, file.c_str());
        if (!plain.Log("rec p-0;")) {
            return 1;
        }
        std::vector<int> spare;
        for (int fd; (fd = dup(STDERR_FILENO)) >= 0;) {
            spare.push_back(fd);
        }
        const pid_t child = fork();
        if (child == 0) {
            _exit(0);
        }
        int childStatus = 0;
        if (child < 0 || waitpid(child, &childStatus, 0) != child || childStatus != 0) {
            return 2;
        }
        for (int fd : spare) {
            close(fd);
        }
        return plain.Log("rec p-1;") ? 0 : 3;
    });
    EXPECT_EQ(status, 0) << (status == logtrace_test::kHung ? "hung" : "failed");
    EXPECT_NE(ReadFileBytes(file).find("rec p-1;"), std::string::npos);
}

// Runs the fork host with `arguments`: its exit code, or kHung.
int RunForkHost(const std::vector<std::string>& arguments) {
    return RunInChild(
        [&arguments] {
            std::vector<char*> argv{const_cast<char*>(LOGTRACE_FORK_HOST)};
            for (const std::string& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            return 127;
        },
        30);
}

// A host's own pthread_atfork handler, registered before the library's or after it, calls
// a setter and Log in each phase of a fork while threads log: every call returns (in the
// child refused, as any child's), and the parent's records are written.
TEST(Fork, AHostsForkHandlerMayLogInAnyOrder) {
    for (const char* order : {"before", "after"}) {
        for (const char* phase : {"prepare", "parent", "child"}) {
            SCOPED_TRACE(std::string(order) + ", " + phase);
            TempDir dir;
            const int status = RunForkHost({"handlers", order, phase, dir.path().string()});
            EXPECT_EQ(status, 0) << (status == logtrace_test::kHung ? "hung" : "failed");
        }
    }
}

// A child stopped before the library's part of its fork handling (a debugger holding it)
// holds up its parent's fork for a moment only.
TEST(Fork, AStoppedChildHoldsUpItsParentOnlyForAMoment) {
    TempDir dir;
    const int status = RunForkHost({"stopped-child", dir.path().string()});
    EXPECT_EQ(status, 0) << (status == logtrace_test::kHung ? "hung" : "failed");
}

// A fork waits for a durable call's 300 ms sync while another thread makes the first
// CSysLogEx::Instance(), at several moments of that wait: each child's shared logger works.
TEST(Fork, AForkDuringTheFirstInstanceLeavesAWorkingChild) {
    for (const char* delay : {"0", "1000", "50000", "200000"}) {
        SCOPED_TRACE(std::string("Instance() after ") + delay + " us");
        TempDir dir;
        const int status = RunForkHost({"first-instance", delay, dir.path().string()});
        EXPECT_EQ(status, 0) << (status == logtrace_test::kHung ? "hung" : "failed");
    }
}

}  // namespace

#endif  // !defined(_WIN32)
