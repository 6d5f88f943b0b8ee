// The platform layer's own types that the loggers' layout holds: the local time, the
// file handle, the character set and the lock. Included by logtrace.h and by the layer;
// a host has no use for it on its own.
#ifndef LOGTRACE_OS_H
#define LOGTRACE_OS_H

#include <stdint.h>

#if defined(_WIN32)
// The platform's own type, declared without <windows.h>; the SDK's later definition
// completes it.
struct _SYSTEMTIME;
typedef struct _SYSTEMTIME SYSTEMTIME;
#else
// Local time as the Win32 type carries it, so that both builds share one logger code.
struct SYSTEMTIME {
    unsigned short wYear;
    unsigned short wMonth;      // 1-12
    unsigned short wDayOfWeek;  // 0 = Sunday ... 6 = Saturday
    unsigned short wDay;        // 1-31
    unsigned short wHour;
    unsigned short wMinute;
    unsigned short wSecond;
    unsigned short wMilliseconds;
};
#endif

namespace logtrace {
namespace os {

// An open file of the platform layer; null when no file is open.
struct FileObject;
typedef FileObject* FileHandle;

// The character set of the files the loggers write: the GB bytes (GB18030, of which code
// page 936 is a part) where the host's character set is a GB one, UTF-8 elsewhere.
enum class Charset { kGb, kUtf8 };

// A call's place at a lock: the slot of its ticket.
struct Waiter;

// The number of calls that can wait at one lock at a time; a call beyond it waits for a
// place to free up.
constexpr unsigned int kLockSlots = 64;

// A logger's lock, which is also its group commit. A call takes a ticket (arrival order)
// and puts its work into the ticket's slot; the call that takes the lock, the leader,
// carries out the work of every ticket from the oldest not carried out on, in ticket
// order, writes it at once and releases all of those calls with one store. Waiters watch
// that one word: they spin for about a leader's turn and then sleep on it (a futex on
// Linux, WaitOnAddress on Windows), or sleep at once where a turn is long (a sync to
// disk). Calls that only need the lock (setters) take the leader's role; recursive for
// the holding thread.
class RecursiveLock {
  public:
    RecursiveLock();
    ~RecursiveLock() = default;
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    // Takes the lock for a call without work; Leave gives it back.
    void Enter();
    void Leave();
    bool HeldByThisThread() const;

    // A call with work: Queue returns its ticket, with `work` in the ticket's slot. Then,
    // as long as Await returns true, the call leads: it carries out the work of the
    // tickets from First() on (Published hands each one's slot) and ends its turn with
    // Finish. Await returns false once a leader has carried the call's work out, and
    // Collect hands its result and frees the slot.
    unsigned int Queue(void* work);
    bool Await(unsigned int ticket);
    bool Collect(unsigned int ticket);
    // The leader only: the oldest ticket not carried out; the slot of `ticket` when its
    // call has put its work there, else null; the slot after `waiter`'s (the next
    // ticket's); true when `ticket` is the oldest and no later one was taken.
    unsigned int First() const;
    Waiter* Published(unsigned int ticket);
    Waiter* After(Waiter* waiter);
    bool Alone(unsigned int ticket) const;
    // The leader only: the tickets before `end` are carried out (their slots hold the
    // results); ends the turn and lets those calls return.
    void Finish(unsigned int end);
    // Waiters sleep at once instead of spinning first: for turns that last milliseconds.
    void SleepAtOnce(bool atOnce);
    // In the child of a fork only: makes the lock free. The calls queued in the parent
    // (the holder and its waiters) have no thread in the child.
    void MakeFreeInChild();

  private:
    // The storage is part of the loggers' layout, so of the library's binary interface:
    // the ticket counter, the word the waiters watch, the holder, and the slots, each on
    // a cache line of its own (the storage is aligned to one inside). The same on both
    // platforms, checked against the lock's real members in os_lock.cpp.
    alignas(8) unsigned char m_Storage[(kLockSlots + 4) * 64];
};

// A logger's part in a fork (POSIX; nothing on Windows, which has no fork), for as long
// as the logger lives. Before a fork every registered logger's lock is taken, in the
// order they registered, so that no logger is forked in the middle of a call; after it
// the parent lets them go, and in the child each lock is made free and `child(context)`
// lets the logger drop what the child must not share with its parent.
class ForkLink {
  public:
    ForkLink(RecursiveLock* lock, void (*child)(void* context), void* context);
    ~ForkLink();
    ForkLink(const ForkLink&) = delete;
    ForkLink& operator=(const ForkLink&) = delete;

  private:
    friend struct ForkRegistry;
    RecursiveLock* m_Lock;
    void (*m_Child)(void*);
    void* m_Context;
    ForkLink* m_Prev;
    ForkLink* m_Next;
};

}  // namespace os
}  // namespace logtrace

#endif  // LOGTRACE_OS_H
