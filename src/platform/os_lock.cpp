// The loggers' lock: tickets in arrival order, a slot per ticket for the call's work, and
// one word that says which tickets are carried out and whether a leader holds the lock.
#include <stddef.h>

#include <new>

#include "logtrace_os.h"
#include "platform/os.h"
#include "platform/os_backend.h"

namespace logtrace {
namespace os {

namespace {

constexpr size_t kLine = 64;

// Tickets count modulo 2^31: the watched word holds the first ticket not carried out
// beside the leader's bit. Far fewer tickets than 2^30 are ever outstanding (one per
// waiting call), so the order of two tickets is the sign of their distance.
constexpr uint32_t kTicketMask = 0x7fffffffu;
constexpr uint32_t kHeld = 1;

struct alignas(kLine) Slot : Waiter {};

struct alignas(kLine) TicketLock {
    alignas(kLine) std::atomic<uint32_t> issued;  // the next ticket; taken by every call
    // The waiters' word: (first ticket not carried out) * 2 + kHeld while a leader holds
    // the lock. A leader's Finish changes it once for the whole batch.
    alignas(kLine) std::atomic<uint32_t> word;
    std::atomic<uint32_t> sleepers;  // calls asleep on `word`
    std::atomic<uint32_t> setters;   // calls without work waiting for the lock
    std::atomic<bool> sleepAtOnce;
    alignas(kLine) std::atomic<uintptr_t> owner;  // the holder's thread; 0 between holders
    unsigned depth;                               // the holder's nesting
    Slot slots[kLockSlots];
};

static_assert(sizeof(TicketLock) + kLine - 8 <= sizeof(RecursiveLock),
              "the lock's storage holds its members on their own cache lines");
static_assert(kLockSlots > 0 && (kTicketMask + 1u) % kLockSlots == 0,
              "a ticket's slot stays the same across the ticket counter's wrap");

// About 20 us (a pause takes ~25 ns on the machines measured, up to ~40 ns on others): the
// time of a leader's turn, a few records composed and one write. A call carried out
// within it never sleeps; one that waits longer costs no core meanwhile. Shorter spins
// cost more than they save where a sleep and its wake-up take ~5 us of CPU (a virtual
// machine's idle core wakes slowly).
constexpr int kSpins = 800;

TicketLock* Ticketed(unsigned char* storage) {
    const uintptr_t at = (reinterpret_cast<uintptr_t>(storage) + kLine - 1) & ~(kLine - 1);
    return std::launder(reinterpret_cast<TicketLock*>(at));
}
const TicketLock* Ticketed(const unsigned char* storage) {
    return Ticketed(const_cast<unsigned char*>(storage));
}

uint32_t FirstOf(uint32_t word) {
    return word >> 1;
}

// True when `ticket` lies before `first`, the first ticket not carried out.
bool CarriedOut(uint32_t ticket, uint32_t first) {
    return ((first - ticket) & kTicketMask) - 1u < (kTicketMask >> 1);
}

// Slot values: free for ticket t, and holding ticket t's work. Twice a 31-bit ticket
// wraps with the 32-bit value, so a slot's values follow its tickets across the wrap.
uint32_t FreeFor(uint32_t ticket) {
    return ticket * 2u;
}

Slot& SlotOf(TicketLock* lock, uint32_t ticket) {
    return lock->slots[ticket % kLockSlots];
}

void TakeOver(TicketLock* lock) {
    lock->owner.store(ThisThreadId(), std::memory_order_relaxed);
    lock->depth = 1;
}

// Sets the waiters' word and wakes whoever sleeps on it: one store for every call of a
// batch. Sequentially consistent with the sleepers' count, so that a call that is about
// to sleep either sees the new word or is counted and woken.
void Publish(TicketLock* lock, uint32_t word) {
    lock->owner.store(0, std::memory_order_relaxed);
    lock->depth = 0;
    lock->word.store(word, std::memory_order_seq_cst);
    if (lock->sleepers.load(std::memory_order_seq_cst) != 0) {
        WakeAll(&lock->word);
    }
}

// Sleeps while the waiters' word still reads `seen`.
void SleepOn(TicketLock* lock, uint32_t seen) {
    lock->sleepers.fetch_add(1, std::memory_order_seq_cst);
    if (lock->word.load(std::memory_order_seq_cst) == seen) {
        WaitWhile(&lock->word, seen);
    }
    lock->sleepers.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace

RecursiveLock::RecursiveLock() {
    TicketLock* lock = new (Ticketed(m_Storage)) TicketLock;
    lock->sleepAtOnce.store(false, std::memory_order_relaxed);
    MakeFreeInChild();
}

void RecursiveLock::MakeFreeInChild() {
    TicketLock* lock = Ticketed(m_Storage);
    lock->issued.store(0, std::memory_order_relaxed);
    lock->word.store(0, std::memory_order_relaxed);
    lock->sleepers.store(0, std::memory_order_relaxed);
    lock->setters.store(0, std::memory_order_relaxed);
    lock->owner.store(0, std::memory_order_relaxed);
    lock->depth = 0;
    for (uint32_t i = 0; i < kLockSlots; ++i) {
        lock->slots[i].sequence.store(FreeFor(i), std::memory_order_relaxed);
        lock->slots[i].waiting.store(0, std::memory_order_relaxed);
        lock->slots[i].work = nullptr;
        lock->slots[i].result = false;
    }
}

void RecursiveLock::SleepAtOnce(bool atOnce) {
    Ticketed(m_Storage)->sleepAtOnce.store(atOnce, std::memory_order_relaxed);
}

bool RecursiveLock::HeldByThisThread() const {
    return Ticketed(m_Storage)->owner.load(std::memory_order_relaxed) == ThisThreadId();
}

void RecursiveLock::Enter() {
    TicketLock* lock = Ticketed(m_Storage);
    if (HeldByThisThread()) {
        ++lock->depth;
        return;
    }
    // While a setter waits, the calls with work leave the leader's role to it: they would
    // otherwise take it turn after turn under a steady load.
    lock->setters.fetch_add(1, std::memory_order_seq_cst);
    for (int spin = 0;; ++spin) {
        uint32_t word = lock->word.load(std::memory_order_acquire);
        if ((word & kHeld) == 0) {
            if (lock->word.compare_exchange_weak(word, word | kHeld, std::memory_order_acquire,
                                                 std::memory_order_relaxed)) {
                break;
            }
        } else if (spin < kSpins) {
            CpuRelax();
        } else {
            SleepOn(lock, word);
        }
    }
    lock->setters.fetch_sub(1, std::memory_order_relaxed);
    TakeOver(lock);
}

void RecursiveLock::Leave() {
    TicketLock* lock = Ticketed(m_Storage);
    if (--lock->depth == 0) {
        Publish(lock, lock->word.load(std::memory_order_relaxed) & ~kHeld);
    }
}

unsigned int RecursiveLock::Queue(void* work) {
    TicketLock* lock = Ticketed(m_Storage);
    const uint32_t ticket = lock->issued.fetch_add(1, std::memory_order_relaxed) & kTicketMask;
    Slot& slot = SlotOf(lock, ticket);
    // The slot is free once the call kLockSlots tickets earlier has collected its result:
    // at once, unless more calls than slots wait.
    const uint32_t free = FreeFor(ticket);
    for (int spin = 0;; ++spin) {
        const uint32_t seen = slot.sequence.load(std::memory_order_acquire);
        if (seen == free) {
            break;
        }
        if (spin < kSpins) {
            CpuRelax();
            continue;
        }
        slot.waiting.fetch_add(1, std::memory_order_seq_cst);
        if (slot.sequence.load(std::memory_order_seq_cst) == seen) {
            WaitWhile(&slot.sequence, seen);
        }
        slot.waiting.fetch_sub(1, std::memory_order_relaxed);
    }
    slot.work = work;
    slot.result = false;
    slot.sequence.store(free + 1, std::memory_order_release);
    return ticket;
}

bool RecursiveLock::Await(unsigned int ticket) {
    TicketLock* lock = Ticketed(m_Storage);
    const int patience = lock->sleepAtOnce.load(std::memory_order_relaxed) ? 0 : kSpins;
    int spins = patience;
    uint32_t last = lock->word.load(std::memory_order_relaxed);
    for (;;) {
        uint32_t word = lock->word.load(std::memory_order_acquire);
        if (CarriedOut(ticket, FirstOf(word))) {
            return false;
        }
        // Turns that end one after another bring the call's own nearer: it sleeps only
        // once the word has stood still for a whole spin (a leader that writes slowly or
        // was preempted). A sleeper is woken by every turn's end, and costs that turn a
        // system call.
        if (word != last) {
            last = word;
            spins = patience;
        }
        // The leader's role only when the oldest ticket's work is there to carry out: a
        // call that took its ticket and has not yet put its work in the slot will lead
        // itself once it has.
        if ((word & kHeld) == 0 && lock->setters.load(std::memory_order_relaxed) == 0 &&
            Published(FirstOf(word)) != nullptr) {
            if (lock->word.compare_exchange_weak(word, word | kHeld, std::memory_order_acquire,
                                                 std::memory_order_relaxed)) {
                TakeOver(lock);
                return true;
            }
        } else if (spins > 0) {
            --spins;
            CpuRelax();
        } else {
            SleepOn(lock, word);
        }
    }
}

bool RecursiveLock::Collect(unsigned int ticket) {
    Slot& slot = SlotOf(Ticketed(m_Storage), ticket);
    const bool result = slot.result;
    slot.sequence.store(FreeFor(ticket + kLockSlots), std::memory_order_seq_cst);
    if (slot.waiting.load(std::memory_order_seq_cst) != 0) {
        WakeAll(&slot.sequence);
    }
    return result;
}

unsigned int RecursiveLock::First() const {
    return FirstOf(Ticketed(m_Storage)->word.load(std::memory_order_relaxed));
}

Waiter* RecursiveLock::Published(unsigned int ticket) {
    Slot& slot = SlotOf(Ticketed(m_Storage), ticket);
    return slot.sequence.load(std::memory_order_acquire) == FreeFor(ticket) + 1 ? &slot : nullptr;
}

Waiter* RecursiveLock::After(Waiter* waiter) {
    TicketLock* lock = Ticketed(m_Storage);
    Slot* slot = static_cast<Slot*>(waiter) + 1;
    return slot == lock->slots + kLockSlots ? lock->slots : slot;
}

bool RecursiveLock::Alone(unsigned int ticket) const {
    const TicketLock* lock = Ticketed(m_Storage);
    return First() == ticket && (lock->issued.load(std::memory_order_relaxed) & kTicketMask) ==
                                    ((ticket + 1) & kTicketMask);
}

void RecursiveLock::Finish(unsigned int end) {
    Publish(Ticketed(m_Storage), (end & kTicketMask) * 2);
}

}  // namespace os
}  // namespace logtrace
