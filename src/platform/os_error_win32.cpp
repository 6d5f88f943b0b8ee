// The OS layer's error codes on Windows: GetLastError and the system's message texts.
#include <stdio.h>
#include <string.h>

#include "platform/os_backend.h"

namespace logtrace {
namespace os {

int NativeLastError() {
    return static_cast<int>(GetLastError());
}

int NativeInjectedError() {
    return ERROR_IO_DEVICE;
}

int NativeRefusalCode(Refusal refusal) {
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
        case Refusal::kUnexplained:
            return ERROR_IO_DEVICE;
    }
    return ERROR_INVALID_PARAMETER;
}

void NativeErrorText(int code, char* text, size_t size) {
    if (size == 0) {
        return;
    }
    char buffer[256] = {};
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
    // The system's texts end in a period and a line end.
    while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n' ||
                          buffer[length - 1] == '.' || buffer[length - 1] == ' ')) {
        --length;
    }
    if (length == 0) {
        length = static_cast<DWORD>(snprintf(buffer, sizeof buffer, "error %d", code));
    }
    const size_t kept = length < size - 1 ? length : size - 1;
    memcpy(text, buffer, kept);
    text[kept] = '\0';
}

}  // namespace os
}  // namespace logtrace
