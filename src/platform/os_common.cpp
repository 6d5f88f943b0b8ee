// The parts of the OS layer that both backends share: the settable clock and the
// multibyte string walks.
#include <string.h>

#include <atomic>

#include "platform/os.h"
#include "platform/os_backend.h"
#include "platform/os_testing.h"

namespace logtrace {
namespace os {

namespace {
std::atomic<testing::ClockFunction> g_Clock{nullptr};
}  // namespace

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

}  // namespace testing

}  // namespace os
}  // namespace logtrace
