// Calendar arithmetic on a call's own local time: the week of the year and the keys
// that tell one hour, day, week or month from every other.
#ifndef LOGTRACE_COMMON_PERIOD_H
#define LOGTRACE_COMMON_PERIOD_H

#include "platform/os.h"

namespace logtrace {

// Week of the year, 1-53: the day of the year (0 for 1 January) divided by 7, plus 1.
unsigned short GetWeekNo(const SYSTEMTIME& time);

// Keys of the period that holds `time`; each is at least 1, so 0 can mean "none".
unsigned int HourKey(const SYSTEMTIME& time);
unsigned int DayKey(const SYSTEMTIME& time);
unsigned int WeekKey(const SYSTEMTIME& time);
unsigned int MonthKey(const SYSTEMTIME& time);

}  // namespace logtrace

#endif  // LOGTRACE_COMMON_PERIOD_H
