// The library's own threads on POSIX: started at low priority with every signal blocked,
// timed waits on a word, and the seed of a spread number.
#include <errno.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "platform/os.h"
#include "platform/os_backend.h"

namespace logtrace {
namespace os {

namespace {

struct Start {
    void (*run)(void*);
    void* context;
};

void* Trampoline(void* start) {
    const Start begin = *static_cast<Start*>(start);
    delete static_cast<Start*>(start);
    int ignored = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &ignored);
    // Linux keeps a nice value per thread: the host's threads keep theirs. Nice 19 still
    // runs on a busy machine (an idle class would not), so the destructor's wait stays short.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
#if defined(SYS_ioprio_set)
    // The lowest best-effort I/O priority (class 2, level 7) of this thread (who 1, id 0).
    syscall(SYS_ioprio_set, 1, 0, (2 << 13) | 7);
#endif
    begin.run(begin.context);
    return nullptr;
}

}  // namespace

bool NativeThreadStart(void (*run)(void*), void* context, ThreadHandle* thread) {
    Start* start = new (std::nothrow) Start{run, context};
    if (start == nullptr) {
        return false;
    }
    // The new thread inherits a mask that blocks every signal: the host's signals go to
    // the host's threads.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t id;
    const int rc = pthread_create(&id, nullptr, Trampoline, start);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (rc != 0) {
        delete start;
        return false;
    }
    static_assert(sizeof(pthread_t) <= sizeof(ThreadHandle), "a handle holds a thread id");
    *thread = reinterpret_cast<ThreadHandle>(id);
    return true;
}

void ThreadJoin(ThreadHandle thread) {
    pthread_join(reinterpret_cast<pthread_t>(thread), nullptr);
}

void WaitWhileFor(std::atomic<uint32_t>* word, uint32_t value, unsigned milliseconds) {
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(milliseconds / 1000);
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_nsec -= 1000000000L;
        ++until.tv_sec;
    }
    // An absolute deadline: a wake-up for no reason (or a signal) waits only what is left.
    while (word->load(std::memory_order_acquire) == value) {
        if (syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_BITSET_PRIVATE, value,
                    &until, nullptr, FUTEX_BITSET_MATCH_ANY) != 0 &&
            errno == ETIMEDOUT) {
            return;
        }
    }
}

uint64_t NativeSpreadSeed() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_nsec) ^ static_cast<uint64_t>(now.tv_sec) << 32 ^
           static_cast<uint64_t>(getpid()) << 20;
}

}  // namespace os
}  // namespace logtrace
