// The loggers' lock: a queue lock (one waiter per call, in the caller's stack, linked in
// arrival order) whose holder may carry out the work of the calls queued behind it.
#include <new>

#include "logtrace_os.h"
#include "platform/os.h"
#include "platform/os_backend.h"

namespace logtrace {
namespace os {

namespace {

struct QueueLock {
    std::atomic<Waiter*> tail;     // the last call queued; null: the lock is free
    Waiter* head;                  // the holder's waiter; touched by the holder only
    std::atomic<uintptr_t> owner;  // the holder's thread; 0 between holders
    // The holder's nesting: the library's own calls nest a few levels at most.
    uint16_t depth;
    // Waiters sleep at once, all on `woken`: a turn that syncs to disk lasts
    // milliseconds, and spinning through its first microseconds would only burn a core.
    std::atomic<bool> sleepAtOnce;
    // How many calls the last turn carried out besides the holder's own (at most 255);
    // the holder's only.
    uint8_t crowd;
    // Counts the wakes of the waiters that sleep together: a holder that lets several of
    // them go wakes them all with one call.
    std::atomic<uint32_t> woken;
};
static_assert(sizeof(QueueLock) == sizeof(RecursiveLock), "the lock's storage is its members");
static_assert(alignof(QueueLock) <= alignof(RecursiveLock), "the lock's storage is aligned");

// A waiter's states. A waiter that stops spinning announces its sleep, on its own state or
// together with the others on the lock's `woken`, so that the one who changes its state
// knows to wake it.
enum : uint32_t { kQueued, kSleeping, kSleepingTogether, kHolder, kCarriedOut };

// About 50 us (a pause takes ~25-40 ns on the machines measured): a few holders' turns,
// each a few records composed and one write. A waiter carried out within it never
// sleeps; one that waits longer costs no core meanwhile. Shorter spins cost more than
// they save where a sleep and its wake-up take ~5 us of CPU and tens of microseconds of
// latency (a virtual machine's idle core wakes slowly): at half this spin, one call in a
// thousand waited for a wake-up at 8 threads (p99.9 ~130 us against ~60 us), and the
// next holder would sleep through its turn.
constexpr int kSpins = 1600;

QueueLock* Queue(unsigned char* storage) {
    return reinterpret_cast<QueueLock*>(storage);
}
const QueueLock* Queue(const unsigned char* storage) {
    return reinterpret_cast<const QueueLock*>(storage);
}

// Waits until the waiter's state is no longer kQueued and returns the new state.
uint32_t AwaitTurn(QueueLock* lock, Waiter* waiter) {
    if (lock->sleepAtOnce.load(std::memory_order_relaxed)) {
        uint32_t state = kQueued;
        if (waiter->state.compare_exchange_strong(state, kSleepingTogether,
                                                  std::memory_order_acquire)) {
            for (;;) {
                // The count first: a wake after this look changes it, and the sleep returns
                // at once.
                const uint32_t seen = lock->woken.load(std::memory_order_acquire);
                state = waiter->state.load(std::memory_order_acquire);
                if (state != kSleepingTogether) {
                    break;
                }
                WaitWhile(&lock->woken, seen);
            }
        }
        return state;
    }
    for (int spin = 0; spin < kSpins; ++spin) {
        const uint32_t state = waiter->state.load(std::memory_order_acquire);
        if (state != kQueued) {
            return state;
        }
        CpuRelax();
    }
    uint32_t state = kQueued;
    if (waiter->state.compare_exchange_strong(state, kSleeping, std::memory_order_acquire)) {
        do {
            WaitWhile(&waiter->state, kSleeping);
            state = waiter->state.load(std::memory_order_acquire);
        } while (state == kSleeping);
    }
    return state;
}

// Gives the waiter its new state; after this the waiter may be gone. True when it sleeps
// together with others, to be woken by WakeTogether.
bool Release(Waiter* waiter, uint32_t state) {
    const uint32_t was = waiter->state.exchange(state, std::memory_order_acq_rel);
    if (was == kSleeping) {
        WakeOne(&waiter->state);
    }
    return was == kSleepingTogether;
}

// Wakes every waiter that sleeps together: those let go return, the others sleep again.
void WakeTogether(QueueLock* lock) {
    lock->woken.fetch_add(1, std::memory_order_acq_rel);
    WakeSleepers(&lock->woken);
}

// The first of the calls that the holder, whose waiter is `own`, carried out up to `last`;
// null when it carried out none.
Waiter* FirstCarriedOut(Waiter* own, Waiter* last) {
    return own == last ? nullptr : own->next.load(std::memory_order_acquire);
}

// Lets the calls from `first` to `last` return, their work carried out. Each link is read
// before its waiter is let go: the waiter's stack may be gone right after. True when one
// of them sleeps together with others.
bool ReturnCarriedOut(Waiter* first, Waiter* last) {
    bool together = false;
    for (Waiter* done = first; done != nullptr;) {
        Waiter* following = done == last ? nullptr : done->next.load(std::memory_order_acquire);
        together |= Release(done, kCarriedOut);
        done = following;
    }
    return together;
}

void TakeOver(QueueLock* lock, Waiter* waiter) {
    lock->head = waiter;
    lock->owner.store(ThisThreadId(), std::memory_order_relaxed);
    lock->depth = 1;
}

}  // namespace

RecursiveLock::RecursiveLock() {
    QueueLock* lock = new (m_Storage) QueueLock;
    lock->sleepAtOnce.store(false, std::memory_order_relaxed);
    lock->woken.store(0, std::memory_order_relaxed);
    MakeFreeInChild();
}

void RecursiveLock::SleepAtOnce(bool atOnce) {
    Queue(m_Storage)->sleepAtOnce.store(atOnce, std::memory_order_relaxed);
}

void RecursiveLock::MakeFreeInChild() {
    QueueLock* lock = Queue(m_Storage);
    lock->tail.store(nullptr, std::memory_order_relaxed);
    lock->head = nullptr;
    lock->owner.store(0, std::memory_order_relaxed);
    lock->depth = 0;
    lock->crowd = 0;
}

bool RecursiveLock::HeldByThisThread() const {
    return Queue(m_Storage)->owner.load(std::memory_order_relaxed) == ThisThreadId();
}

RecursiveLock::Turn RecursiveLock::EnterOrHandOver(Waiter* waiter) {
    QueueLock* lock = Queue(m_Storage);
    waiter->next.store(nullptr, std::memory_order_relaxed);
    waiter->state.store(kQueued, std::memory_order_relaxed);
    // Queued behind its own hold, the thread would wait for itself.
    if (HeldByThisThread() && !SettleForkInChild()) {
        ++lock->depth;
        return Turn::kNested;
    }
    Waiter* before = lock->tail.exchange(waiter, std::memory_order_acq_rel);
    if (before != nullptr) {
        before->next.store(waiter, std::memory_order_release);
        if (AwaitTurn(lock, waiter) == kCarriedOut) {
            return Turn::kCarriedOut;
        }
    }
    TakeOver(lock, waiter);
    return Turn::kHolder;
}

void RecursiveLock::Enter(Waiter* waiter) {
    // No holder carries a lock-only call out: it gets its turn, or holds the lock again.
    waiter->work = nullptr;
    EnterOrHandOver(waiter);
}

void RecursiveLock::Leave() {
    QueueLock* lock = Queue(m_Storage);
    if (--lock->depth == 0) {
        Finish(lock->head, lock->head);
    }
}

Waiter* RecursiveLock::Behind(Waiter* waiter) const {
    Waiter* next = waiter->next.load(std::memory_order_acquire);
    return next != nullptr && next->work != nullptr ? next : nullptr;
}

Waiter* RecursiveLock::Company(Waiter* last, unsigned taken, int* spinsLeft) const {
    Waiter* next = Behind(last);
    const unsigned expected = Queue(m_Storage)->crowd;
    // A call queued behind `last` that only needs the lock is no company: it gets the
    // lock next, after this write.
    while (next == nullptr && last->next.load(std::memory_order_relaxed) == nullptr &&
           (taken < expected) && (*spinsLeft > 0)) {
        CpuRelax();
        --*spinsLeft;
        next = Behind(last);
    }
    return next;
}

void RecursiveLock::Finish(Waiter* own, Waiter* last) {
    QueueLock* lock = Queue(m_Storage);
    unsigned carried = 0;
    for (Waiter* done = own; done != last && carried < 255;
         done = done->next.load(std::memory_order_relaxed)) {
        ++carried;
    }
    lock->crowd = static_cast<uint8_t>(carried);
    lock->head = nullptr;
    lock->depth = 0;
    lock->owner.store(0, std::memory_order_relaxed);
    Waiter* next = last->next.load(std::memory_order_acquire);
    if (next == nullptr) {
        Waiter* expected = last;
        if (!lock->tail.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) {
            // A call has just queued behind `last` and is about to link itself.
            while ((next = last->next.load(std::memory_order_acquire)) == nullptr) {
                CpuRelax();
            }
        }
    }
    Waiter* done = FirstCarriedOut(own, last);
    bool together = next != nullptr && Release(next, kHolder);
    together |= ReturnCarriedOut(done, last);
    if (together) {
        WakeTogether(lock);
    }
}

void RecursiveLock::ReleaseCarriedOut(Waiter* own, Waiter* last, Waiter* next) {
    Waiter* done = FirstCarriedOut(own, last);
    // `last` is not the queue's tail (`next` is behind it): no call links itself to a
    // waiter that goes now.
    own->next.store(next, std::memory_order_relaxed);
    if (ReturnCarriedOut(done, last)) {
        WakeTogether(Queue(m_Storage));
    }
}

bool RecursiveLock::Asleep(const Waiter* waiter) const {
    const uint32_t state = waiter->state.load(std::memory_order_relaxed);
    return state == kSleeping || state == kSleepingTogether;
}

}  // namespace os
}  // namespace logtrace
