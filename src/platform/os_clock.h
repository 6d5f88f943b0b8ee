// The backends' own clock, under the test clock of os_common.cpp.
#ifndef LOGTRACE_PLATFORM_OS_CLOCK_H
#define LOGTRACE_PLATFORM_OS_CLOCK_H

#include "platform/os.h"

namespace logtrace {
namespace os {

void ReadSystemLocalTime(SYSTEMTIME* time);

}  // namespace os
}  // namespace logtrace

#endif  // LOGTRACE_PLATFORM_OS_CLOCK_H
