// The fault seam's rules and counters: the hook that the test programs install in the OS
// layer, which fails chosen file calls as a full disk or a failing device would.
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "platform/os_testing.h"

namespace logtrace {
namespace os {
namespace testing {

namespace {

struct FaultRule {
    Call call;
    unsigned first;
    unsigned times;
    size_t partial;
    const char* carrying;  // a write rule for the writes that hold these bytes; null: any
    unsigned matched;      // writes that held them so far
    Error error;
};
constexpr size_t kMaxRules = 8;
std::mutex g_Mutex;
FaultRule g_Rules[kMaxRules];
size_t g_RuleCount = 0;
unsigned g_Counts[kCallKinds] = {};
void (*g_SyncObserver)(void*) = nullptr;
void* g_SyncContext = nullptr;
void (*g_CallObserver)(Call, const void*, size_t, void*) = nullptr;
void* g_CallContext = nullptr;

// Where `pattern` starts in the bytes; -1: not there.
long long FindBytes(const void* data, size_t size, const char* pattern) {
    const size_t length = strlen(pattern);
    const char* bytes = static_cast<const char*>(data);
    for (size_t at = 0; length <= size && at <= size - length; ++at) {
        if (memcmp(bytes + at, pattern, length) == 0) {
            return static_cast<long long>(at);
        }
    }
    return -1;
}

bool Hook(Call call, const void* data, size_t size, size_t* partial, Error* error) {
    void (*observer)(Call, const void*, size_t, void*) = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_Mutex);
        observer = g_CallObserver;
        context = g_CallContext;
    }
    if (observer != nullptr) {
        observer(call, data, size, context);  // outside the lock: it may wait, or fork
    }
    std::lock_guard<std::mutex> hold(g_Mutex);
    const unsigned n = ++g_Counts[static_cast<int>(call)];
    if (call == Call::kSync && g_SyncObserver != nullptr) {
        g_SyncObserver(g_SyncContext);
    }
    for (size_t i = 0; i < g_RuleCount; ++i) {
        FaultRule& rule = g_Rules[i];
        if (rule.call != call) {
            continue;
        }
        unsigned nth = n;
        size_t stored = rule.partial;
        if (rule.carrying != nullptr) {
            const long long at = FindBytes(data, size, rule.carrying);
            if (at < 0) {
                continue;
            }
            nth = ++rule.matched;
            stored += static_cast<size_t>(at);
        }
        if (nth >= rule.first && (rule.times == 0 || nth - rule.first < rule.times)) {
            if (partial != nullptr) {
                *partial = stored < size ? stored : size;
            }
            *error = rule.error;
            return true;
        }
    }
    return false;
}

void AddRule(const FaultRule& rule) {
    std::lock_guard<std::mutex> hold(g_Mutex);
    if (g_RuleCount == kMaxRules) {
        abort();  // a test that asks for more rules than the seam holds is wrong
    }
    g_Rules[g_RuleCount++] = rule;
    SetFaultHook(Hook);
}

}  // namespace

void InjectFault(Call call, unsigned nth, unsigned times, size_t partial, Error error) {
    unsigned first;
    {
        std::lock_guard<std::mutex> hold(g_Mutex);
        first = g_Counts[static_cast<int>(call)] + nth;
    }
    AddRule(FaultRule{call, first, times, partial, nullptr, 0, error});
}

void InjectWriteFault(const char* carrying, size_t partial, unsigned times) {
    AddRule(FaultRule{Call::kWrite, 1, times, partial, carrying, 0, Error::kIo});
}

void ObserveSyncs(void (*observer)(void*), void* context) {
    {
        std::lock_guard<std::mutex> hold(g_Mutex);
        g_SyncObserver = observer;
        g_SyncContext = context;
    }
    SetFaultHook(Hook);
}

void ObserveCalls(void (*observer)(Call, const void*, size_t, void*), void* context) {
    {
        std::lock_guard<std::mutex> hold(g_Mutex);
        g_CallObserver = observer;
        g_CallContext = context;
    }
    SetFaultHook(Hook);
}

void CountCalls() {
    SetFaultHook(Hook);
}

unsigned CallCount(Call call) {
    std::lock_guard<std::mutex> hold(g_Mutex);
    return g_Counts[static_cast<int>(call)];
}

void ClearFaults() {
    SetFaultHook(nullptr);
    std::lock_guard<std::mutex> hold(g_Mutex);
    g_RuleCount = 0;
    g_SyncObserver = nullptr;
    g_CallObserver = nullptr;
    for (unsigned& count : g_Counts) {
        count = 0;
    }
}

}  // namespace testing
}  // namespace os
}  // namespace logtrace
