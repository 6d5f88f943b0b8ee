// What a process's life does to the loggers on POSIX: fork (the registry of live loggers
// and its pthread_atfork handlers) and thread cancellation.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "platform/os.h"
#include "platform/os_backend.h"

namespace logtrace {
namespace os {

// The live loggers, in the order they registered; its mutex is held from the prepare
// handler to the parent's or child's, so that no logger comes or goes across a fork. The
// mutex is recursive: the shared logger is made under it, and registers itself.
struct ForkRegistry {
    static pthread_mutex_t s_Mutex;
    static ForkLink* s_First;
    static ForkLink* s_Last;
    // The last logger whose lock the fork under way holds; later ones (made by a host's
    // prepare handler) were not taken. Only the forking thread touches it.
    static ForkLink* s_Taken;
    // A fork is under way from the prepare handler until the library's part of the
    // parent's or child's handlers has run; the forking process's id.
    static std::atomic<bool> s_Forking;
    static std::atomic<pid_t> s_ForkingProcess;
    // A pipe whose write end the child closes once its loggers let go of their files: the
    // parent waits for that before any call of its own may open a file again, which the
    // child's copy of a descriptor would otherwise hold locked. -1 when there is none.
    static int s_Settled[2];

    static_assert(sizeof(Waiter) <= sizeof(ForkLink::m_Waiter) &&
                      alignof(Waiter) <= alignof(ForkLink),
                  "a fork link holds a lock waiter");

    static Waiter* WaiterOf(ForkLink* link) {
        return std::launder(reinterpret_cast<Waiter*>(link->m_Waiter));
    }

    // Takes the registry and every logger's lock, always in the registry's order, so that
    // two threads that take them all cannot deadlock.
    static void TakeEveryLock() {
        pthread_mutex_lock(&s_Mutex);
        for (ForkLink* link = s_First; link != nullptr; link = link->m_Next) {
            link->m_Lock->Enter(WaiterOf(link));
        }
    }

    // Takes every logger's lock: no call is in the middle of a file when the process is
    // copied. The handlers reach cancellation points (a wait, a close): a cancellation
    // pending for the forking thread takes effect after the fork, never with every lock
    // held.
    static void Prepare() {
        const CancelGuard noCancel;
        TakeEveryLock();
        s_Taken = s_Last;
        if (pipe2(s_Settled, O_CLOEXEC) != 0) {
            s_Settled[0] = s_Settled[1] = -1;  // no wait: a reopening may be refused meanwhile
        }
        s_ForkingProcess.store(getpid(), std::memory_order_relaxed);
        s_Forking.store(true, std::memory_order_relaxed);
    }

    // Waits for the end of the pipe: the child let go (or ended, or ran another program).
    // At most a second: a child held stopped (a debugger's) must not stop its parent too;
    // a later opening of the parent's is then refused until the child has let go.
    static void AwaitChildSettled(int pipeEnd) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long deadline = now.tv_sec * 1000LL + now.tv_nsec / 1000000 + 1000;
        for (;;) {
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long long left = deadline - (now.tv_sec * 1000LL + now.tv_nsec / 1000000);
            struct pollfd end = {pipeEnd, POLLIN, 0};
            const int ready = left > 0 ? poll(&end, 1, static_cast<int>(left)) : 0;
            if (ready >= 0 || errno != EINTR) {
                return;  // only the end of the pipe makes it readable: nothing is written
            }
        }
    }

    static void CloseSettled() {
        for (int& end : s_Settled) {
            if (end >= 0) {
                close(end);
                end = -1;
            }
        }
    }

    static void Parent() {
        const CancelGuard noCancel;
        s_Forking.store(false, std::memory_order_relaxed);
        if (s_Settled[1] >= 0) {
            close(s_Settled[1]);
            s_Settled[1] = -1;
            AwaitChildSettled(s_Settled[0]);
        }
        CloseSettled();
        for (ForkLink* link = s_Taken; link != nullptr; link = link->m_Prev) {
            link->m_Lock->Leave();
        }
        s_Taken = nullptr;
        pthread_mutex_unlock(&s_Mutex);
    }

