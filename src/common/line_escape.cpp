// Escaping of message text and context items, and its decoder.
#include "common/line_escape.h"

#include <string.h>

namespace logtrace {

namespace {

// The bytes a set writes escaped. Bytes from 0x80 on are the character set's and stay.
struct EscapeTable {
    // Both tables are indexed by the unsigned byte value, so callers convert from char first; a
    // negative char would index before the table.
    bool message[256];
    bool item[256];
    constexpr EscapeTable() : message(), item() {
        for (int byte = 0; byte < 256; ++byte) {
            message[byte] = byte < 0x20 || byte == 0x7F || byte == '\\';
            // The item set contains the whole message set, so a context item escapes at least what
            // a message does.
            item[byte] = message[byte] || byte == ' ' || byte == '=' || byte == ']';
        }
    }
};
// Built at compile time, so the tables are ready before any code runs.
constexpr EscapeTable kEscapes;

const bool* TableOf(EscapeSet set) {
    return set == EscapeSet::kMessage ? kEscapes.message : kEscapes.item;
}

bool LeadingMarker(const char* text, size_t size, EscapeSet set) {
    // The size is tested first, so memcmp never reads past a text shorter than the marker. Items
    // need no such case, as their delimiters are escaped anyway.
    return set == EscapeSet::kMessage && size >= kContextMarkerSize &&
           memcmp(text, kContextMarker, kContextMarkerSize) == 0;
}

// The escape of a byte that needs one: "\\", "\r", "\n" or "\xHH", its size.
size_t EscapeOf(unsigned char byte, char* out) {
    static const char kHex[] = "0123456789ABCDEF";
    out[0] = '\\';
    switch (byte) {
        case '\\':
            out[1] = '\\';
            return 2;
        case '\r':
            out[1] = 'r';
            return 2;
        case '\n':
            out[1] = 'n';
            return 2;
        default:
            out[1] = 'x';
            // The high half of the byte comes first: 0x1B becomes \x1B.
            out[2] = kHex[byte >> 4];
            out[3] = kHex[byte & 0x0F];
            return 4;
    }
}

size_t EscapeSizeOf(unsigned char byte) {
    // Must agree with EscapeOf byte for byte, since buffers are sized by this and filled by that.
    return byte == '\\' || byte == '\r' || byte == '\n' ? 2 : 4;
}

int HexValue(char ch) {
    if (ch >= '0' && ch <= '9') {
        return ch - '0';
    }
    if (ch >= 'A' && ch <= 'F') {
        return ch - 'A' + 10;
    }
    if (ch >= 'a' && ch <= 'f') {
        return ch - 'a' + 10;
    }
    // Both cases of letter are accepted, though EscapeOf writes capitals only.
    return -1;
}

}  // namespace

size_t EscapedSize(const char* text, size_t size, EscapeSet set) {
    const bool* table = TableOf(set);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t escaped = size;
    for (size_t i = 0; i < size; ++i) {
        if (table[bytes[i]]) {
            // The byte itself is already counted in the size, so only the growth is added: "a",
            // LF, "b" goes from 3 to 4.
            escaped += EscapeSizeOf(bytes[i]) - 1;
        }
    }
    // The marker's '[' grows from one byte to the four of \x5B, so "[ctx" takes 7.
    return LeadingMarker(text, size, set) ? escaped + 3 : escaped;
}

void Escape(const char* text, size_t size, EscapeSet set, char* out) {
    const bool* table = TableOf(set);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    if (LeadingMarker(text, size, set)) {
        // '[' is in neither table, so the leading one is escaped by hand and the loop starts after
        // it.
        out += EscapeOf('[', out);
        i = 1;
    }
    for (; i < size; ++i) {
        if (table[bytes[i]]) {
            out += EscapeOf(bytes[i], out);
        } else {
            *out++ = static_cast<char>(bytes[i]);
        }
    }
}

void EscapeInPlace(char* text, size_t size, size_t escapedSize, EscapeSet set) {
    // From the end: what is written never overtakes what is still to be read.
    const bool* table = TableOf(set);
    const bool marker = LeadingMarker(text, size, set);
    // Must be the exact EscapedSize, or the text would not come out starting at offset 0. For "a",
    // LF, "b" with 4, the 'b' goes to 3, the escape to 1 and 2, and the 'a' stays at 0.
    size_t out = escapedSize;
    for (size_t i = size; i > (marker ? 1 : 0); --i) {
        const unsigned char byte = static_cast<unsigned char>(text[i - 1]);
        if (table[byte]) {
            char piece[4];
            const size_t pieceSize = EscapeOf(byte, piece);
            out -= pieceSize;
            memcpy(text + out, piece, pieceSize);
        } else {
            text[--out] = static_cast<char>(byte);
        }
    }
    if (marker) {
        // The loop stopped before the '[' with four bytes left at the front, which \x5B fills
        // exactly.
        EscapeOf('[', text);
    }
}

size_t Unescape(const char* text, size_t size, char* out) {
    size_t written = 0;
    for (size_t i = 0; i < size; ++i) {
        // A backslash as the last byte has nothing after it to form an escape and is copied.
        if (text[i] == '\\' && i + 1 < size) {
            const char kind = text[i + 1];
            if (kind == '\\' || kind == 'r' || kind == 'n') {
                out[written++] = kind == '\\' ? '\\' : kind == 'r' ? '\r' : '\n';
                ++i;
                continue;
            }
            // Both digits must lie within the text and be valid. Otherwise just the backslash is
            // copied below, and the bytes after it are taken as ordinary text.
            if (kind == 'x' && i + 3 < size && HexValue(text[i + 2]) >= 0 &&
                HexValue(text[i + 3]) >= 0) {
                // For \x5B this gives 5 * 16 + 11 = 91, the '['.
                out[written++] =
                    static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
                // With the loop's own step this passes all four bytes of the escape.
                i += 3;
                continue;
            }
        }
        out[written++] = text[i];
    }
    return written;
}

}  // namespace logtrace
