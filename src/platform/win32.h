// The one place that includes <windows.h>, trimmed to what the OS layer needs.
#ifndef LOGTRACE_PLATFORM_WIN32_H
#define LOGTRACE_PLATFORM_WIN32_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0602  // Windows 8: WaitOnAddress
#endif
#include <windows.h>

#endif  // LOGTRACE_PLATFORM_WIN32_H
