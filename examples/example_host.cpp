// A small host: plain logs (daily, encoded, a single file kept small) and extended logs
// (an XML document through the shared instance, with levels; an encoded text log).
// Usage: logtrace_example [log directory]   (default: ./logs)
#include <stdio.h>

#include <filesystem>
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

    // The shared extended logger: one XML document per day, complete on disk after every
    // record. Records below level 3 are dropped; warnings are echoed on the console too.
    CSysLogEx& events = CSysLogEx::Instance();
    events.SetLogMark(SLX_DAY | SLX_XML | SLX_FILE | SLX_CONSOLE, 0, (dir + "events_").c_str());
    events.SetLevel(3);
    const unsigned char kGreen = 2, kRed = 4;
    events.Log(SLX_FILE, 3UL, kGreen, "cache warmed: %d entries", 1200);
    events.Log(SLX_FILE, 1UL, "debug detail, filtered out by the level");
    events.Log(SLX_FILE | SLX_CONSOLE, 5UL, kRed, 504L, "upstream timeout after %d ms", 3000);

    // An extended text log whose message text is encoded.
    CSysLogEx tokens;
    tokens.SetLogMark(SLX_MONTH | SLX_FILE | SLX_ENCODE, 0, (dir + "tokens_").c_str());
    tokens.Log("session %s issued", "7f3a9c");

    // XML logs name the stylesheet Syslogex.xsl beside them (for xsltproc and browsers).
    std::error_code ignored;
    std::filesystem::copy_file(LOGTRACE_STYLESHEET, dir + "Syslogex.xsl",
                               std::filesystem::copy_options::overwrite_existing, ignored);

    printf(
        "logs written to %s (app_*.log, audit_*.log, recent.log, events_*.xml and its "
        "Syslogex.xsl, tokens_*.log)\n",
        dir.c_str());
    return 0;
}
