// Calendar arithmetic for file periods and day banners.
#include "common/period.h"

namespace logtrace {

namespace {

bool IsLeapYear(unsigned int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned int DayOfYear(const SYSTEMTIME& time) {
    static const unsigned short kDaysBefore[12] = {0,   31,  59,  90,  120, 151,
                                                   181, 212, 243, 273, 304, 334};
    unsigned int month = time.wMonth >= 1 && time.wMonth <= 12 ? time.wMonth : 1u;
    unsigned int day = time.wDay >= 1 ? time.wDay - 1u : 0u;
    unsigned int leapDay = month > 2 && IsLeapYear(time.wYear) ? 1u : 0u;
    return kDaysBefore[month - 1] + leapDay + day;
}

}  // namespace

unsigned short GetWeekNo(const SYSTEMTIME& time) {
    return static_cast<unsigned short>(DayOfYear(time) / 7 + 1);
}

// 416 = 13 months of 32 days: unique per date, and small enough that the hour key of
// year 65535 still fits in 32 bits.
unsigned int DayKey(const SYSTEMTIME& time) {
    return time.wYear * 416u + (time.wMonth % 13u) * 32u + time.wDay % 32u + 1u;
}

unsigned int HourKey(const SYSTEMTIME& time) {
    return (DayKey(time) - 1u) * 24u + time.wHour % 24u + 1u;
}

unsigned int WeekKey(const SYSTEMTIME& time) {
    return time.wYear * 54u + GetWeekNo(time) + 1u;
}

unsigned int MonthKey(const SYSTEMTIME& time) {
    return time.wYear * 13u + time.wMonth % 13u + 1u;
}

}  // namespace logtrace
