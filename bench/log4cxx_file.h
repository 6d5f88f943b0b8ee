// A log4cxx logger with one file appender that flushes every message: the peer the native
// benchmarks measure, single-threaded and on many threads.
#ifndef LOGTRACE_BENCH_LOG4CXX_FILE_H
#define LOGTRACE_BENCH_LOG4CXX_FILE_H

#include <log4cxx/fileappender.h>
#include <log4cxx/logger.h>

#include <string>

namespace logtrace_bench {

// The logger `name`, writing through `layout` to a new file at `path` and nowhere else.
inline log4cxx::LoggerPtr Log4cxxFileLogger(const char* name, log4cxx::LayoutPtr layout,
                                            const std::string& path) {
    log4cxx::FileAppenderPtr appender(new log4cxx::FileAppender(layout, path, false));
    appender->setImmediateFlush(true);
    log4cxx::helpers::Pool pool;
    appender->activateOptions(pool);
    log4cxx::LoggerPtr log = log4cxx::Logger::getLogger(name);
    log->removeAllAppenders();
    log->addAppender(appender);
    return log;
}

}  // namespace logtrace_bench

#endif  // LOGTRACE_BENCH_LOG4CXX_FILE_H
