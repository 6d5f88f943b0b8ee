// Must not compile: the format attribute on Log turns a wrong argument into an error.
#include "logtrace.h"

void Misuse(CSysLog& log) {
    log.Log("%d", "not a number");
}
