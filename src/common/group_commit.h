// The turn of the call that holds a logger's lock: its own record and those of the calls
// queued behind it, a batch at a time.
#ifndef LOGTRACE_COMMON_GROUP_COMMIT_H
#define LOGTRACE_COMMON_GROUP_COMMIT_H

#include <stddef.h>

#include "common/compiler.h"
#include "platform/os.h"

namespace logtrace {

// A batch takes no more records once it holds this many bytes, so that no call waits
// behind an unbounded write. A hundred lines or so: more would hardly save a system call
// where a few threads wait at a time, and the holder's frame, which holds the batch, is
// probed page by page on Windows (under Wine a 96 KiB frame cost ~250 ns a call, a
// 40 KiB one ~50).
constexpr size_t kBatchTarget = 8 * 1024;

// A holder writes at most this many batches in one turn: it goes on only for calls that
// already sleep, which would otherwise take the lock only once they woke, and its own
// call waits for all of them.
constexpr int kMaxRounds = 4;

// The queued calls' work lies in their callers' stacks, in other cores' caches: read when
// its turn comes, each call's would cost the holder a hand-over between cores or two. The
// holder asks for the work of the calls queued this far ahead of the one it takes, and
// its first bytes: the part the holder reads and writes and the message's beginning.
constexpr int kAhead = 4;
constexpr size_t kWorkAhead = 192;

// `add(waiter)` takes a call's record into the batch, `full()` tells when the batch takes
// no more, `write()` writes it and gives its calls their results. `spinsLeft` is what
// remains of the turn's wait for company (os::kCompanySpins at its start). Returns the
// last call carried out, for the lock's Finish, which ends the turn (after it, the
// logger is the next holder's).
template <typename Add, typename Full, typename Write>
os::Waiter* HolderTurn(os::RecursiveLock& lock, os::Waiter* self, int spinsLeft, Add add, Full full,
                       Write write) {
    os::Waiter* first = self;
    os::Waiter* last = self;
    unsigned taken = 0;
    for (int round = 1;; ++round) {
        os::Waiter* ahead = first;  // the last call whose work was asked for
        int lead = 0;               // how many calls lie between the one added and `ahead`
        for (os::Waiter* next = first; next != nullptr;
             next = full() ? nullptr : lock.Company(last, taken, &spinsLeft)) {
            if (lead > 0) {
                --lead;
            } else {
                ahead = next;
            }
            for (os::Waiter* waiter; lead < kAhead && (waiter = lock.Behind(ahead)) != nullptr;
                 ++lead) {
                const char* work = static_cast<const char*>(waiter->work);
                for (size_t at = 0; at < kWorkAhead; at += 64) {
                    LOGTRACE_PREFETCH(work + at);
                }
                ahead = waiter;
            }
            add(next);
            taken += next == self ? 0 : 1;
            last = next;
        }
        write();
        // A call queued meanwhile that already sleeps would take the lock only once it
        // woke: the holder carries it out too, in another round.
        os::Waiter* next = lock.Behind(last);
        if (next == nullptr || round == kMaxRounds || !lock.Asleep(next)) {
            break;
        }
        lock.ReleaseCarriedOut(self, last, next);
        first = next;
    }
    return last;
}

// Ends the turn of a call that got the lock as `turn` tells, after it carried out the calls
// up to `last`: a holder's turn goes to the next call, a nested call leaves the hold it
// was in.
inline void EndTurn(os::RecursiveLock& lock, os::RecursiveLock::Turn turn, os::Waiter* self,
                    os::Waiter* last) {
    if (turn == os::RecursiveLock::Turn::kNested) {
        lock.Leave();
    } else {
        lock.Finish(self, last);
    }
}

// Gives each call of a batch that was written (`written`), or that a failed write left
// `stayed` bytes of in the file, its result: true for a record that is in the file whole.
// Each call's work is a `Pending` with the record's `end` in the batch (0: not in it) and
// the `result`, beside it: the holder has that cache line already, and the waiter's own
// line is written only once, when the call is let go.
template <typename Pending>
void SettleBatch(os::Waiter* first, os::Waiter* last, bool written, size_t stayed) {
    for (os::Waiter* waiter = first;; waiter = waiter->next.load(std::memory_order_relaxed)) {
        Pending& pending = *static_cast<Pending*>(waiter->work);
        if (pending.end != 0) {
            pending.result = written || pending.end <= stayed;
        }
        if (waiter == last) {
            break;
        }
    }
}

}  // namespace logtrace

#endif  // LOGTRACE_COMMON_GROUP_COMMIT_H
