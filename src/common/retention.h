// Retention: which of a logger's old period files go, by count, age and total size, and
// the sweep of its directory that removes them.
#ifndef LOGTRACE_COMMON_RETENTION_H
#define LOGTRACE_COMMON_RETENTION_H

#include "platform/os.h"

namespace logtrace {

// The naming modes whose files a sweep considers; the digits their names carry.
enum class PeriodKind { kHour, kDay, kWeek, kMonth };

// Each rule is off at 0.
struct RetentionRules {
    unsigned keepFiles;    // the newest this many periods stay
    unsigned keepDays;     // a period that ended more than this many days ago goes
    unsigned keepTotalMB;  // newest first, the periods beyond this many megabytes go

    bool Any() const { return keepFiles != 0 || keepDays != 0 || keepTotalMB != 0; }
};

// A logger's files as a sweep sees them.
struct SweepTarget {
    const char* path;   // the logger's path: its directory and the names' prefix
    os::DirHandle dir;  // the logger's directory when it holds one; null: opened by its name
    PeriodKind kind;
    const char* extension;  // ".log" or ".xml"
    const char* inUse;      // the name of the file the logger holds open; "" for none
};

// Removes the logger's own period files that the rules let go: regular files in the
// directory of `target.path` named exactly prefix, the digits of a valid period of its
// kind and the extension, optionally followed by ".gz" (both names count as one period).
// The period of `now`, any later one and the one just before it always stay, and so does
// the file in use. Returns how many files were removed; -1 when the directory cannot be
// read. The directory is listed, and its files removed, through one handle: the logger's
// own, or one opened for the sweep. A file that cannot be removed stays, for the next
// sweep.
int SweepOldFiles(const SweepTarget& target, const RetentionRules& rules, const SYSTEMTIME& now);

// The sweep of a logger now (by the local clock): `mode` is its mark's naming bits, the
// same for both loggers (hour 1, day 2, week 4, month 8); any other mode has no periods,
// and nothing is removed.
int SweepLogger(const char* path, os::DirHandle dir, unsigned int mode, const char* extension,
                const char* inUse, const RetentionRules& rules);

}  // namespace logtrace

#endif  // LOGTRACE_COMMON_RETENTION_H
