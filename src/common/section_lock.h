// CSectionLock: a scoped hold on a logger's recursive lock.
#ifndef LOGTRACE_COMMON_SECTION_LOCK_H
#define LOGTRACE_COMMON_SECTION_LOCK_H

#include "platform/os.h"

namespace logtrace {

class CSectionLock {
  public:
    CSectionLock(os::RecursiveLock& section, bool lockNow) : m_Section(section) {
        if (lockNow) {
            Lock();
        }
    }
    ~CSectionLock() { Unlock(); }
    CSectionLock(const CSectionLock&) = delete;
    CSectionLock& operator=(const CSectionLock&) = delete;

    void Lock() {
        m_Section.Enter(&m_Waiter);
        m_Locked = true;
    }
    // True when this call left the section.
    bool Unlock() {
        if (!m_Locked) {
            return false;
        }
        m_Locked = false;
        m_Section.Leave();
        return true;
    }

  private:
    // A setter that holds the lock may write or close a file: it is never cancelled
    // half-way (and the guard outlives the hold, being declared first).
    os::CancelGuard m_NoCancel;
    os::RecursiveLock& m_Section;
    os::Waiter m_Waiter;  // this hold's place in the lock's queue
    bool m_Locked = false;
};

}  // namespace logtrace

#endif  // LOGTRACE_COMMON_SECTION_LOCK_H
