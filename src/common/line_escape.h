// The reversible escaping of a text record's message (line ends, backslashes and other
// control bytes as \r, \n, \\ and \xHH), and of a thread context's keys and values, with
// the decoder that the reader shares.
#ifndef LOGTRACE_COMMON_LINE_ESCAPE_H
#define LOGTRACE_COMMON_LINE_ESCAPE_H

#include <stddef.h>

namespace logtrace {

// What a message escapes besides the control bytes and the backslash: a leading
// "[ctx", which would read as a context prefix, gets its '[' as \x5B.
constexpr char kContextMarker[] = "[ctx";
constexpr size_t kContextMarkerSize = sizeof kContextMarker - 1;

// How a piece of text is escaped: a message escapes line ends, the backslash and the
// control bytes; a context key or value also the space, '=' and ']' that delimit it.
enum class EscapeSet { kMessage, kContextItem };

// The size of `text` escaped (never smaller than `size`); `size` when nothing in it needs
// escaping.
size_t EscapedSize(const char* text, size_t size, EscapeSet set);
// Writes `text` escaped at `out` (room for EscapedSize bytes); no terminator.
void Escape(const char* text, size_t size, EscapeSet set, char* out);
// Escapes the `size` bytes at `text` where they lie: the buffer has room for
// `escapedSize` (their EscapedSize) bytes.
void EscapeInPlace(char* text, size_t size, size_t escapedSize, EscapeSet set);

// Writes what Escape wrote back at `out` (room for `size` bytes) and returns its size. A
// backslash that starts no escape is kept as it stands.
size_t Unescape(const char* text, size_t size, char* out);

}  // namespace logtrace

#endif  // LOGTRACE_COMMON_LINE_ESCAPE_H
