// The bits of a logger's options word that a logging call reads before it takes its
// turn, in one load.
#ifndef LOGTRACE_COMMON_CALL_OPTIONS_H
#define LOGTRACE_COMMON_CALL_OPTIONS_H

namespace logtrace {

// The record carries the calling thread's context as a prefix of its message.
constexpr unsigned int kWriteContext = 1;
// The message of a text line is escaped (SetLineEscape; never for encoded lines).
constexpr unsigned int kEscapeLines = 2;

}  // namespace logtrace

#endif  // LOGTRACE_COMMON_CALL_OPTIONS_H
