// The free-space floor: a logger's oldest periods give way when the disk they share with
// other programs runs low.
#ifndef LOGTRACE_COMMON_FREE_SPACE_FLOOR_H
#define LOGTRACE_COMMON_FREE_SPACE_FLOOR_H

#include "common/retention.h"
#include "platform/os.h"

namespace logtrace {

// While the file system of the logger's directory has less than `floorMB` megabytes free
// for this process, removes the logger's own period files (as retention names them, both
// forms), oldest period first, never the current one, a later one, the one just before it
// or the file in use, until the floor is met or none is left. Returns how many files were
// removed; -1 when the free space or the directory cannot be read.
int KeepFreeSpace(const SweepTarget& target, unsigned int floorMB, const SYSTEMTIME& now);

}  // namespace logtrace

#endif  // LOGTRACE_COMMON_FREE_SPACE_FLOOR_H
