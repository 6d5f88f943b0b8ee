// What both loggers refuse before a call reaches its file, and the reasons they give.
#ifndef LOGTRACE_COMMON_LOGGER_REFUSALS_H
#define LOGTRACE_COMMON_LOGGER_REFUSALS_H

#include <atomic>

#include "common/log_file.h"
#include "logtrace_failure.h"

namespace logtrace {

void RefuseDestroyed(FailureState& failure);
void RefusePath(FailureState& failure, const char* refusal);

// Takes `path` as a logger's path into `logPath`: null when it fits; else its refusal,
// recorded in `failure`, with `fileName` cleared so that no record goes to the last file.
const char* TakeLoggerPath(char (&logPath)[kPathBufferSize], char (&fileName)[kPathBufferSize],
                           const char* path, FailureState& failure);

// Whether a call goes on to its file: never once the logger is destroyed (`retired`), nor
// while its path is refused (`pathRefusal`, which `buildName`, building the period's file
// name, may set as well).
template <typename BuildName>
bool NameFile(const std::atomic<bool>& retired, const char* const& pathRefusal,
              FailureState& failure, BuildName buildName) {
    if (retired.load(std::memory_order_relaxed)) {
        RefuseDestroyed(failure);
        return false;
    }
    if (pathRefusal == nullptr) {
        buildName();
    }
    if (pathRefusal != nullptr) {
        RefusePath(failure, pathRefusal);
        return false;
    }
    return true;
}

// An opening of `fileName` failed: for want of a name, or by its file call.
void OpeningFailed(FailureState& failure, const char* fileName);

}  // namespace logtrace

#endif  // LOGTRACE_COMMON_LOGGER_REFUSALS_H
