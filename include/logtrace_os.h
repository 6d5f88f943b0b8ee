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

// The directory of a logger's files, held from its first opening so that later openings
// look up no path again; null when none is held.
struct DirObject;
typedef DirObject* DirHandle;

// The character set of the files the loggers write: the GB bytes (GB18030, of which code
// page 936 is a part) where the host's character set is a GB one, UTF-8 elsewhere.
enum class Charset { kGb, kUtf8 };

// A call waiting for its turn at a lock, in the caller's stack.
struct Waiter;

// A logger's lock: a queue of the calls waiting for it, in arrival order, so that the
// holder can carry out the work of those queued behind it (one write for many records)
// and then hands the lock to the first call it did not carry out. Recursive for the
// holding thread. A waiter spins for a few holders' turns and then sleeps (a futex on
// Linux, WaitOnAddress on Windows), or sleeps at once where turns are long.
class RecursiveLock {
  public:
    RecursiveLock();
    ~RecursiveLock() = default;
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    // Takes the lock, `waiter` standing in the queue for this call; Leave gives it back.
    void Enter(Waiter* waiter);
    void Leave();
    // How a call with work got the lock.
    enum class Turn {
        kCarriedOut,  // a holder carried the work out meanwhile (the waiter holds the result)
        kHolder,      // it holds the lock: Finish ends its turn
        // This thread held it already (a host's fork handler that logs while the fork holds
        // every lock): the call does its own work alone, and Leave gives the lock back.
        kNested,
    };
    // Queues `waiter` with its work until it holds the lock or its work is carried out.
    Turn EnterOrHandOver(Waiter* waiter);
    // The holder only: the call queued right behind `waiter` when it has work and is
    // already in the queue; null otherwise.
    Waiter* Behind(Waiter* waiter) const;
    // The holder only: the call queued behind `last`, as Behind tells, waiting for one to
    // queue (spending `*spinsLeft`, the turn's pauses) while the turn has carried out
    // `taken` calls, fewer than the turn before.
    Waiter* Company(Waiter* last, unsigned taken, int* spinsLeft) const;
    // The holder only: ends the turn of the holder, whose waiter is `own`, after it carried
    // out the work of the calls queued from behind `own` up to `last` (`own` itself when
    // none): the lock goes to the call behind `last`, then each of those calls returns.
    void Finish(Waiter* own, Waiter* last);
    // The holder only: lets the calls from behind `own` up to `last` return, their work
    // carried out, and keeps the lock for another round, which starts with `next`, the
    // call queued right behind `last` (as Behind tells).
    void ReleaseCarriedOut(Waiter* own, Waiter* last, Waiter* next);
    // True when `waiter` has stopped spinning and sleeps: handing it the lock would wait
    // for its wake-up.
    bool Asleep(const Waiter* waiter) const;
    bool HeldByThisThread() const;
    // Waiters sleep at once instead of spinning first: for turns that last milliseconds
    // (a sync to disk). Kept across a fork.
    void SleepAtOnce(bool atOnce);
    // In the child of a fork only: makes the lock free. The calls queued in the parent
    // (the holder and its waiters) have no thread in the child.
    void MakeFreeInChild();

  private:
    // The storage is part of the loggers' layout, so of the library's binary interface:
    // the queue's tail, the holder's waiter and thread, the holder's depth, the waiters'
    // mode and how many calls the last turn carried out. The same on both platforms,
    // checked against the lock's real members in os_lock.cpp.
    alignas(8) unsigned char m_Storage[4 * sizeof(void*)];
};

// A logger's part in a fork (POSIX), for as long as the logger lives. Before a fork every
// registered logger's lock is taken, in the order they registered, so that no logger is
// forked in the middle of a call; after it the parent lets them go, and in the child each
// lock is made free and `child(context)` lets the logger drop what the child must not
// share with its parent. On Windows, which has no fork, the first link keeps the library
// loaded for the rest of the process: a FreeLibrary while a thread logs never unmaps the
// code that thread runs.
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
    // The fork's place in the lock's queue, while it holds the lock.
    alignas(8) unsigned char m_Waiter[4 * sizeof(void*)];
};

}  // namespace os
}  // namespace logtrace

#endif  // LOGTRACE_OS_H
