// The free-space floor: the oldest periods removed one by one until the floor is met.
#include "common/free_space_floor.h"

#include <string.h>

namespace logtrace {

int KeepFreeSpace(const SweepTarget& target, unsigned int floorMB, const SYSTEMTIME& now) {
    const unsigned long long floor = static_cast<unsigned long long>(floorMB) << 20;
    char dir[kNameRoom];
    DirectoryOf(target, dir);
    unsigned long long free = 0;
    if (!os::FreeSpace(dir, &free)) {
        return -1;
    }
    Period current;
    if (free >= floor || !CurrentPeriod(target.kind, now, &current)) {
        return 0;
    }
    OwnFiles files;
    if (!ListOwnFiles(target, false, &files)) {
        return -1;
    }
    int removed = 0;
    for (size_t i = 0; i < files.Count() && free < floor;) {
        // One period at a time, both of its forms: half a period frees little and leaves
        // a gap in what stays.
        const Period period = files[i].period;
        if (AlwaysKept(period, current)) {
            break;  // sorted oldest first: the rest are kept too
        }
        for (; i < files.Count() && files[i].period.start == period.start; ++i) {
            char name[kNameRoom];
            if (OwnFileName(target, files[i], name) && strcmp(name, target.inUse) != 0 &&
                os::FileRemove(target.dir, name)) {
                ++removed;
            }
        }
        if (!os::FreeSpace(dir, &free)) {
            return removed > 0 ? removed : -1;
        }
    }
    return removed;
}

}  // namespace logtrace
