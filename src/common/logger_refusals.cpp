// What both loggers refuse before a call reaches its file, and the reasons they give.
#include "common/logger_refusals.h"

#include <string.h>

#include "platform/os.h"

namespace logtrace {

// NameFile asks for this before it looks at the path, so a destroyed logger gives this reason even
// when its path is refused too.
void RefuseDestroyed(FailureState& failure) {
    failure.Refused(os::Refusal::kClosed, "the logger is destroyed");
}

// Records kNameTooLong whatever text `refusal` holds; NameFile passes the logger's stored one.
void RefusePath(FailureState& failure, const char* refusal) {
    failure.Refused(os::Refusal::kNameTooLong, refusal);
}

const char* TakeLoggerPath(char (&logPath)[kPathBufferSize], char (&fileName)[kPathBufferSize],
                           const char* path, FailureState& failure) {
    if (CopyPath(logPath, path)) {
        return nullptr;
    }
    memset(fileName, 0, sizeof fileName);
    failure.Begin();
    RefusePath(failure, kPathTooLong);
    // Kept as NameFile's `pathRefusal`, this non-null text refuses later calls before any name is
    // built.
    return kPathTooLong;
}

void OpeningFailed(FailureState& failure, const char* fileName) {
    if (fileName[0] == '\0') {
        failure.Refused(os::Refusal::kNoName, "no file name: no path or no naming mode");
    }
    failure.CallFailed("opening", fileName);
}

}  // namespace logtrace
