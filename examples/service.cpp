// A service with four worker threads: one line per request in a daily plain log, and
// events with a level in a daily XML log. Both loggers are shared by all threads.
#include <stdio.h>

#include <thread>
#include <vector>

#include "logtrace.h"

static void Serve(int worker, CSysLog& requests, CSysLogEx& events) {
    for (int request = 1; request <= 5; ++request) {
        int ms = worker == 4 ? 250 * request : 10 + request;  // worker 4's upstream is slow
        events.Log(SLX_FILE, LOGTRACE_LEVEL_DEBUG, "worker %d: request %d received", worker,
                   request);
        requests.Log("worker %d: request %d served in %d ms", worker, request, ms);
        if (ms > 1000) {  // user data: a long of the host's choosing, here a status
            events.Log(SLX_FILE, LOGTRACE_LEVEL_ERROR, 504L, "worker %d: request %d timed out",
                       worker, request);
        } else if (ms >= 500) {
            events.Log(SLX_FILE, LOGTRACE_LEVEL_WARNING, "worker %d: request %d took %d ms", worker,
                       request, ms);
        }
    }
}

int main() {
    CSysLog requests;  // logs/service_YYYYMMDD.log
    requests.SetLogMark(SLM_DAY, 0, "logs/service_");
    CSysLogEx events;  // logs/events_YYYYMMDD.xml
    events.SetLogMark(SLX_DAY | SLX_XML | SLX_FILE, 0, "logs/events_");
    events.SetLevel(LOGTRACE_LEVEL_INFO);  // info, warning, error, critical; no debug

    // Log never throws or prints: a service that cannot write its log at start says why.
    if (!requests.Log("service started with %d workers", 4)) {
        char why[256];
        requests.LastFailure(why, sizeof why);
        fprintf(stderr, "cannot log: %s\n", why);
        return 1;
    }
    events.Log(SLX_FILE, LOGTRACE_LEVEL_INFO, "service started with %d workers", 4);

    std::vector<std::thread> workers;
    for (int worker = 1; worker <= 4; ++worker) {
        workers.emplace_back([&, worker] { Serve(worker, requests, events); });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    requests.Log("service stopped");
    events.Log(SLX_FILE, LOGTRACE_LEVEL_INFO, "service stopped");
    return 0;
}
