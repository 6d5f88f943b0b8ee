// What each backend supplies to the shared part of the OS layer (os_common.cpp).
#ifndef LOGTRACE_PLATFORM_OS_BACKEND_H
#define LOGTRACE_PLATFORM_OS_BACKEND_H

#include "platform/os.h"

namespace logtrace {
namespace os {

// The local clock; the test clock of os_common.cpp sits above it.
void ReadSystemLocalTime(SYSTEMTIME* time);

// Length in bytes of the character that starts at `text` in the current multibyte code
// page (1 when `*text` is the terminator); never reaches past the terminator.
size_t CharLength(const char* text);

}  // namespace os
}  // namespace logtrace

#endif  // LOGTRACE_PLATFORM_OS_BACKEND_H
