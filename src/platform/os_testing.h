// Test hooks of the OS layer. Not part of the public interface: only the test programs,
// which link the library's objects statically, call them.
#ifndef LOGTRACE_PLATFORM_OS_TESTING_H
#define LOGTRACE_PLATFORM_OS_TESTING_H

#include "platform/os.h"

namespace logtrace {
namespace os {
namespace testing {

// Replaces the local clock; null restores the real one.
typedef void (*ClockFunction)(SYSTEMTIME* time);
void SetClock(ClockFunction clock);

// Makes the multibyte helpers and the files' character set work in a code page: 936
// (GBK, double-byte; GB files), 65001 (UTF-8) or 1252 (single bytes; UTF-8 files on
// POSIX, GB files on Windows, as their hosts get); 0 returns to the process's own.
void SetCodePage(unsigned int codePage);

// The fault seam: the layer asks the hook, when one is set, before each file call; true
// fails the call, which then reports `*error` as the system's own error (errno on POSIX,
// the thread's last error on Windows). A failing write first stores `*partial` bytes of
// its data. A removal's, a directory sync's and the directory calls' data is their path
// (a parent's sync: the path of the directory in it); a file sync has none. A rename's
// data is the name it renames; a free-space query's its directory; a thread start has
// none. kCount is no call but the number of kinds: a new kind goes before it, and the
// tests that sweep over every kind take it in.
enum class Call {
    kOpen,
    kCreate,
    kRead,
    kWrite,
    kSize,
    kTruncate,
    kClose,
    kRemove,
    kSync,
    kRename,
    kFreeSpace,
    kThread,
    kOpenDirectory,
    kMakeDirectory,
    kListDirectory,
    kCount
};
constexpr int kCallKinds = static_cast<int>(Call::kCount);
// The errors a failed call can report; kCount, as above.
enum class Error { kIo, kNoSpace, kCount };
typedef bool (*FaultHook)(Call call, const void* data, size_t size, size_t* partial, Error* error);
void SetFaultHook(FaultHook hook);

// The seam's rules, in a source of the test programs (fault_seam.cpp) that installs the
// hook. While a fault is injected, the calls are counted by kind, and from the `nth` call
// of a kind on (1: the next one) `times` calls fail (0: every call from then on), each
// reporting `error`. A failing write first stores `partial` bytes of its data. At most
// eight rules at once; one more ends the test program.
void InjectFault(Call call, unsigned nth, unsigned times = 1, size_t partial = 0,
                 Error error = Error::kIo);
// A write rule by what the write carries: the next `times` writes whose bytes hold
// `carrying` (a string that outlives the rule) fail, each storing its bytes before
// `carrying` and then `partial` bytes of it and what follows.
void InjectWriteFault(const char* carrying, size_t partial = 0, unsigned times = 1);
// Calls `observer(context)` at every sync (of a file or a directory), before it is made,
// until the faults are cleared; the data to be synced is in the file by then.
void ObserveSyncs(void (*observer)(void* context), void* context);
// Calls `observer(call, data, size, context)` before each call of the layer's (data as
// the hook gets it), until the faults are cleared: a test can kill its process at any
// step of a mechanism.
void ObserveCalls(void (*observer)(Call call, const void* data, size_t size, void* context),
                  void* context);
// Starts counting without any fault.
void CountCalls();
// Calls of a kind since counting began.
unsigned CallCount(Call call);
// Removes every fault and stops counting.
void ClearFaults();

}  // namespace testing
}  // namespace os
}  // namespace logtrace

#endif  // LOGTRACE_PLATFORM_OS_TESTING_H
