// What a process's life does to the loggers on POSIX: fork (the registry of live loggers
// and its pthread_atfork handlers) and thread cancellation.
#include <pthread.h>

#include <new>

#include "platform/os.h"

namespace logtrace {
namespace os {

// The live loggers, in the order they registered; its mutex is held from the prepare
// handler to the parent's or child's, so that no logger comes or goes across a fork.
struct ForkRegistry {
    static pthread_mutex_t s_Mutex;
    static ForkLink* s_First;
    static ForkLink* s_Last;

    static_assert(sizeof(Waiter) <= sizeof(ForkLink::m_Waiter) &&
                      alignof(Waiter) <= alignof(ForkLink),
                  "a fork link holds a lock waiter");

    static Waiter* WaiterOf(ForkLink* link) {
        return std::launder(reinterpret_cast<Waiter*>(link->m_Waiter));
    }

    // Takes every logger's lock: no call is in the middle of a file when the process is
    // copied. Always in the registry's order, so two forking threads cannot deadlock.
    static void Prepare() {
        pthread_mutex_lock(&s_Mutex);
        for (ForkLink* link = s_First; link != nullptr; link = link->m_Next) {
            link->m_Lock->Enter(WaiterOf(link));
        }
    }

    static void Parent() {
        for (ForkLink* link = s_Last; link != nullptr; link = link->m_Prev) {
            link->m_Lock->Leave();
        }
        pthread_mutex_unlock(&s_Mutex);
    }

    // Only the forking thread lives on in the child: every lock is free again, and each
    // logger drops what it must not share.
    static void Child() {
        for (ForkLink* link = s_First; link != nullptr; link = link->m_Next) {
            link->m_Lock->MakeFreeInChild();
            if (link->m_Child != nullptr) {
                link->m_Child(link->m_Context);
            }
        }
        new (&s_Mutex) pthread_mutex_t(PTHREAD_MUTEX_INITIALIZER);
    }

    static void InstallHandlers() { pthread_atfork(Prepare, Parent, Child); }
};

pthread_mutex_t ForkRegistry::s_Mutex = PTHREAD_MUTEX_INITIALIZER;
ForkLink* ForkRegistry::s_First = nullptr;
ForkLink* ForkRegistry::s_Last = nullptr;

namespace {
pthread_once_t g_HandlersInstalled = PTHREAD_ONCE_INIT;
}  // namespace

ForkLink::ForkLink(RecursiveLock* lock, void (*child)(void*), void* context)
    : m_Lock(lock), m_Child(child), m_Context(context), m_Prev(nullptr), m_Next(nullptr) {
    new (m_Waiter) Waiter;
    pthread_once(&g_HandlersInstalled, ForkRegistry::InstallHandlers);
    pthread_mutex_lock(&ForkRegistry::s_Mutex);
    m_Prev = ForkRegistry::s_Last;
    (m_Prev != nullptr ? m_Prev->m_Next : ForkRegistry::s_First) = this;
    ForkRegistry::s_Last = this;
    pthread_mutex_unlock(&ForkRegistry::s_Mutex);
}

ForkLink::~ForkLink() {
    pthread_mutex_lock(&ForkRegistry::s_Mutex);
    (m_Prev != nullptr ? m_Prev->m_Next : ForkRegistry::s_First) = m_Next;
    (m_Next != nullptr ? m_Next->m_Prev : ForkRegistry::s_Last) = m_Prev;
    pthread_mutex_unlock(&ForkRegistry::s_Mutex);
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
