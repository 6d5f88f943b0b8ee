// A logger's last failure and its reports to the host's handler.
#include "logtrace_failure.h"

#include <stdio.h>
#include <string.h>

#include "common/section_lock.h"
#include "platform/os.h"

namespace logtrace {

void FailureState::Begin() {
    os::ForgetCallFailure();
    m_Explained = false;
}

void FailureState::SucceededSince(unsigned int mark) {
    if (mark != m_Failures || m_Code == 0) {
        return;  // a later call failed, or nothing to clear
    }
    m_Code = 0;
    m_Text[0] = '\0';
    m_Failing.store(0);
}

void FailureState::Failed(int code) {
    m_Code = code;
    ++m_Failures;
    m_Failing.store(1);
}

void FailureState::Refused(os::Refusal refusal, const char* text) {
    snprintf(m_Text, sizeof m_Text, "%s", text);
    m_Explained = true;
    Failed(os::RefusalCode(refusal));
}

void FailureState::CallFailed(const char* what, const char* name) {
    if (m_Explained) {
        m_Explained = false;
        return;
    }
    const os::CallFailure call = os::LastCallFailure();
    const int code = call.what != nullptr ? call.code : os::RefusalCode(os::Refusal::kUnexplained);
    char reason[128];
    os::ErrorText(code, reason, sizeof reason);
    snprintf(m_Text, sizeof m_Text, "%s %s: %s", call.what != nullptr ? call.what : what,
             name[0] != '\0' ? name : "(no file)", reason);
    Failed(code);
}

int FailureState::Copy(char* text, unsigned int size) const {
    if (text != nullptr && size > 0) {
        snprintf(text, size, "%s", m_Text);
    }
    return m_Code;
}

int FailureState::CopyHeld(os::RecursiveLock& lock, char* text, unsigned int size) const {
    CSectionLock hold(lock, true);
    return Copy(text, size);
}

void FailureState::SetHandler(os::RecursiveLock& lock, FailureHandler handler, void* context) {
    {
        CSectionLock hold(lock, true);
        m_Handler = handler;
        m_Context = context;
        // A new handler has heard nothing yet: a failure under way is told it by Report.
        m_Reported.store(0);
    }
    Report(lock);
}

void FailureState::RefusedHeld(os::RecursiveLock& lock, os::Refusal refusal, const char* text) {
    {
        CSectionLock hold(lock, true);
        Begin();
        Refused(refusal, text);
    }
    Report(lock);
}

void FailureState::AfterForkInChild() {
    m_Reporting.store(false);  // the thread that reported is the parent's
}

void FailureState::ReportChanges(os::RecursiveLock& lock) {
    // A call made inside the logger's hold (a fork handler's) reports nothing: the hold's
    // own caller, or the next call, does.
    if (lock.HeldByThisThread()) {
        return;
    }
    // One thread at a time calls the handler; a change that another thread makes meanwhile
    // (also a call the handler makes on this logger) is heard when it has returned. The
    // loop ends once the state it heard is the state there is, or another thread reports.
    while (m_Failing.load() != m_Reported.load()) {
        if (m_Reporting.exchange(true)) {
            return;  // that thread sees this change after it has let go
        }
        int failing = 0;
        int code = 0;
        char text[kFailureTextSize];
        FailureHandler handler = nullptr;
        void* context = nullptr;
        {
            CSectionLock hold(lock, true);
            failing = m_Failing.load();
            code = Copy(text, sizeof text);
            handler = m_Handler;
            context = m_Context;
            const bool change = failing != m_Reported.load();
            m_Reported.store(failing);
            if (!change) {
                handler = nullptr;
            }
        }
        if (handler != nullptr) {
            handler(context, failing, code, text);
        }
        m_Reporting.store(false);
    }
}

}  // namespace logtrace
