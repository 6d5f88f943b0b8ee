// File helpers that both loggers share.
#include "common/log_file.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace logtrace {

void CopyPath(char (&buffer)[kPathBufferSize], const char* path) {
    memset(buffer, 0, sizeof buffer);
    if (path != nullptr) {
        strncpy(buffer, path, kPathBufferSize - 1);
    }
}

void CopyPathWhole(char (&buffer)[kPathBufferSize], const char* path) {
    memset(buffer, 0, sizeof buffer);
    if (path != nullptr) {
        os::MbsCopy(buffer, path, kPathBufferSize - 1);
    }
}

void FormatPath(char (&buffer)[kPathBufferSize], const char* format, ...) {
    memset(buffer, 0, sizeof buffer);
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);  // a cut name is still terminated
    va_end(args);
}

namespace {

void EnsureLogDirectory(const char* fileName) {
    const char* separator = os::FindLastPathSeparator(fileName);
    if (separator == nullptr || separator == fileName) {
        return;  // current directory, or the root
    }
    char directory[kPathBufferSize] = {};
    memcpy(directory, fileName, static_cast<size_t>(separator - fileName));
    if (!os::PathExists(directory)) {
        os::MakeDirectory(directory);  // a failure shows in the open that follows
    }
}

}  // namespace

bool OpenLogFileNamed(const char* fileName, os::FileHandle* file) {
    EnsureLogDirectory(fileName);
    if (!os::FileOpenExisting(fileName, file) && !os::FileCreateAlways(fileName, file)) {
        *file = nullptr;
        return false;
    }
    return true;
}

long long GetLogFileSize(os::FileHandle file) {
    long long size = 0;
    if (file == nullptr || !os::FileSize(file, &size)) {
        return 0;
    }
    return size;
}

namespace {

inline void TwoDigits(char* out, unsigned int value) {
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

void WriteClockText(char* out, const SYSTEMTIME& time) {
    TwoDigits(out, time.wHour);
    out[2] = ':';
    TwoDigits(out + 3, time.wMinute);
    out[5] = ':';
    TwoDigits(out + 6, time.wSecond);
    out[8] = ':';
    out[9] = static_cast<char>('0' + time.wMilliseconds / 100 % 10);
    TwoDigits(out + 10, time.wMilliseconds);
}

}  // namespace logtrace
