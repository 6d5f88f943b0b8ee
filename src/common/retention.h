// Retention: which of a logger's old period files go, by count, age and total size, and
// the sweep of its directory that removes them.
#ifndef LOGTRACE_COMMON_RETENTION_H
#define LOGTRACE_COMMON_RETENTION_H

#include <stdlib.h>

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
    const char* path;  // the logger's path: its directory and the names' prefix
    PeriodKind kind;
    const char* extension;  // ".log" or ".xml"
    const char* inUse;      // the name of the file the logger holds open; "" for none
    // The logger's directory when it holds one; null: opened by its name for the listing.
    os::DirHandle dir = nullptr;
};

// The local time a period covers, in minutes from 1970: [start, end).
struct Period {
    long long start;
    long long end;
};

constexpr size_t kMaxDigits = 10;
// Room for a directory of up to 255 bytes, a separator and a name of up to 255.
constexpr size_t kNameRoom = 2 * 256 + 1;
// What a compression's temporary file adds to the name of the file it compresses.
constexpr char kTemporarySuffix[] = ".gz.tmp";

// The forms of a period's file: its name, its compressed name (".gz" behind it), and the
// temporary file of a compression under way or cut short.
enum class FileForm { kPlain, kCompressed, kTemporary };

// One file of the logger's own.
struct OwnFile {
    Period period;
    long long size;
    FileForm form;
    char digits[kMaxDigits + 1];
};

// The logger's own files that a listing found, oldest period first (the forms of one
// period side by side); the array is on the heap.
class OwnFiles {
  public:
    OwnFiles() = default;
    ~OwnFiles() { free(m_Files); }
    OwnFiles(const OwnFiles&) = delete;
    OwnFiles& operator=(const OwnFiles&) = delete;
    void Take(OwnFile* files, size_t count) {
        free(m_Files);
        m_Files = files;
        m_Count = count;
    }
    size_t Count() const { return m_Count; }
    const OwnFile& operator[](size_t i) const { return m_Files[i]; }

  private:
    OwnFile* m_Files = nullptr;
    size_t m_Count = 0;
};

// Lists the regular files in the directory of `target.path` whose names are the logger's
// own (as SweepOldFiles says), with `temporaries` also the temporary files of its
// compressions. False when the directory cannot be read or memory runs out.
bool ListOwnFiles(const SweepTarget& target, bool temporaries, OwnFiles* files);
// The full name of one of them; false when it does not fit.
bool OwnFileName(const SweepTarget& target, const OwnFile& file, char (&name)[kNameRoom]);
// The directory of the logger's path: "." for a bare prefix.
void DirectoryOf(const SweepTarget& target, char (&dir)[kNameRoom]);
// The period of `now`; false for a clock no calendar has.
bool CurrentPeriod(PeriodKind kind, const SYSTEMTIME& now, Period* period);
// The periods that neither retention, compression nor the free-space floor ever touch:
// the current one, any later one (a clock set back) and the one just before (a follower
// may still be reading it).
bool AlwaysKept(const Period& period, const Period& current);
// The kind of periods of a mark's naming bits (hour 1, day 2, week 4, month 8); false for
// any other mode, which has none.
bool PeriodKindOf(unsigned int mode, PeriodKind* kind);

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
