// The zone that logtrace-cat reads the files' times in. The loggers write the local time
// of the process that logs, without a zone: a reader elsewhere names the writer's zone.
#ifndef LOGTRACE_CAT_TIME_ZONE_H
#define LOGTRACE_CAT_TIME_ZONE_H

#include <string>

namespace logtrace_cat {

// Makes `zone` the process's local time zone (TZ) for every time worked out after it:
// a zone name of the system's database ("Asia/Shanghai", "UTC"), a zone file (":/path",
// or an absolute path), or a POSIX rule ("EST5EDT,M3.2.0,M11.1.0"). A name the system does
// not know is refused with the reason (the C library would take it as UTC in silence).
bool UseTimeZone(const std::string& zone, std::string* reason);

}  // namespace logtrace_cat

#endif  // LOGTRACE_CAT_TIME_ZONE_H
