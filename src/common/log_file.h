// File helpers that both loggers share: path buffers, the log directory, the file size
// and the fixed-width time text.
#ifndef LOGTRACE_COMMON_LOG_FILE_H
#define LOGTRACE_COMMON_LOG_FILE_H

#include "platform/os.h"

namespace logtrace {

constexpr unsigned int kPathBufferSize = 256;

// Clears the buffer and copies at most 255 bytes of `path` (null counts as empty).
void CopyPath(char (&buffer)[kPathBufferSize], const char* path);
// The same, but never cuts a multibyte character in half (at most 255 bytes).
void CopyPathWhole(char (&buffer)[kPathBufferSize], const char* path);

// Opens a log file for writing, with read sharing: the existing file, else a new one
// (create-always). First the directory part of the name (up to its last separator) is
// created when missing, one level deep; a name without one lives in the current
// directory. False, with `*file` null, when neither open nor create succeeds (a failed
// directory creation shows here too).
bool OpenLogFileNamed(const char* fileName, os::FileHandle* file);

// Size of the open file; 0 when no file is open or its size cannot be read.
long long GetLogFileSize(os::FileHandle file);

// Formats into the cleared buffer with a bound of 255 bytes; a longer result is cut.
void FormatPath(char (&buffer)[kPathBufferSize], const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Writes "HH:MM:SS:mmm" (12 bytes, no terminator), digit by digit.
void WriteClockText(char* out, const SYSTEMTIME& time);

}  // namespace logtrace

#endif  // LOGTRACE_COMMON_LOG_FILE_H
