// A host whose own fork handlers, and whose threads' first use of the shared logger, meet
// the library's part in a fork (POSIX). Each scenario exits 0 when the host saw what it
// should; a hang is the test's to notice. Usage:
//   logtrace_fork_host handlers <before|after> <prepare|parent|child> <dir>
//     The host registers a pthread_atfork handler before its first logger exists (so
//     before the library's) or after; in the chosen phase it calls a setter and Log on a
//     logger of each form while two threads log.
//   logtrace_fork_host stopped-child <dir>
//     The host's child handler, registered before the library's, stops the child (as a
//     debugger holding a new child does): the parent's fork returns all the same, and its
//     logger goes on.
//   logtrace_fork_host first-instance <microseconds> <dir>
//     A durable call syncs for 300 ms; the fork waits for it, and a thread makes the
//     first CSysLogEx::Instance() the given time after the fork began. The child uses the
//     shared logger.
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "logtrace.h"
#include "platform/os_testing.h"

#if defined(__SANITIZE_THREAD__)
// A forked child keeps ThreadSanitizer's record of the parent's other threads, which never
// run in it, and at its exit reports those as leaked: not a fault of the child's.
extern "C" const char* __tsan_default_options() {
    return "report_thread_leaks=0";
}
#endif

namespace {

CSysLog* g_Plain = nullptr;
CSysLogEx* g_Text = nullptr;
CSysLogEx* g_Xml = nullptr;
const char* g_Phase = "";
// Which of the handler's calls returned true: 1 plain, 2 text, 4 XML, 8 the shared logger.
int g_Results = -1;

void InHandler(const char* phase) {
    if (strcmp(phase, g_Phase) != 0) {
        return;
    }
    // First the host's first use of the shared logger, made inside the fork's handling
    // (with no mark it has nothing to write).
    int results = CSysLogEx::Instance().Log("rec %s-0;", phase) ? 8 : 0;
    g_Plain->SetLogMaxSize(1 << 20);
    g_Text->SetLogMaxSize(1 << 20);
    g_Xml->SetLogMaxSize(1 << 20);
    results |= g_Plain->Log("rec %s-0;", phase) ? 1 : 0;
    results |= g_Text->Log("rec %s-0;", phase) ? 2 : 0;
    results |= g_Xml->Log("rec %s-0;", phase) ? 4 : 0;
    g_Results = results;
}

void Prepare() {
    InHandler("prepare");
}
void Parent() {
    InHandler("parent");
}
void Child() {
    InHandler("child");
}

std::string ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Waits for the child up to `seconds`: its exit code, or 100 when it hung (it is killed).
int WaitFor(pid_t child, int seconds) {
    int status = 0;
    for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; ++waited) {
        if (waited > seconds * 100) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            fprintf(stderr, "the child hung\n");
            return 100;
        }
        usleep(10000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

int Handlers(bool before, const char* phase, const std::string& dir) {
    g_Phase = phase;
    if (before) {
        pthread_atfork(Prepare, Parent, Child);
    }
    g_Plain = new CSysLog();
    g_Text = new CSysLogEx();
    g_Xml = new CSysLogEx();
    g_Plain->SetLogMark(SLM_SINGLE, 0, (dir + "/plain.log").c_str());
    g_Text->SetLogMark(SLX_SINGLE | SLX_FILE, 0, (dir + "/text.log").c_str());
    g_Xml->SetLogMark(SLX_SINGLE | SLX_FILE | SLX_XML, 0, (dir + "/events.xml").c_str());
    if (!g_Plain->Log("rec main-0;") || !g_Text->Log("rec main-0;") || !g_Xml->Log("rec main-0;")) {
        fprintf(stderr, "the first records failed\n");
        return 1;
    }
    if (!before) {
        pthread_atfork(Prepare, Parent, Child);
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int i = 0; i < 2; ++i) {
        writers.emplace_back([&stop, i] {
            for (int n = 0; !stop.load(); ++n) {
                g_Plain->Log("rec t%d-%d;", i, n);
                g_Text->Log("rec t%d-%d;", i, n);
                g_Xml->Log("rec t%d-%d;", i, n);
            }
        });
    }
    usleep(20000);
    const pid_t child = fork();
    if (child == 0) {
        // In the child the handler's calls are any child's: refused, the parent holds the
        // files.
        const bool inChild = strcmp(phase, "child") == 0;
        _exit(!inChild || g_Results == 8 ? 0 : 10 + g_Results);
    }
    stop = true;
    for (std::thread& writer : writers) {
        writer.join();
    }
    int status = WaitFor(child, 10);
    if (status != 0) {
        fprintf(stderr, "child: %d (10 + which calls returned true)\n", status);
        return 2;
    }
    if (strcmp(phase, "child") != 0) {
        if (g_Results != 15) {
            fprintf(stderr, "the handler's calls: %d of 15\n", g_Results);
            return 3;
        }
        const std::string record = std::string("rec ") + phase + "-0;";
        for (const char* file : {"/plain.log", "/text.log", "/events.xml"}) {
            if (ReadAll(dir + file).find(record) == std::string::npos) {
                fprintf(stderr, "%s lacks %s\n", file, record.c_str());
                return 4;
            }
        }
    }
    return 0;
}

int StoppedChild(const std::string& dir) {
    pthread_atfork(nullptr, nullptr, [] { raise(SIGSTOP); });
    CSysLog plain;
    plain.SetLogMark(SLM_SINGLE, 0, (dir + "/plain.log").c_str());
    if (!plain.Log("rec main-0;")) {
        return 1;
    }
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    const bool logged = plain.Log("rec main-1;");
    kill(child, SIGCONT);
    int status = WaitFor(child, 10);
    if (!logged || status != 0) {
        fprintf(stderr, "logged after the fork: %d, child: %d\n", logged, status);
        return 2;
    }
    return 0;
}

std::atomic<bool> g_Syncing{false};

// The first sync takes 300 ms, as on a loaded disk.
void SlowSync(void*) {
    static bool slowed = false;
    if (!slowed) {
        slowed = true;
        g_Syncing = true;
        usleep(300 * 1000);
    }
}

int FirstInstance(long delay, const std::string& dir) {
    CSysLog busy;
    busy.SetLogMark(SLM_SINGLE, 0, (dir + "/busy.log").c_str());
    busy.SetDurable(true);
    logtrace::os::testing::ObserveSyncs(SlowSync, nullptr);
    std::thread syncing([&busy] { busy.Log("rec busy-0;"); });
    while (!g_Syncing) {
        usleep(100);
    }
    std::thread first([delay, &dir] {
        usleep(static_cast<useconds_t>(delay));
        CSysLogEx::Instance().SetLogMark(SLX_SINGLE | SLX_FILE, 0, (dir + "/parent.log").c_str());
        CSysLogEx::Instance().Log("rec parent-0;");
    });
    const pid_t child = fork();
    if (child == 0) {
        alarm(10);
        CSysLogEx& shared = CSysLogEx::Instance();
        shared.SetLogMark(SLX_SINGLE | SLX_FILE, 0, (dir + "/child.log").c_str());
        _exit(shared.Log("rec child-0;") ? 0 : 1);
    }
    syncing.join();
    first.join();
    logtrace::os::testing::ClearFaults();
    const int status = WaitFor(child, 10);
    if (status != 0) {
        fprintf(stderr, "child: %d\n", status);
        return 2;
    }
    if (ReadAll(dir + "/child.log").find("rec child-0;") == std::string::npos) {
        fprintf(stderr, "the child's record is missing\n");
        return 3;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "handlers") == 0) {
        return Handlers(strcmp(argv[2], "before") == 0, argv[3], argv[4]);
    }
    if (argc == 3 && strcmp(argv[1], "stopped-child") == 0) {
        return StoppedChild(argv[2]);
    }
    if (argc == 4 && strcmp(argv[1], "first-instance") == 0) {
        return FirstInstance(atol(argv[2]), argv[3]);
    }
    fprintf(stderr,
            "usage: %s handlers <before|after> <prepare|parent|child> <dir>\n"
            "       %s stopped-child <dir>\n"
            "       %s first-instance <microseconds> <dir>\n",
            argv[0], argv[0], argv[0]);
    return 64;
}
