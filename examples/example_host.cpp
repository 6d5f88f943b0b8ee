// A small host: a daily log, an encoded log and a single file kept small.
// Usage: logtrace_example [log directory]   (default: ./logs)
#include <stdio.h>

#include <string>

#include "logtrace.h"

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "logs";
    if (dir.back() != '/' && dir.back() != '\\') {
        dir += '/';
    }

    // One file per day, <dir>app_YYYYMMDD.log. The logger creates <dir> when missing.
    CSysLog daily;
    daily.SetLogMark(SLM_DAY, 0, (dir + "app_").c_str());
    daily.Log("service started, pid %d", 4242);
    daily.Log("listening on port %d", 8080);

    // One file per month with day banners; message text encoded, timestamps readable.
    CSysLog secrets;
    secrets.SetLogMark(SLM_MONTH | SLM_ENCODE, 0, (dir + "audit_").c_str());
    secrets.Log("user %s logged in from %s", "alice", "10.0.0.7");

    // One fixed file, emptied whenever it has reached 64 KiB.
    CSysLog recent(20 * 1024);
    recent.SetLogMark(SLM_SINGLE_CLEAR, 0, (dir + "recent.log").c_str());
    recent.SetLogMaxSize(64 * 1024);
    for (int i = 0; i < 5; ++i) {
        if (!recent.Log("request %d served in %d ms", i, 3 + i)) {
            fprintf(stderr, "could not write %srecent.log\n", dir.c_str());
            return 1;
        }
    }

    printf("logs written to %s (app_*.log, audit_*.log, recent.log)\n", dir.c_str());
    return 0;
}
