// The calling thread's context: key-value pairs that the host pushes and pops, kept as
// the ready prefix that a record carries ("[ctx request=42 user=ann] ").
#ifndef LOGTRACE_COMMON_THREAD_CONTEXT_H
#define LOGTRACE_COMMON_THREAD_CONTEXT_H

#include <stddef.h>

#include "common/fixed_texts.h"
#include "common/line_escape.h"

namespace logtrace {

// At most this many pairs, whose escaped text (" key=value" each) takes at most
// kMaxContextText bytes. A push past either limit keeps nothing, but counts as pushed:
// its pop takes it away again, and every push after it is kept out as well until then.
constexpr size_t kMaxContextPairs = 8;
constexpr size_t kMaxContextText = 400;
// "[ctx", the pairs, "] ".
constexpr size_t kMaxContextPrefix = kContextMarkerSize + kMaxContextText + 2;
// The size of a snapshot's bytes (logtrace_context_snapshot).
constexpr size_t kContextSnapshotSize = 512;

// The calling thread's context as a record's prefix: "[ctx] " when it holds no pair.
Text ContextPrefix();
// False when the pair was kept out (past the limits); null counts as empty.
bool PushContext(const char* key, const char* value);
// Takes away the pair pushed last; nothing when there is none.
void PopContext();
// Copies the calling thread's context into `snapshot` (kContextSnapshotSize bytes), or
// replaces it with one copied so (from any thread). Bytes that no capture wrote (a
// snapshot never captured, or damaged) restore as an empty context.
void CaptureContext(void* snapshot);
void RestoreContext(const void* snapshot);

}  // namespace logtrace

#endif  // LOGTRACE_COMMON_THREAD_CONTEXT_H
