// The parts of the OS layer that both backends share: the settable clock.
#include <atomic>

#include "platform/os.h"
#include "platform/os_clock.h"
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

namespace testing {

void SetClock(ClockFunction clock) {
    g_Clock.store(clock, std::memory_order_release);
}

}  // namespace testing

}  // namespace os
}  // namespace logtrace
