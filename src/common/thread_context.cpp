// The thread context, in a fixed block of each thread's storage: pushing and popping
// allocate nothing, and a record copies the prefix as it stands.
#include "common/thread_context.h"

#include <string.h>

namespace logtrace {

namespace {

constexpr char kEmptyPrefix[] = "[ctx] ";
constexpr char kPrefixEnd[] = "] ";
constexpr size_t kPrefixEndSize = 2;

// Zero-initialised for each thread; nothing to destroy at its end. `size` 0 stands for
// the empty prefix, which is then not yet written into `text`.
struct ContextState {
    unsigned short size;                      // of the prefix in `text`
    unsigned short starts[kMaxContextPairs];  // where each pair's " key=value" begins
    unsigned int pairs;
    unsigned int keptOut;  // pushes past the limits still to be popped
    char text[kMaxContextPrefix];
};
static_assert(sizeof(ContextState) <= kContextSnapshotSize, "a snapshot holds the context");

thread_local ContextState t_Context;

void StartPrefix(ContextState& state) {
    memcpy(state.text, kEmptyPrefix, sizeof kEmptyPrefix - 1);
    state.size = static_cast<unsigned short>(sizeof kEmptyPrefix - 1);
}

// The shape a capture gives: anything else is not restored.
bool Sound(const ContextState& state) {
    if (state.size == 0) {
        return state.pairs == 0;
    }
    if (state.size < sizeof kEmptyPrefix - 1 || state.size > kMaxContextPrefix ||
        state.pairs > kMaxContextPairs ||
        memcmp(state.text, kContextMarker, kContextMarkerSize) != 0 ||
        memcmp(state.text + state.size - kPrefixEndSize, kPrefixEnd, kPrefixEndSize) != 0) {
        return false;
    }
    size_t last = kContextMarkerSize;
    for (unsigned int i = 0; i < state.pairs; ++i) {
        if (state.starts[i] < last || state.starts[i] >= state.size - kPrefixEndSize) {
            return false;
        }
        last = state.starts[i] + 1u;
    }
    return true;
}

}  // namespace

Text ContextPrefix() {
    const ContextState& state = t_Context;
    if (state.size == 0) {
        return MakeText(kEmptyPrefix);
    }
    return Text{state.text, state.size};
}

bool PushContext(const char* key, const char* value) {
    ContextState& state = t_Context;
    key = key != nullptr ? key : "";
    value = value != nullptr ? value : "";
    const size_t keySize = strlen(key);
    const size_t valueSize = strlen(value);
    if (state.size == 0) {
        StartPrefix(state);
    }
    const size_t used = state.size - kContextMarkerSize - kPrefixEndSize;
    // Counted without overflow: a key or value longer than the room is kept out at once.
    const bool fits = keySize <= kMaxContextText && valueSize <= kMaxContextText &&
                      used + 2 + EscapedSize(key, keySize, EscapeSet::kContextItem) +
                              EscapedSize(value, valueSize, EscapeSet::kContextItem) <=
                          kMaxContextText;
    if (state.keptOut > 0 || state.pairs == kMaxContextPairs || !fits) {
        ++state.keptOut;
        return false;
    }
    char* out = state.text + state.size - kPrefixEndSize;
    state.starts[state.pairs++] = static_cast<unsigned short>(out - state.text);
    *out++ = ' ';
    Escape(key, keySize, EscapeSet::kContextItem, out);
    out += EscapedSize(key, keySize, EscapeSet::kContextItem);
    *out++ = '=';
    Escape(value, valueSize, EscapeSet::kContextItem, out);
    out += EscapedSize(value, valueSize, EscapeSet::kContextItem);
    memcpy(out, kPrefixEnd, kPrefixEndSize);
    state.size = static_cast<unsigned short>(out + kPrefixEndSize - state.text);
    return true;
}

void PopContext() {
    ContextState& state = t_Context;
    if (state.keptOut > 0) {
        --state.keptOut;
        return;
    }
    if (state.pairs == 0) {
        return;
    }
    char* end = state.text + state.starts[--state.pairs];
    memcpy(end, kPrefixEnd, kPrefixEndSize);
    state.size = static_cast<unsigned short>(end + kPrefixEndSize - state.text);
}

void CaptureContext(void* snapshot) {
    ContextState copy = t_Context;
    copy.keptOut = 0;  // the pops of those stay the capturing thread's
    memset(snapshot, 0, kContextSnapshotSize);
    memcpy(snapshot, &copy, sizeof copy);
}

void RestoreContext(const void* snapshot) {
    ContextState& state = t_Context;
    memcpy(&state, snapshot, sizeof(ContextState));
    if (!Sound(state)) {
        memset(&state, 0, sizeof state);
    }
}

}  // namespace logtrace
