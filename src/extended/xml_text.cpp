// Escaping of message text for the XML document.
#include "extended/xml_text.h"

#include <string.h>

#include "common/charset.h"
#include "common/compiler.h"

namespace logtrace {

namespace {

// The replacement of an ASCII byte, or null when it stands for itself.
const char* Replacement(unsigned char byte) {
    switch (byte) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '\t':
        case '\n':
        case '\r':
            return nullptr;
        default:
            return byte < 0x20 ? "?" : nullptr;
    }
}

// ASCII bytes that stand for themselves: a message is mostly runs of them, skipped a byte
// at a time with one table look each.
struct PlainAscii {
    bool plain[128];
    constexpr PlainAscii() : plain() {
        for (int byte = 0; byte < 128; ++byte) {
            plain[byte] = (byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r') &&
                          byte != '&' && byte != '<' && byte != '>';
        }
    }
};
constexpr PlainAscii kPlainAscii;

// The start of the first block of 16 bytes from `i` on that holds a byte needing a look
// (below 0x20, from 0x80, '&', '<' or '>'), or of the last part shorter than a block: a
// message is mostly plain ASCII, 16 bytes of it taken in one test. Tab, line feed and
// carriage return stop the blocks too, and are looked at one by one.
size_t SkipPlainBlocks(const unsigned char* bytes, size_t i, size_t size) {
#if LOGTRACE_HAVE_SSE2
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i gt = _mm_set1_epi8('>');
    for (; size - i >= 16; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        // Signed: the bytes from 0x80 on are negative, below 0x20 too.
        const __m128i look = _mm_or_si128(
            _mm_cmplt_epi8(block, space),
            _mm_or_si128(_mm_cmpeq_epi8(block, amp),
                         _mm_or_si128(_mm_cmpeq_epi8(block, lt), _mm_cmpeq_epi8(block, gt))));
        if (_mm_movemask_epi8(look) != 0) {
            break;
        }
    }
#else
    (void)bytes;
    (void)size;
#endif
    return i;
}

}  // namespace

bool WriteXmlText(RecordBuffer* record, const char* text, size_t size, os::Charset charset) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t from = 0;  // start of the run that stands for itself
    for (size_t i = 0; i < size;) {
        i = SkipPlainBlocks(bytes, i, size);
        while (i < size && bytes[i] < 0x80 && kPlainAscii.plain[bytes[i]]) {
            ++i;
        }
        if (i == size) {
            break;
        }
        const char* replacement;
        size_t length = 1;
        if (bytes[i] < 0x80) {
            replacement = Replacement(bytes[i]);
        } else {
            // A byte that starts no whole, valid character of the document's set becomes
            // "?", so that no reader rejects the document for it.
            length = ValidCharacter(bytes + i, size - i, charset);
            replacement = length == 0 ? "?" : nullptr;
            length = length == 0 ? 1 : length;
        }
        if (replacement != nullptr) {
            if (!record->Append(text + from, i - from) ||
                !record->Append(replacement, strlen(replacement))) {
                return false;
            }
            from = i + 1;
        }
        i += length;
    }
    return record->Append(text + from, size - from);
}

}  // namespace logtrace
