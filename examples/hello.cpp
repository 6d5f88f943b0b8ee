#include "logtrace.h"

int main() {
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, "logs/app_");  // one file per day, in ./logs
    log.Log("listening on port %d", 8080);    // logs/app_20261225.log
}
