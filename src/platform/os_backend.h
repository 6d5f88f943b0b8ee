// What each backend supplies to the shared part of the OS layer (os_common.cpp).
#ifndef LOGTRACE_PLATFORM_OS_BACKEND_H
#define LOGTRACE_PLATFORM_OS_BACKEND_H

#include "platform/os.h"

namespace logtrace {
namespace os {

// The file calls, under the fault seam of os_common.cpp; same contracts as in os.h.
bool NativeFileOpenExisting(const char* name, FileHandle* file);
bool NativeFileCreateAlways(const char* name, FileHandle* file);
bool NativeFileRead(FileHandle file, void* buffer, size_t size, size_t* done);
bool NativeFileWrite(FileHandle file, const void* data, size_t size);
bool NativeFileSeek(FileHandle file, long long distance, SeekOrigin origin, long long* position);
bool NativeFileSize(FileHandle file, long long* size);
bool NativeFileClose(FileHandle file);

// The local clock; the test clock of os_common.cpp sits above it.
void ReadSystemLocalTime(SYSTEMTIME* time);

// Length in bytes of the character that starts at `text` in the current multibyte code
// page (1 when `*text` is the terminator); never reaches past the terminator.
size_t CharLength(const char* text);

}  // namespace os
}  // namespace logtrace

#endif  // LOGTRACE_PLATFORM_OS_BACKEND_H
