// What a logger keeps of its last failure, and the host's handler that hears when the
// logger starts failing and when it recovers. Included by logtrace.h for the loggers'
// layout; a host has no use for it on its own.
#ifndef LOGTRACE_FAILURE_H
#define LOGTRACE_FAILURE_H

#include <atomic>

#include "logtrace_os.h"

namespace logtrace {
namespace os {
enum class Refusal;  // platform/os.h
}  // namespace os

typedef void (*FailureHandler)(void* context, int failing, int code, const char* text);

constexpr unsigned int kFailureTextSize = 384;

// The recording members run under the logger's lock; Report runs outside it.
class FailureState {
  public:
    // A unit of work begins (one call's, or a batch write's): file calls that failed
    // before it are not its reason.
    void Begin();
    // Calls that fail from now on are counted: SucceededSince(Mark()) tells a write's
    // success from a failure of a call that came after the write's first call.
    unsigned int Mark() const { return m_Failures; }
    void Succeeded() { SucceededSince(m_Failures); }
    void SucceededSince(unsigned int mark);
    // A failure the logger finds itself: `text` names it, the code is the platform's.
    void Refused(os::Refusal refusal, const char* text);
    // A failure of a file call: the reason is the thread's last failed file call (of the
    // file `name`), unless Refused gave one in this unit of work; `what` is said when no
    // file call failed.
    void CallFailed(const char* what, const char* name);

    // Under the logger's lock.
    int Copy(char* text, unsigned int size) const;
    // Each takes the logger's lock `lock` itself: Copy's result under it (the lock
    // changes nothing seen); the handler set, then told at once of a failure under way.
    int CopyHeld(os::RecursiveLock& lock, char* text, unsigned int size) const;
    void SetHandler(os::RecursiveLock& lock, FailureHandler handler, void* context);
    // A call refused before it reaches the logger's members: a unit of work of its own,
    // recorded under `lock` and reported outside it.
    void RefusedHeld(os::RecursiveLock& lock, os::Refusal refusal, const char* text);
    // In the child of a fork, under the logger's lock.
    void AfterForkInChild();

    // Outside the logger's lock: calls the handler for a change of failing and recovered
    // that it has not heard yet. Cheap when there is none.
    void Report(os::RecursiveLock& lock) {
        if (m_Failing.load() != m_Reported.load()) {
            ReportChanges(lock);
        }
    }

  private:
    void Failed(int code);
    void ReportChanges(os::RecursiveLock& lock);

    int m_Code = 0;
    char m_Text[kFailureTextSize] = {};
    bool m_Explained = false;  // Refused gave this unit of work its reason
    unsigned int m_Failures = 0;
    FailureHandler m_Handler = nullptr;
    void* m_Context = nullptr;
    std::atomic<int> m_Failing{0};         // 1 while the last call failed
    std::atomic<int> m_Reported{0};        // what the handler heard last
    std::atomic<bool> m_Reporting{false};  // a thread is calling the handler
};

}  // namespace logtrace

#endif  // LOGTRACE_FAILURE_H
