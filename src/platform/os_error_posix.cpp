// The OS layer's error codes on POSIX: errno and its texts.
#include <errno.h>
#include <string.h>

#include "platform/os_backend.h"

namespace logtrace {
namespace os {

namespace {

// strerror_r comes in two forms: the GNU one returns the text, the POSIX one fills the
// buffer. The C library has one of them, so the other overload goes unused.
[[maybe_unused]] const char* TextOf(const char* text, const char*) {
    return text;
}
[[maybe_unused]] const char* TextOf(int result, const char* buffer) {
    return result == 0 ? buffer : "unknown error";
}

}  // namespace

int NativeLastError() {
    return errno;
}

int NativeInjectedError() {
    return EIO;
}

int RefusalCode(Refusal refusal) {
    switch (refusal) {
        case Refusal::kNameTooLong:
            return ENAMETOOLONG;
        case Refusal::kFileTooLarge:
            return EFBIG;
        case Refusal::kMessageTooLong:
            return EMSGSIZE;
        case Refusal::kNoName:
            return ENOENT;
        case Refusal::kClosed:
            return EBADF;
        case Refusal::kNotOurs:
            return EEXIST;
        case Refusal::kRecordTooLong:
            return EMSGSIZE;
        case Refusal::kBadArgument:
            return EINVAL;
        case Refusal::kUnexplained:
            return EIO;
    }
    return EINVAL;
}

const char* NativeErrorText(int code, char* buffer, size_t size) {
    return TextOf(strerror_r(code, buffer, size), buffer);
}

}  // namespace os
}  // namespace logtrace
