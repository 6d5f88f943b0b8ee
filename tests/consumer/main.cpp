/*
 * Logs one record through the public header and exits 0 only if Log returns true.
 */
#include "logtrace.h"

int main() {
    CSysLog log;
    log.SetLogMark(SLM_SINGLE, 1, "consumer.log");
    return log.Log("built against logtrace %d.%d", 0, 1) ? 0 : 1;
}
