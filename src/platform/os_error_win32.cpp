// The OS layer's error codes on Windows: GetLastError and the system's message texts.
#include <stdio.h>

#include "platform/os_backend.h"

namespace logtrace {
namespace os {

// Gives failures their Windows numbers and texts: system failures and the layer's own refusals
// share one code space, so one lookup words both. The last error is per thread and must be read
// before another system call replaces it.
int NativeLastError() {
    return static_cast<int>(GetLastError());
}

// Also stands in when a call fails but leaves the last error at 0 (see Checked).
int NativeInjectedError() {
    return ERROR_IO_DEVICE;
}

int RefusalCode(Refusal refusal) {
    switch (refusal) {
        case Refusal::kNameTooLong:
            return ERROR_FILENAME_EXCED_RANGE;
        case Refusal::kFileTooLarge:
            return ERROR_FILE_TOO_LARGE;
        case Refusal::kMessageTooLong:
            return ERROR_INSUFFICIENT_BUFFER;
        case Refusal::kNoName:
            return ERROR_INVALID_NAME;
        case Refusal::kClosed:
            return ERROR_INVALID_HANDLE;
        case Refusal::kNotOurs:
            return ERROR_FILE_EXISTS;
        case Refusal::kRecordTooLong:
            return ERROR_INSUFFICIENT_BUFFER;
        case Refusal::kBadArgument:
            return ERROR_INVALID_PARAMETER;
        case Refusal::kUnexplained:
            return ERROR_IO_DEVICE;
    }
    // Reached only by a value outside the enumerators.
    return ERROR_INVALID_PARAMETER;
}

const char* NativeErrorText(int code, char* buffer, size_t size) {
    // Inserts stay unexpanded, as no arguments are passed for them.
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code), 0, buffer, static_cast<DWORD>(size), nullptr);
    // The system's texts end in a period and a line end.
    while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n' ||
                          buffer[length - 1] == '.' || buffer[length - 1] == ' ')) {
        --length;
    }
    // Zero when the lookup failed or trimming left nothing: code 5 would then read "error 5".
    if (length == 0) {
        snprintf(buffer, size, "error %d", code);
    } else {
        buffer[length] = '\0';
    }
    return buffer;
}

}  // namespace os
}  // namespace logtrace
