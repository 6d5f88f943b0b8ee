// The parts of the OS layer that both backends share: the fault seam over the file
// calls, the settable clock and the multibyte string walks.
#include <string.h>

#include <atomic>
#include <mutex>

#include "platform/os.h"
#include "platform/os_backend.h"
#include "platform/os_testing.h"

namespace logtrace {
namespace os {

namespace {

std::atomic<testing::ClockFunction> g_Clock{nullptr};

// The fault seam: off, it costs one relaxed load per call.
struct FaultRule {
    testing::Call call;
    unsigned first;
    unsigned times;
    size_t partial;
};
constexpr size_t kMaxRules = 8;
std::atomic<bool> g_SeamArmed{false};
std::mutex g_SeamMutex;
FaultRule g_Rules[kMaxRules];
size_t g_RuleCount = 0;
unsigned g_Counts[7] = {};

// True when this call is to fail; `*partial` is what a failing write still stores.
bool Intercept(testing::Call call, size_t* partial = nullptr) {
    if (!g_SeamArmed.load(std::memory_order_relaxed)) {
        return false;
    }
    std::lock_guard<std::mutex> hold(g_SeamMutex);
    const unsigned n = ++g_Counts[static_cast<int>(call)];
    for (size_t i = 0; i < g_RuleCount; ++i) {
        const FaultRule& rule = g_Rules[i];
        if (rule.call == call && n >= rule.first &&
            (rule.times == 0 || n - rule.first < rule.times)) {
            if (partial != nullptr) {
                *partial = rule.partial;
            }
            return true;
        }
    }
    return false;
}

}  // namespace

bool FileOpenExisting(const char* name, FileHandle* file) {
    if (Intercept(testing::Call::kOpen)) {
        *file = nullptr;
        return false;
    }
    return NativeFileOpenExisting(name, file);
}

bool FileCreateAlways(const char* name, FileHandle* file) {
    if (Intercept(testing::Call::kCreate)) {
        *file = nullptr;
        return false;
    }
    return NativeFileCreateAlways(name, file);
}

bool FileRead(FileHandle file, void* buffer, size_t size, size_t* done) {
    if (Intercept(testing::Call::kRead)) {
        *done = 0;
        return false;
    }
    return NativeFileRead(file, buffer, size, done);
}

bool FileWrite(FileHandle file, const void* data, size_t size) {
    size_t partial = 0;
    if (Intercept(testing::Call::kWrite, &partial)) {
        if (partial > 0) {
            NativeFileWrite(file, data, partial < size ? partial : size);
        }
        return false;
    }
    return NativeFileWrite(file, data, size);
}

bool FileSeek(FileHandle file, long long distance, SeekOrigin origin, long long* position) {
    if (Intercept(testing::Call::kSeek)) {
        return false;
    }
    return NativeFileSeek(file, distance, origin, position);
}

bool FileSize(FileHandle file, long long* size) {
    if (Intercept(testing::Call::kSize)) {
        return false;
    }
    return NativeFileSize(file, size);
}

bool FileClose(FileHandle file) {
    if (Intercept(testing::Call::kClose)) {
        return false;  // the handle stays open, as after a real failure
    }
    return NativeFileClose(file);
}

void ReadLocalTime(SYSTEMTIME* time) {
    testing::ClockFunction clock = g_Clock.load(std::memory_order_acquire);
    if (clock != nullptr) {
        clock(time);
    } else {
        ReadSystemLocalTime(time);
    }
}

// The walks go character by character, so a trail byte never matches and a copy never
// ends in half a character.
const char* MbsFind(const char* text, const char* pattern) {
    const size_t patternLength = strlen(pattern);
    for (const char* p = text; *p != '\0'; p += CharLength(p)) {
        if (strncmp(p, pattern, patternLength) == 0) {
            return p;
        }
    }
    return patternLength == 0 ? text : nullptr;
}

const char* MbsFindLast(const char* text, char ch) {
    const char* found = nullptr;
    for (const char* p = text; *p != '\0'; p += CharLength(p)) {
        if (*p == ch) {
            found = p;
        }
    }
    return found;
}

void MbsCopy(char* dest, const char* src, size_t count) {
    size_t at = 0;
    while (src[at] != '\0') {
        const size_t length = CharLength(src + at);
        if (at + length > count) {
            break;
        }
        at += length;
    }
    memcpy(dest, src, at);
}

namespace testing {

void SetClock(ClockFunction clock) {
    g_Clock.store(clock, std::memory_order_release);
}

void InjectFault(Call call, unsigned nth, unsigned times, size_t partial) {
    std::lock_guard<std::mutex> hold(g_SeamMutex);
    if (g_RuleCount < kMaxRules) {
        g_Rules[g_RuleCount++] =
            FaultRule{call, g_Counts[static_cast<int>(call)] + nth, times, partial};
    }
    g_SeamArmed.store(true, std::memory_order_relaxed);
}

void CountCalls() {
    g_SeamArmed.store(true, std::memory_order_relaxed);
}

unsigned CallCount(Call call) {
    std::lock_guard<std::mutex> hold(g_SeamMutex);
    return g_Counts[static_cast<int>(call)];
}

void ClearFaults() {
    std::lock_guard<std::mutex> hold(g_SeamMutex);
    g_SeamArmed.store(false, std::memory_order_relaxed);
    g_RuleCount = 0;
    for (unsigned& count : g_Counts) {
        count = 0;
    }
}

}  // namespace testing

}  // namespace os
}  // namespace logtrace
