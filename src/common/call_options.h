// The bits of a logger's options word that a logging call reads before it takes its
// turn, in one load.
#ifndef LOGTRACE_COMMON_CALL_OPTIONS_H
#define LOGTRACE_COMMON_CALL_OPTIONS_H

#include <atomic>

namespace logtrace {

// The record carries the calling thread's context as a prefix of its message.
constexpr unsigned int kWriteContext = 1;
// The message of a text line is escaped (SetLineEscape; never for encoded lines).
constexpr unsigned int kEscapeLines = 2;

// Sets or clears `option` in the options word; the calls that follow see it.
inline void SetCallOption(std::atomic<unsigned int>& options, unsigned int option, bool on) {
    if (on) {
        options.fetch_or(option, std::memory_order_relaxed);
    } else {
        options.fetch_and(~option, std::memory_order_relaxed);
    }
}

}  // namespace logtrace

#endif  // LOGTRACE_COMMON_CALL_OPTIONS_H
