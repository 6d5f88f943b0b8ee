// A host that returns from main while its threads still log, through the shared logger,
// through loggers of its own that are static objects (destroyed at exit), or through
// static loggers of a library of its own (destroyed when that library goes). Each thread
// logs "rec t<i>-<n>;" and, once a call returned true, appends "t<i>-<n>" to <dir>/acks.
// Usage: logtrace_exit_host <plain|text|xml> <shared|static|library> <threads> <dir>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>

#include "host_acks.h"
#include "logtrace.h"

#if defined(_WIN32)
#define HOST_LIBRARY_API extern "C" __declspec(dllimport)
#else
#define HOST_LIBRARY_API extern "C"
#endif
HOST_LIBRARY_API CSysLog* host_library_plain();
HOST_LIBRARY_API CSysLogEx* host_library_ext();

namespace {

CSysLog g_Plain;
CSysLogEx g_Text;
CSysLogEx g_Xml;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s <plain|text|xml> <shared|static> <threads> <dir>\n", argv[0]);
        return 64;
    }
    const std::string form = argv[1];
    const bool shared = strcmp(argv[2], "shared") == 0;
    const bool library = strcmp(argv[2], "library") == 0;
    const int threads = atoi(argv[3]);
    const std::string dir = argv[4];
    if (!OpenAcks(dir) || (shared && form == "plain")) {
        fprintf(stderr, "cannot run %s %s\n", argv[1], argv[2]);
        return 64;
    }
    CSysLogEx& ext = shared          ? CSysLogEx::Instance()
                     : library       ? *host_library_ext()
                     : form == "xml" ? g_Xml
                                     : g_Text;
    CSysLog* plainLogger = library ? host_library_plain() : &g_Plain;
    if (form == "plain") {
        plainLogger->SetLogMark(SLM_SINGLE, 0, (dir + "/app.log").c_str());
    } else {
        const bool xml = form == "xml";
        ext.SetLogMark(SLX_SINGLE | SLX_FILE | (xml ? unsigned{SLX_XML} : 0u), 0,
                       (dir + (xml ? "/app.xml" : "/app.log")).c_str());
    }
    // The threads hold nothing of main's, which is gone while they go on.
    const bool plain = form == "plain";
    CSysLogEx* logger = &ext;
    for (int i = 0; i < threads; ++i) {
        std::thread([i, logger, plain, plainLogger] {
            const std::string writer = "t" + std::to_string(i);
            for (int n = 0;; ++n) {
                if (plain ? plainLogger->Log("rec t%d-%d;", i, n)
                          : logger->Log(SLX_FILE, 20UL, "rec t%d-%d;", i, n)) {
                    Acknowledge(writer.c_str(), n);
                }
            }
        }).detach();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return 0;
}