    // Only the forking thread lives on in the child: every lock is free again, and each
    // logger drops what it must not share. Once per fork: a host's child handler that ran
    // first and logged may have carried it out already.
    static void Child() {
        if (!s_Forking.exchange(false, std::memory_order_relaxed)) {
            return;
        }
        const CancelGuard noCancel;
        for (ForkLink* link = s_First; link != nullptr; link = link->m_Next) {
            link->m_Lock->MakeFreeInChild();
            if (link->m_Child != nullptr) {
                link->m_Child(link->m_Context);
            }
        }
        s_Taken = nullptr;
        CloseSettled();
        new (&s_Mutex) pthread_mutex_t(PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP);
    }

    static void InstallHandlers() { pthread_atfork(Prepare, Parent, Child); }

    // At the process's exit every logger's lock is taken and kept: a call under way ends
    // its write, and no other begins one, so that the end of the process, which stops the
    // other threads wherever they are, never cuts a record part-way. The exiting thread
    // may still log and close loggers afterwards (it holds the locks); other threads'
    // calls wait until the process is gone. The registry stays held: no logger comes or
    // goes, and no fork begins.
    static void QuiesceAtExit() {
        const CancelGuard noCancel;
        SettleForkInChild();
        TakeEveryLock();
    }
};

pthread_mutex_t ForkRegistry::s_Mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
ForkLink* ForkRegistry::s_First = nullptr;
ForkLink* ForkRegistry::s_Last = nullptr;
ForkLink* ForkRegistry::s_Taken = nullptr;
std::atomic<bool> ForkRegistry::s_Forking{false};
std::atomic<pid_t> ForkRegistry::s_ForkingProcess{0};
int ForkRegistry::s_Settled[2] = {-1, -1};

namespace {

pthread_once_t g_HandlersInstalled = PTHREAD_ONCE_INIT;

// Registered as the library is loaded, before the host's own static objects are made and
// its exit handlers registered: it runs after them at exit, once they have logged and
// closed what they would.
struct AtLoad {
    AtLoad() { atexit(ForkRegistry::QuiesceAtExit); }
} g_AtLoad;

}  // namespace

bool SettleForkInChild() {
    // In the parent, a thread that asks while another forks finds the forking process's
    // id; in the child only the forking thread lives.
    if (!ForkRegistry::s_Forking.load(std::memory_order_relaxed) ||
        ForkRegistry::s_ForkingProcess.load(std::memory_order_relaxed) == getpid()) {
        return false;
    }
    ForkRegistry::Child();
    return true;
}

bool ProcessEnding() {
    return false;
}

RegistryHold::RegistryHold() {
    // In a child whose library part of the fork handling has not run yet (a host's child
    // handler that came first makes a logger), the mutex is still the parent thread's.
    SettleForkInChild();
    pthread_mutex_lock(&ForkRegistry::s_Mutex);
}

RegistryHold::~RegistryHold() {
    pthread_mutex_unlock(&ForkRegistry::s_Mutex);
}

ForkLink::ForkLink(RecursiveLock* lock, void (*child)(void*), void* context)
    : m_Lock(lock), m_Child(child), m_Context(context), m_Prev(nullptr), m_Next(nullptr) {
    new (m_Waiter) Waiter;
    pthread_once(&g_HandlersInstalled, ForkRegistry::InstallHandlers);
    const RegistryHold hold;
    m_Prev = ForkRegistry::s_Last;
    (m_Prev != nullptr ? m_Prev->m_Next : ForkRegistry::s_First) = this;
    ForkRegistry::s_Last = this;
}

ForkLink::~ForkLink() {
    const RegistryHold hold;
    if (ForkRegistry::s_Taken == this) {
        ForkRegistry::s_Taken = m_Prev;  // gone during a fork (from a host's handler)
    }
    (m_Prev != nullptr ? m_Prev->m_Next : ForkRegistry::s_First) = m_Next;
    (m_Next != nullptr ? m_Next->m_Prev : ForkRegistry::s_Last) = m_Prev;
}

CancelGuard::CancelGuard() : m_Previous(0) {
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &m_Previous);
}

CancelGuard::~CancelGuard() {
    int ignored = 0;
    pthread_setcancelstate(m_Previous, &ignored);
}

}  // namespace os
}  // namespace logtrace
