// The shared logger as the library's own code sees it, without making it.
#ifndef LOGTRACE_EXTENDED_SHARED_LOGGER_H
#define LOGTRACE_EXTENDED_SHARED_LOGGER_H

class CSysLogEx;

namespace logtrace {

// The shared logger once CSysLogEx::Instance() has made it; null before.
const CSysLogEx* SharedLoggerIfMade();

}  // namespace logtrace

#endif  // LOGTRACE_EXTENDED_SHARED_LOGGER_H
