// Retention: the periods that a logger's file names stand for, and the sweep that removes
// the old ones by count, age and total size.
#include "common/retention.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/period.h"

namespace logtrace {

namespace {

constexpr long long kMinutesPerDay = 24 * 60;
constexpr long long kMsPerMinute = 60 * 1000;

bool IsLeapYear(unsigned year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(unsigned year, unsigned month) {
    static const unsigned char kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1u : 0u);
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
long long DaysFromCivil(long long year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

size_t DigitCount(PeriodKind kind) {
    switch (kind) {
        case PeriodKind::kHour:
            return 10;
        case PeriodKind::kMonth:
            return 6;
        default:
            return 8;  // days and weeks alike: YYYYMMDD, YYYYMMWW
    }
}

unsigned Number(const char* digits, size_t count) {
    unsigned value = 0;
    for (size_t i = 0; i < count; ++i) {
        value = value * 10 + static_cast<unsigned>(digits[i] - '0');
    }
    return value;
}

// The period that a name's digits stand for; false when they stand for none (a month 13,
// 30 February, hour 24, a week that the month has no day of).
bool ParsePeriod(const char* digits, PeriodKind kind, Period* period) {
    const unsigned year = Number(digits, 4);
    const unsigned month = Number(digits + 4, 2);
    if (year == 0 || month < 1 || month > 12) {
        return false;
    }
    const unsigned days = DaysInMonth(year, month);
    const long long first = DaysFromCivil(year, month, 1);
    const unsigned day = kind == PeriodKind::kMonth ? 1 : Number(digits + 6, 2);
    switch (kind) {
        case PeriodKind::kMonth:
            period->start = first * kMinutesPerDay;
            period->end = (first + days) * kMinutesPerDay;
            return true;
        case PeriodKind::kWeek: {
            // The weeks of the year (day of the year / 7 + 1) cut at the month's ends.
            const unsigned week = day;
            const long long yearStart = DaysFromCivil(year, 1, 1);
            const long long monthFirst = first - yearStart;
            const long long monthEnd = monthFirst + days;  // exclusive
            if (week < monthFirst / 7 + 1 || week > (monthEnd - 1) / 7 + 1) {
                return false;
            }
            const long long from = monthFirst > (week - 1) * 7 ? monthFirst : (week - 1) * 7;
            const long long to = monthEnd < week * 7 ? monthEnd : week * 7;
            period->start = (yearStart + from) * kMinutesPerDay;
            period->end = (yearStart + to) * kMinutesPerDay;
            return true;
        }
        default:
            break;
    }
    if (day < 1 || day > days) {
        return false;
    }
    period->start = (first + day - 1) * kMinutesPerDay;
    period->end = period->start + kMinutesPerDay;
    if (kind == PeriodKind::kHour) {
        const unsigned hour = Number(digits + 8, 2);
        if (hour > 23) {
            return false;
        }
        period->start += hour * 60;
        period->end = period->start + 60;
    }
    return true;
}

// The digits a logger of `kind` names the period of `time` with.
void DigitsOf(const SYSTEMTIME& time, PeriodKind kind, char (&digits)[kMaxDigits + 1]) {
    switch (kind) {
        case PeriodKind::kHour:
            snprintf(digits, sizeof digits, "%04u%02u%02u%02u", time.wYear % 10000u,
                     time.wMonth % 100u, time.wDay % 100u, time.wHour % 100u);
            break;
        case PeriodKind::kDay:
            snprintf(digits, sizeof digits, "%04u%02u%02u", time.wYear % 10000u, time.wMonth % 100u,
                     time.wDay % 100u);
            break;
        case PeriodKind::kWeek:
            snprintf(digits, sizeof digits, "%04u%02u%02u", time.wYear % 10000u, time.wMonth % 100u,
                     GetWeekNo(time) % 100u);
            break;
        case PeriodKind::kMonth:
            snprintf(digits, sizeof digits, "%04u%02u", time.wYear % 10000u, time.wMonth % 100u);
            break;
    }
}

// What the directory walk collects.
struct Walk {
    const SweepTarget* target;
    const char* prefix;  // the name part of the logger's path
    size_t prefixLength;
    size_t digitCount;
    size_t extensionLength;
    size_t dirLength;   // bytes of the path before the names' prefix
    os::DirHandle dir;  // the directory listed, through which its files go
    bool ownDir;        // `dir` was opened for the walk (the logger held none)
    OwnFile* candidates;
    size_t count;
    size_t capacity;
    bool outOfMemory;
    bool temporaries;  // temporary files of a compression are listed too
};

void Visit(void* context, const char* name, const os::DirEntry& entry) {
    Walk& walk = *static_cast<Walk*>(context);
    const size_t length = strlen(name);
    const size_t plain = walk.prefixLength + walk.digitCount + walk.extensionLength;
    const size_t temporary = plain + sizeof kTemporarySuffix - 1;
    if ((length != plain && length != plain + 3 && (!walk.temporaries || length != temporary)) ||
        !os::SameNameBytes(name, walk.prefix, walk.prefixLength)) {
        return;
    }
    const char* digits = name + walk.prefixLength;
    for (size_t i = 0; i < walk.digitCount; ++i) {
        if (digits[i] < '0' || digits[i] > '9') {
            return;
        }
    }
    const char* extension = digits + walk.digitCount;
    const char* suffix = extension + walk.extensionLength;
    if (!os::SameNameBytes(extension, walk.target->extension, walk.extensionLength) ||
        (length == plain + 3 && !os::SameNameBytes(suffix, ".gz", 3)) ||
        (length == temporary &&
         !os::SameNameBytes(suffix, kTemporarySuffix, sizeof kTemporarySuffix - 1))) {
        return;
    }
    OwnFile candidate;
    if (!ParsePeriod(digits, walk.target->kind, &candidate.period) ||
        !os::RegularFileSize(entry, &candidate.size)) {
        return;  // no period of ours, or no regular file (a directory, a link)
    }
    candidate.form = length == plain       ? FileForm::kPlain
                     : length == plain + 3 ? FileForm::kCompressed
                                           : FileForm::kTemporary;
    memcpy(candidate.digits, digits, walk.digitCount);
    candidate.digits[walk.digitCount] = '\0';
    if (walk.count == walk.capacity) {
        const size_t capacity = walk.capacity == 0 ? 64 : walk.capacity * 2;
        void* grown = realloc(walk.candidates, capacity * sizeof(OwnFile));
        if (grown == nullptr) {
            walk.outOfMemory = true;
            return;
        }
        walk.candidates = static_cast<OwnFile*>(grown);
        walk.capacity = capacity;
    }
    walk.candidates[walk.count++] = candidate;
}

int NewestFirst(const void* a, const void* b) {
    const long long x = static_cast<const OwnFile*>(a)->period.start;
    const long long y = static_cast<const OwnFile*>(b)->period.start;
    return x > y ? -1 : (x < y ? 1 : 0);
}

int OldestFirst(const void* a, const void* b) {
    return NewestFirst(b, a);
}

// Lists the logger's own files into `walk`, through the directory the logger holds or one
// opened for the walk (EndWalk closes it); false when the directory cannot be read or
// memory ran out.
bool ListInto(const SweepTarget& target, bool temporaries, Walk* walk) {
    *walk = Walk{};
    walk->target = &target;
    walk->dirLength = os::DirectoryPartLength(target.path);
    walk->prefix = target.path + walk->dirLength;
    walk->prefixLength = strlen(walk->prefix);
    walk->digitCount = DigitCount(target.kind);
    walk->extensionLength = strlen(target.extension);
    walk->temporaries = temporaries;
    walk->dir = target.dir;
    char dir[kNameRoom];
    DirectoryOf(target, dir);
    if (walk->dir == nullptr) {
        walk->ownDir = os::DirectoryOpen(dir, &walk->dir, false);
        if (!walk->ownDir) {
            return false;
        }
    }
    return os::ListDirectory(walk->dir, dir, Visit, walk) && !walk->outOfMemory;
}

void Sort(Walk* walk, int (*order)(const void*, const void*)) {
    if (walk->count > 1) {  // none: no array at all
        qsort(walk->candidates, walk->count, sizeof(OwnFile), order);
    }
}

void EndWalk(Walk* walk) {
    free(walk->candidates);
    walk->candidates = nullptr;
    if (walk->ownDir) {
        os::DirectoryClose(walk->dir);
    }
}

}  // namespace

void DirectoryOf(const SweepTarget& target, char (&dir)[kNameRoom]) {
    // "/app_" lists "/", "logs/app_" lists "logs" (and on Windows "C:app_" the drive's
    // current directory "C:"). A part of a 255-byte path always fits.
    bool makeable = false;
    os::DirectoryOfPart(target.path, os::DirectoryPartLength(target.path), dir, sizeof dir,
                        &makeable);
}

bool OwnFileName(const SweepTarget& target, const OwnFile& file, char (&name)[kNameRoom]) {
    static const char* const kSuffixes[] = {"", ".gz", kTemporarySuffix};
    const int length = snprintf(name, sizeof name, "%s%s%s%s", target.path, file.digits,
                                target.extension, kSuffixes[static_cast<int>(file.form)]);
    return length >= 0 && static_cast<size_t>(length) < sizeof name;
}

bool ListOwnFiles(const SweepTarget& target, bool temporaries, OwnFiles* files) {
    Walk walk;
    const bool listed = ListInto(target, temporaries, &walk);
    if (listed) {
        Sort(&walk, OldestFirst);
        files->Take(walk.candidates, walk.count);
        walk.candidates = nullptr;
    }
    EndWalk(&walk);
    return listed;
}

bool CurrentPeriod(PeriodKind kind, const SYSTEMTIME& now, Period* period) {
    char digits[kMaxDigits + 1];
    DigitsOf(now, kind, digits);
    return ParsePeriod(digits, kind, period);
}

bool AlwaysKept(const Period& period, const Period& current) {
    // The current period, any later one (a clock set back) and the one just before (a
    // follower may still be reading it).
    return period.start >= current.start || period.end == current.start;
}

bool PeriodKindOf(unsigned int mode, PeriodKind* kind) {
    switch (mode) {
        case 0x01:
            *kind = PeriodKind::kHour;
            return true;
        case 0x02:
            *kind = PeriodKind::kDay;
            return true;
        case 0x04:
            *kind = PeriodKind::kWeek;
            return true;
        case 0x08:
            *kind = PeriodKind::kMonth;
            return true;
        default:
            return false;  // a single file, or no naming mode
    }
}

namespace {

// Removes one file of a period; true when it is gone.
bool RemoveFile(const Walk& walk, const OwnFile& file) {
    char name[kNameRoom];
    return OwnFileName(*walk.target, file, name) && strcmp(name, walk.target->inUse) != 0 &&
           os::FileRemove(walk.dir, name);
}

}  // namespace

int SweepOldFiles(const SweepTarget& target, const RetentionRules& rules, const SYSTEMTIME& now) {
    Period current;
    if (!rules.Any() || !CurrentPeriod(target.kind, now, &current)) {
        return 0;  // no rule, or a clock no calendar has: nothing can be told old
    }
    const long long nowMs = (DaysFromCivil(now.wYear, now.wMonth, now.wDay) * kMinutesPerDay +
                             now.wHour * 60 + now.wMinute) *
                                kMsPerMinute +
                            now.wSecond * 1000 + now.wMilliseconds;

    Walk walk;
    const bool listed = ListInto(target, false, &walk);
    int removed = 0;
    if (listed) {
        Sort(&walk, NewestFirst);
        const long long sizeLimit = static_cast<long long>(rules.keepTotalMB) << 20;
        const long long ageLimitMs =
            static_cast<long long>(rules.keepDays) * kMinutesPerDay * kMsPerMinute;
        long long total = 0;
        size_t rank = 0;
        for (size_t i = 0; i < walk.count; ++rank) {
            // A period's files (the name and its compressed form) lie side by side.
            size_t end = i;
            long long size = 0;
            for (; end < walk.count &&
                   walk.candidates[end].period.start == walk.candidates[i].period.start;
                 ++end) {
                size += walk.candidates[end].size;
            }
            total += size;
            const Period& period = walk.candidates[i].period;
            const bool kept = AlwaysKept(period, current);
            const bool old =
                (rules.keepFiles != 0 && rank >= rules.keepFiles) ||
                (rules.keepDays != 0 && nowMs - period.end * kMsPerMinute > ageLimitMs) ||
                (rules.keepTotalMB != 0 && total > sizeLimit);
            for (; i < end; ++i) {
                if (!kept && old && RemoveFile(walk, walk.candidates[i])) {
                    ++removed;
                }
            }
        }
    }
    EndWalk(&walk);
    return listed ? removed : -1;
}

int SweepLogger(const char* path, os::DirHandle dir, unsigned int mode, const char* extension,
                const char* inUse, const RetentionRules& rules) {
    PeriodKind kind;
    if (!PeriodKindOf(mode, &kind) || !rules.Any()) {
        return 0;
    }
    SYSTEMTIME now;
    os::ReadLocalTime(&now);
    return SweepOldFiles({path, kind, extension, inUse, dir}, rules, now);
}

}  // namespace logtrace
