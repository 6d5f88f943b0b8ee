// The leader's turn at a logger's lock: the records of the calls that hold the tickets
// from the oldest not carried out on, a batch at a time.
#ifndef LOGTRACE_COMMON_GROUP_COMMIT_H
#define LOGTRACE_COMMON_GROUP_COMMIT_H

#include <stddef.h>

#include "platform/os.h"

namespace logtrace {

// A batch takes no more records once it holds this many bytes, so that no call waits
// behind an unbounded write. A hundred lines or so: more would hardly save a system call
// where a few threads wait at a time, and the holder's frame, which holds the batch, is
// probed page by page on Windows (under Wine a 96 KiB frame cost ~250 ns a call, a
// 40 KiB one ~50).
constexpr size_t kBatchTarget = 8 * 1024;

// One turn of the leader: `add(waiter)` takes the work of each ticket from the oldest not
// carried out on, in ticket order, as long as its call has put it in its slot and
// `full()` is false; `write()` writes what was added and gives those calls their
// results. Returns the first ticket not carried out, for the lock's Finish.
template <typename Add, typename Full, typename Write>
unsigned int LeaderTurn(os::RecursiveLock& lock, Add add, Full full, Write write) {
    unsigned int next = lock.First();
    for (os::Waiter* waiter = lock.Published(next); waiter != nullptr && !full();
         waiter = lock.Published(next)) {
        add(waiter);
        ++next;
    }
    write();
    return next;
}

// Gives each call of a batch that was written (`written`), or that a failed write left
// `stayed` bytes of in the file, its result: true for a record that is in the file whole.
// The batch holds the tickets from `first`'s to `last`'s; `endOf(waiter)` is where the
// call's record ends in the batch (0: not in it).
template <typename EndOf>
void SettleBatch(os::RecursiveLock& lock, os::Waiter* first, os::Waiter* last, bool written,
                 size_t stayed, EndOf endOf) {
    for (os::Waiter* waiter = first;; waiter = lock.After(waiter)) {
        const size_t end = endOf(waiter);
        if (end != 0) {
            waiter->result = written || end <= stayed;
        }
        if (waiter == last) {
            break;
        }
    }
}

}  // namespace logtrace

#endif  // LOGTRACE_COMMON_GROUP_COMMIT_H
