// Characters of the two file character sets.
#include "common/charset.h"

namespace logtrace {

namespace {

bool InRange(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

size_t ValidUtf8(const unsigned char* b, size_t left) {
    if (b[0] < 0x80) {
        return 1;
    }
    size_t length;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    if (InRange(b[0], 0xC2, 0xDF)) {
        length = 2;
    } else if (InRange(b[0], 0xE0, 0xEF)) {
        length = 3;
        low = b[0] == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = b[0] == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (InRange(b[0], 0xF0, 0xF4)) {
        length = 4;
        low = b[0] == 0xF0 ? 0x90 : 0x80;
        high = b[0] == 0xF4 ? 0x8F : 0xBF;  // nothing over U+10FFFF
    } else {
        return 0;
    }
    if (left < length || !InRange(b[1], low, high)) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (!InRange(b[i], 0x80, 0xBF)) {
            return 0;
        }
    }
    if (length == 3 && b[0] == 0xEF && b[1] == 0xBF && b[2] >= 0xBE) {
        return 0;  // U+FFFE, U+FFFF
    }
    return length;
}

// GB18030's four-byte sequences in order; the ones that stand for Unicode characters are
// those of the basic plane's rest and of the planes above it. The basic plane's last two,
// 84 31 A4 38 and 84 31 A4 39, stand for U+FFFE and U+FFFF, which XML forbids as UTF-8
// does not: they are refused as their UTF-8 forms are.
constexpr long kLastBasicPlaneIndex = 39417;       // 84 31 A4 37, U+FFFD
constexpr long kFirstSupplementaryIndex = 189000;  // 90 30 81 30, U+10000
constexpr long kLastSupplementaryIndex = kFirstSupplementaryIndex + 0xFFFFF;

size_t ValidGb(const unsigned char* b, size_t left) {
    if (b[0] < 0x80) {
        return 1;
    }
    if (!InRange(b[0], 0x81, 0xFE) || left < 2) {
        return 0;
    }
    if (InRange(b[1], 0x40, 0x7E) || InRange(b[1], 0x80, 0xFE)) {
        return 2;
    }
    if (!InRange(b[1], 0x30, 0x39) || left < 4 || !InRange(b[2], 0x81, 0xFE) ||
        !InRange(b[3], 0x30, 0x39)) {
        return 0;
    }
    const long index =
        ((static_cast<long>(b[0] - 0x81) * 10 + (b[1] - 0x30)) * 126 + (b[2] - 0x81)) * 10 +
        (b[3] - 0x30);
    const bool unicode = index <= kLastBasicPlaneIndex ||
                         (index >= kFirstSupplementaryIndex && index <= kLastSupplementaryIndex);
    return unicode ? 4 : 0;
}

// The length a character that starts with these bytes takes, whether valid or not; at
// least 1.
size_t Span(const unsigned char* b, size_t left, os::Charset charset) {
    if (b[0] < 0x80) {
        return 1;
    }
    if (charset == os::Charset::kUtf8) {
        return b[0] >= 0xF0 ? 4 : b[0] >= 0xE0 ? 3 : b[0] >= 0xC0 ? 2 : 1;
    }
    if (left >= 2 && InRange(b[1], 0x30, 0x39)) {
        return 4;
    }
    return InRange(b[0], 0x81, 0xFE) ? 2 : 1;
}

}  // namespace

size_t ValidCharacter(const unsigned char* bytes, size_t left, os::Charset charset) {
    return charset == os::Charset::kUtf8 ? ValidUtf8(bytes, left) : ValidGb(bytes, left);
}

size_t WholeCharacters(const char* text, size_t size, os::Charset charset) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    if (charset == os::Charset::kUtf8) {
        // The last character's lead byte is at most three bytes back.
        size_t lead = size;
        while (lead > 0 && size - lead < 4 && (bytes[lead - 1] & 0xC0) == 0x80) {
            --lead;
        }
        if (lead == 0 || size - lead >= 4) {
            return size;  // no lead byte there: nothing of a character to keep whole
        }
        --lead;
        return lead + Span(bytes + lead, size - lead, charset) <= size ? size : lead;
    }
    // A GB trail byte can look like a lead byte: the characters are walked from the start.
    size_t at = 0;
    while (at < size) {
        const size_t span = Span(bytes + at, size - at, charset);
        if (at + span > size) {
            return at;
        }
        at += span;
    }
    return size;
}

}  // namespace logtrace
